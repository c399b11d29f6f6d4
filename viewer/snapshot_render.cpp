// fluxskel-batch's snapshots: the skeletonizer's volumes drawn offscreen and
// written as PNG.
#include <cstdio>
#include <string>
#include <vector>

#include "skeleton/collapseSkel3d.h"
#include "tools/snapshot.h"
#include "viewer/offscreen.h"
#include "viewer/png_writer.h"

namespace fluxskel {

bool snapshotSupported() { return true; }

bool writeSnapshot(const SnapshotRequest& r, const collapseSkel3d& skel, float max_depth) {
    OffscreenFrame f;
    switch (r.view) {
        case SnapshotView::Skeleton: f.view = View::Skeleton; break;
        case SnapshotView::Importance: f.view = View::Importance; break;
        case SnapshotView::Density: f.view = View::Density; break;
        case SnapshotView::Velocity: f.view = View::Velocity; break;
    }
    f.width = r.width;
    f.height = r.height;
    f.max_depth = max_depth;
    f.imp_thr = r.imp_thr;
    f.turn_x = r.turn_x;
    f.turn_y = r.turn_y;
    startCameraCentre(skel.thin_img.getDepth(), f.centre);

    std::vector<unsigned char> rgb;
    std::string error;
    if (!renderOffscreen(sceneVolumesOf(skel), f, rgb, error)) {
        std::fprintf(stderr, "fluxskel-batch: cannot draw the snapshot: %s.\n", error.c_str());
        return false;
    }
    if (!writePNG(r.path, r.width, r.height, rgb.data(), error)) {
        std::fprintf(stderr, "fluxskel-batch: cannot write %s: %s.\n", r.path.c_str(), error.c_str());
        return false;
    }
    return true;
}

}  // namespace fluxskel
