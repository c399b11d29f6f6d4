/*
 * Runs a label volume's labels through the one-object crop path. skeletonizeLabels cuts the crops
 * and calls back once per label; the callback runs runCrop, builds the graph on request and files
 * both under the label. Callbacks can overlap on several threads, so the two maps they share are
 * filled under a mutex.
 */
#include "pipeline/label_run.h"

#include <mutex>

namespace fluxskel {
namespace pipeline {

std::string labelVolumeProblem(const LabelVolume& v) {
    // The border lies on both sides of an axis, so 2 * 2 = 4 voxels are added and the longest axis
    // accepted is 32763. The axis tests come first, which keeps the 64-bit product from
    // overflowing.
    const long long b = 2 * kReaderBorder;
    if (v.w + b > 32767 || v.h + b > 32767 || v.d + b > 32767 ||
        (long long)(v.w + b) * (v.h + b) * (v.d + b) > 0x7fffffffLL)
        return "with a border of " + std::to_string(kReaderBorder) +
               " it exceeds 32767 voxels per axis or 2^31-1 in all";
    return "";
}

GridGeometry labelMeasureGrid(const LabelVolume& v, const GridSpacing& runSpacing) {
    Model m;
    m.grid = gridOf(v.geometry);
    return measureGrid(m, runSpacing);
}

LabelOutcome runLabels(const LabelVolume& v, const LabelRequest& request) {
    LabelOutcome out;
    out.grid = labelMeasureGrid(v, request.run.spacing);
    RunOptions options = request.run;
    options.threads = 0;  // each crop's loops on the thread that runs it
    std::mutex m;
    out.run = skeletonizeLabels(
        v, kReaderBorder, request.threads,
        [&](const LabelBox& box, Volume<unsigned char>& crop, collapseSkel3d& sk) {
            const RunResult one = runCrop(crop, box.voxels, options, sk);
            // Built before the lock is taken, so threads wait for each other only while storing
            // into the maps.
            SkeletonGraph g;
            if (request.graphs)
                g = buildSkeletonGraph(sk.thin_img, sk.dist, sk.imp, kReaderBorder, out.grid,
                                       GraphVoxel{box.lo[0] + request.at.x, box.lo[1] + request.at.y,
                                                  box.lo[2] + request.at.z});
            std::lock_guard<std::mutex> lock(m);
            out.results[box.label] = one;
            if (request.graphs) out.graphs[box.label] = std::move(g);
        },
        request.progress);
    return out;
}

}  // namespace pipeline
}  // namespace fluxskel
