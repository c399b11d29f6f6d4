// The skeletonizer's road: loading with the grid, the surface test, init,
// hj3d or the collapse scheme, each stage timed.
#include "pipeline/pipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "isosurface/CIsoSurface.h"
#include "skeleton/collapseSkel3d.h"
#include "process/fatal.h"
#include "process/hugepages.h"
#include "process/worker_threads.h"

namespace fluxskel {
namespace pipeline {

namespace {

using Clock = std::chrono::steady_clock;

double now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// "(a,b,c)" of an NRRD header into v; false when it is not three numbers.
bool parseVector(const std::string& text, double v[3]) {
    char end = 0;
    return std::sscanf(text.c_str(), " (%lf ,%lf ,%lf %c", &v[0], &v[1], &v[2], &end) == 4 && end == ')';
}

// The numbers of the NRRD geometry; the text stays as the file wrote it.
Grid gridOf(const NrrdGeometry& g) {
    Grid grid;
    grid.nrrd = g;
    if (g.hasSpace()) {
        double axes[3][3], origin[3] = {0, 0, 0};
        bool ok = true;
        for (int a = 0; a < 3 && ok; ++a) ok = parseVector(g.directions[a], axes[a]);
        if (ok && !g.origin.empty()) ok = parseVector(g.origin, origin);
        if (!ok) return grid;
        for (int a = 0; a < 3; ++a) {
            grid.origin[a] = origin[a];
            grid.spacing[a] = std::sqrt(axes[a][0] * axes[a][0] + axes[a][1] * axes[a][1] + axes[a][2] * axes[a][2]);
            for (int c = 0; c < 3; ++c) grid.axes[a][c] = axes[a][c];
        }
        grid.fromFile = true;
        return grid;
    }
    for (int a = 0; a < 3; ++a) {
        double s = 0;
        if (g.spacings[a].empty() || std::sscanf(g.spacings[a].c_str(), "%lf", &s) != 1 || !(s > 0)) continue;
        grid.spacing[a] = s;
        for (int c = 0; c < 3; ++c) grid.axes[a][c] = a == c ? s : 0;
        grid.fromFile = true;
    }
    return grid;
}

// hj3d's progress observer, through the skeletonizer's plain hook.
void reportThinning(long long removed, void* context) {
    (*static_cast<std::function<void(long long)>*>(context))(removed);
}

}  // namespace

int Model::size(int axis) const {
    const int withBorder = axis == 0 ? input.width : axis == 1 ? input.height : input.depth;
    return withBorder - 2 * kReaderBorder;
}

int load(int argc, char** argv, Model& out) {
    if (const int status = loadModel(argc, argv, out.input)) return status;
    out.grid = Grid();
    // The readers give the volume only; the NRRD header holds the geometry.
    if (modelFormat(out.input.path) == ModelFormat::NRRD) {
        NrrdHeader header;
        std::string error;
        if (readNRRDHeader(out.input.path, header, error)) out.grid = gridOf(header.geometry);
    }
    return 0;
}

bool surfaceIsValid(const Model& model, CIsoSurface<unsigned char>& surface) {
    const LoadedModel& m = model.input;
    surface.GenerateSurface(m.flat.data(), static_cast<unsigned char>(kObjectLevel),
                            static_cast<unsigned>(m.width - 1), static_cast<unsigned>(m.height - 1),
                            static_cast<unsigned>(m.depth - 1), 1.0f, 1.0f, 1.0f);
    return surface.IsSurfaceValid();
}

bool surfaceIsValid(const Model& model) {
    CIsoSurface<unsigned char> surface;
    return surfaceIsValid(model, surface);
}

RunOptions RunOptions::of(const Model& model) {
    RunOptions o;
    o.threshold = model.input.threshold;
    o.corrected = model.input.corrected;
    return o;
}

double StageTimes::begin(const std::string& name) {
    if (onBegin) onBegin(name);
    return now();
}

void StageTimes::end(const std::string& name, const std::string& key, double started) {
    stages_.push_back(Stage{name, key, now() - started});
    if (onEnd) onEnd(stages_.back());
}

long long objectVoxels(const Model& model) {
    const Volume<unsigned char>& v = model.input.volume;
    long long n = 0;
    for (int z = 0; z < v.getDepth(); ++z)
        for (int y = 0; y < v.getHeight(); ++y) {
            const unsigned char* row = v[z][y];
            for (int x = 0; x < v.getWidth(); ++x) n += row[x] > kObjectLevel;
        }
    return n;
}

void initialise(Model& model, const RunOptions& options, collapseSkel3d& skel, StageTimes& times) {
    if (options.threads > 0) setWorkerThreads(options.threads);
    LoadedModel& m = model.input;
    skel.lean = options.lean && options.collapseStep <= 0;
    // The skeletonizer's volumes, about 37 bytes a voxel (lean about 10), on
    // huge pages.
    preferHugePages(std::size_t(m.width) * m.height * m.depth * (skel.lean ? 10 : 37));
    times.run("feature transform and init", "init", [&] {
        skel.init(m.volume, kObjectLevel, m.nseeds, m.seedpos.get(), m.seedvec.get());
    });
}

void thin(collapseSkel3d& skel, const RunOptions& options, StageTimes& times) {
    times.run("flux and thinning", "flux_and_thinning", [&] {
        std::function<void(long long)> observer = options.onThinning;
        if (observer) {
            skel.thinning_progress = &reportThinning;
            skel.thinning_progress_context = &observer;
        }
        skel.hj3d(options.corrected, options.threshold);
        skel.thinning_progress = nullptr;
        skel.thinning_progress_context = nullptr;
    });
}

namespace {

// collapse_iteration(step) until it ends or the bound is reached.
void collapseCalls(collapseSkel3d& skel, const RunOptions& options, RunResult& r) {
    r.converged = false;
    while (r.collapseCalls < r.collapseBound) {
        const float before = skel.curr_dst;
        const bool removed = skel.collapse_iteration(options.collapseStep);
        ++r.collapseCalls;
        if (options.onCollapseCall) options.onCollapseCall(CollapseProgress{r.collapseCalls, skel.curr_dst, skel.max_dst});
        // Until the front has passed the deepest voxel, a call that removes
        // nothing does not end the run, as long as the front moves.
        const bool frontInside = before <= skel.max_dst && skel.curr_dst > before;
        if (!removed && !frontInside) {
            r.converged = true;
            return;
        }
    }
}

}  // namespace

RunResult collapse(collapseSkel3d& skel, const RunOptions& options, long long objectVoxels, StageTimes& times) {
    FLUXSKEL_CHECK(options.collapseStep > 0, "pipeline", "collapse", "options.collapseStep > 0");
    RunResult r;
    r.objectVoxels = objectVoxels;
    times.run("velocity", "velocity", [&] { skel.compute_velocity(); });
    skel.dens_norm = 2.0f * float(objectVoxels > 0 ? objectVoxels : 1);
    r.densNorm = skel.dens_norm;
    const double frontSteps = std::ceil((double(skel.max_dst) + 1.0) / double(options.collapseStep));
    r.collapseBound = objectVoxels + (long long)std::min(frontSteps, 1e12) + 2;
    times.run("collapse", "collapse", [&] { collapseCalls(skel, options, r); });
    return r;
}

RunResult run(Model& model, const RunOptions& options, collapseSkel3d& skel, StageTimes& times) {
    const long long voxels = objectVoxels(model);
    initialise(model, options, skel, times);
    if (options.collapseStep > 0) return collapse(skel, options, voxels, times);
    thin(skel, options, times);
    RunResult r;
    r.objectVoxels = voxels;
    return r;
}

}  // namespace pipeline
}  // namespace fluxskel
