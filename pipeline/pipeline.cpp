// The skeletonizer's road: loading with the grid, the surface test, init,
// hj3d or the collapse scheme, each stage timed.
#include "pipeline/pipeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "isosurface/CIsoSurface.h"
#include "skeleton/collapseSkel3d.h"
#include "skeleton/collapse_run.h"
#include "skeleton/branch_pruning.h"
#include "skeleton/prune.h"
#include "process/fatal.h"
#include "process/hugepages.h"
#include "process/worker_threads.h"

namespace fluxskel {
namespace pipeline {

namespace {

using Clock = std::chrono::steady_clock;

// The lean skeletonizer's volumes, bytes per voxel.
constexpr std::size_t kLeanBytesPerVoxel = 10;

double now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

// "(a,b,c)" of an NRRD header into v; false when it is not three numbers.
bool parseVector(const std::string& text, double v[3]) {
    char end = 0;
    return std::sscanf(text.c_str(), " (%lf ,%lf ,%lf %c", &v[0], &v[1], &v[2], &end) == 4 && end == ')';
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

bool load(const std::string& path, const LoadOptions& options, Model& out, LoadFailure& failure,
          std::string& error) {
    if (!loadModel(path, options, out.input, failure, error)) return false;
    out.grid = gridOf(out.input.geometry);
    return true;
}

bool load(const std::string& path, const LoadOptions& options, Model& out, std::string& error) {
    LoadFailure failure = LoadFailure::None;
    return load(path, options, out, failure, error);
}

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

void takeFileSpacing(const Grid& grid, RunOptions& options) {
    if (options.spacingSource == SpacingSource::Option || !grid.fromFile) return;
    const double* s = grid.spacing;
    options.spacing = GridSpacing{s[0], s[1], s[2]};
    options.spacingSource = SpacingSource::File;
    options.obliqueAxes = false;
    for (int a = 0; a < 3; ++a)
        for (int c = 0; c < 3; ++c)
            if (c != a && grid.axes[a][c] != 0) options.obliqueAxes = true;
}

std::string spacingDescription(const RunOptions& options) {
    if (options.spacingSource == SpacingSource::VoxelGrid) return "";
    char text[160];
    std::snprintf(text, sizeof text, "spacing %g %g %g (%s%s)", options.spacing.x, options.spacing.y,
                  options.spacing.z, options.spacingSource == SpacingSource::File ? "from the file" : "given",
                  options.obliqueAxes ? "; the lengths of its oblique axes" : "");
    return text;
}

GridGeometry measureGrid(const Model& model, const GridSpacing& runSpacing) {
    GridGeometry grid;
    for (int a = 0; a < 3; ++a) {
        grid.spacing[a] = model.grid.spacing[a];
        grid.origin[a] = model.grid.origin[a];
    }
    if (!runSpacing.isUnit()) {
        grid.spacing[0] = runSpacing.x, grid.spacing[1] = runSpacing.y, grid.spacing[2] = runSpacing.z;
        grid.physicalDistance = true;
    }
    return grid;
}

bool surfaceIsValid(const Model& model, CIsoSurface<unsigned char>& surface) {
    const LoadedModel& m = model.input;
    // The mesh and its scratch then come from the heap that the skeletonizer
    // takes next: freed, their pages are reused by init's volumes instead of
    // being unmapped (a TLB shootdown over every worker thread) and faulted
    // in afresh (256^3 ball at 6 threads: surface test 0.012 s -> 0.009 s).
    preferHugePages(std::size_t(m.width) * m.height * m.depth * kLeanBytesPerVoxel);
    surface.GenerateSurface(m.flat.data(), static_cast<unsigned char>(kObjectLevel),
                            static_cast<unsigned>(m.width - 1), static_cast<unsigned>(m.height - 1),
                            static_cast<unsigned>(m.depth - 1), 1.0f, 1.0f, 1.0f);
    return surface.IsSurfaceValid();
}

bool surfaceIsValid(const Model& model) {
    CIsoSurface<unsigned char> surface;
    return surfaceIsValid(model, surface);
}

const char* RunOptions::unsupported() const {
    // The corrected flux and the collapse scheme step on the voxel grid.
    const bool fileSpacing = !spacing.isUnit() && spacingSource == SpacingSource::File;
    if (fileSpacing && corrected)
        return "the file's spacing needs the plain flux (method 0), not the curvature-corrected one "
               "(--spacing 1 1 1 computes on the voxel grid)";
    if (fileSpacing && collapseStep > 0)
        return "the file's spacing cannot run the collapse scheme (--spacing 1 1 1 computes on the voxel grid)";
    if (!spacing.isUnit() && corrected)
        return "a spacing other than 1 1 1 needs the plain flux (method 0), not the curvature-corrected one";
    if (!spacing.isUnit() && collapseStep > 0) return "a spacing other than 1 1 1 cannot run the collapse scheme";
    // The collapse calls print their lines, which the labels' threads would mix.
    if (perLabel && collapseStep > 0) return "--labels cannot run the collapse scheme";
    // The parallel thinning is the flux thinning's; the labels run side by
    // side on the threads already.
    if (thinning.parallel && collapseStep > 0) return "the parallel thinning is the flux thinning's, not the collapse scheme's";
    if (thinning.parallel && perLabel) return "--labels runs the labels side by side, each with the sequential thinning, not the parallel one";
    return nullptr;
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

namespace {

// initialise(); with keepFeatureTransform a lean init leaves ft to the caller.
void initialiseSkeletonizer(Model& model, const RunOptions& options, collapseSkel3d& skel, StageTimes& times,
                            bool keepFeatureTransform) {
    if (options.threads > 0) setWorkerThreads(options.threads);
    LoadedModel& m = model.input;
    skel.lean = options.lean && options.collapseStep <= 0;
    skel.keep_ft = skel.lean && keepFeatureTransform;
    // The skeletonizer's volumes, about 37 bytes a voxel (lean about 10), on
    // huge pages.
    preferHugePages(std::size_t(m.width) * m.height * m.depth * (skel.lean ? kLeanBytesPerVoxel : 37));
    skel.spacing = options.spacing;
    times.run("feature transform and init", "init", [&] {
        skel.init(m.volume, kObjectLevel, m.nseeds, m.seedpos.get(), m.seedvec.get());
    });
}

}  // namespace

void initialise(Model& model, const RunOptions& options, collapseSkel3d& skel, StageTimes& times) {
    initialiseSkeletonizer(model, options, skel, times, false);
}

namespace {

// hj3d's progress hook for the thinning, if the options observe it.
class ThinningObserver {
public:
    ThinningObserver(collapseSkel3d& skel, const RunOptions& options) : skel_(skel), observer_(options.onThinning) {
        if (!observer_) return;
        skel.thinning_progress = &reportThinning;
        skel.thinning_progress_context = &observer_;
    }
    ~ThinningObserver() {
        skel_.thinning_progress = nullptr;
        skel_.thinning_progress_context = nullptr;
    }
    ThinningObserver(const ThinningObserver&) = delete;
    ThinningObserver& operator=(const ThinningObserver&) = delete;

private:
    collapseSkel3d& skel_;
    std::function<void(long long)> observer_;
};

// Between the flux and the thinning: the threshold of a quantile (else the
// options' one), and the summary's statistics when asked for, from one
// measurement.
float measureFlux(collapseSkel3d& skel, const RunOptions& options, RunResult& r) {
    const bool quantile = options.thresholdShare >= 0;
    std::vector<double> shares;
    if (quantile) shares.push_back(options.thresholdShare);
    if (options.fluxStatistics) shares.insert(shares.end(), summaryShares().begin(), summaryShares().end());
    r.flux = fluxStatistics(skel.dens[0], skel.dist, shares);
    const float threshold = quantile ? r.flux.quantiles.front().value : options.threshold;
    if (quantile) r.flux.quantiles.erase(r.flux.quantiles.begin());
    r.hasFlux = options.fluxStatistics;
    return threshold;
}

// thin(); giveBack: the measurement's copy goes back to the kernel at once.
RunResult thinByFlux(collapseSkel3d& skel, const RunOptions& options, long long objectVoxels, StageTimes& times,
                     bool giveBack) {
    RunResult r;
    r.objectVoxels = objectVoxels;
    r.threshold = options.threshold;
    // The lean thinning turns the flux into the importance, so the
    // statistics are measured before it.
    const bool early = options.thresholdShare >= 0 || (options.fluxStatistics && skel.lean);
    times.run("flux and thinning", "flux_and_thinning", [&] {
        ThinningObserver observer(skel, options);
        skel.compute_flux(options.corrected);
        if (early) {
            r.threshold = measureFlux(skel, options, r);
            if (giveBack) returnFreedMemory();  // the measurement's copy of the values
        }
        skel.thin_by_flux(r.threshold, options.thinning);
    });
    if (options.thinning.curve && options.branchStrength > 0)
        times.run("branch pruning", "branch_pruning", [&] { r.branchesPruned = pruneBranches(skel, options); });
    if (options.fluxStatistics && !early) {
        times.run("flux statistics", "flux_statistics",
                  [&] { r.flux = fluxStatistics(skel.dens[0], skel.dist, summaryShares()); });
        r.hasFlux = true;
    }
    return r;
}

}  // namespace

long long pruneBranches(collapseSkel3d& skel, const RunOptions& options) {
    BranchSelection how;
    how.strength = options.branchStrength;
    how.spacing = options.spacing;
    how.border = kReaderBorder;
    return selectBranches(skel.thin_img, skel.dist, how);
}

RunResult thin(collapseSkel3d& skel, const RunOptions& options, long long objectVoxels, StageTimes& times) {
    return thinByFlux(skel, options, objectVoxels, times, true);
}

RunResult collapse(collapseSkel3d& skel, const RunOptions& options, long long objectVoxels, StageTimes& times) {
    FLUXSKEL_CHECK(options.collapseStep > 0, "pipeline", "collapse", "options.collapseStep > 0");
    RunResult r;
    r.objectVoxels = objectVoxels;
    times.run("velocity", "velocity", [&] { skel.compute_velocity(); });
    if (options.lean) {
        // Nothing the collapse scheme or its outputs read comes from the
        // feature transform: 4 bytes a voxel off the peak, which the
        // scheme's buffers make (the 512^3 ball: 38.6 -> 34.6 bytes a voxel).
        skel.releaseFeatureTransform();
        returnFreedMemory();
    }
    skel.dens_norm = 2.0f * float(objectVoxels > 0 ? objectVoxels : 1);
    r.densNorm = skel.dens_norm;
    const double frontSteps = std::ceil((double(skel.max_dst) + 1.0) / double(options.collapseStep));
    r.collapseBound = objectVoxels + (long long)std::min(frontSteps, 1e12) + 2;
    times.run("collapse", "collapse", [&] {
        std::function<void(long long)> onCall;
        if (options.onCollapseCall)
            onCall = [&](long long calls) {
                options.onCollapseCall(CollapseProgress{calls, skel.curr_dst, skel.max_dst});
            };
        const CollapseRun run = runCollapse(skel, options.collapseStep, r.collapseBound, onCall);
        r.collapseCalls = run.calls;
        r.converged = run.converged;
        r.mass = run.mass;
        r.massLeft = run.massLeft;
    });
    return r;
}

namespace {

// The object of the input as marks, where the collapse left a few.
void restoreObject(const Volume<unsigned char>& v, collapseSkel3d& skel) {
    FLUXSKEL_CHECK(sameShape(v, skel.thin_img), "pipeline", "prune", "the model's input is loaded");
    for (int z = 0; z < v.getDepth(); ++z)
        for (int y = 0; y < v.getHeight(); ++y) {
            const unsigned char* in = v[z][y];
            unsigned char* out = skel.thin_img[z][y];
            for (int x = 0; x < v.getWidth(); ++x) out[x] = in[x] > kObjectLevel ? 255 : 0;
        }
}

// prune() on the input volume `input`.
long long pruneFrom(const Volume<unsigned char>& input, collapseSkel3d& skel, const RunOptions& options,
                    StageTimes& times) {
    if (!options.prune) return 0;
    long long removed = 0;
    times.run("pruning", "pruning", [&] {
        if (options.collapseStep > 0) restoreObject(input, skel);
        if (!options.thinning.curve) {
            removed = pruneSkeleton(skel.thin_img, skel.imp, skel.dist, options.pruneValue);
            return;
        }
        // The collapse scheme's object is thinned to curves in the order of
        // its importance first; the branches are then kept or removed whole.
        if (options.collapseStep > 0)
            removed = pruneSkeleton(skel.thin_img, skel.imp, skel.dist, -INFINITY, true);
        removed += pruneBranchesByImportance(skel.thin_img, skel.imp, options.pruneValue, kReaderBorder);
    });
    return removed;
}

}  // namespace

long long prune(const Model& model, collapseSkel3d& skel, const RunOptions& options, StageTimes& times) {
    return pruneFrom(model.input.volume, skel, options, times);
}

namespace {

// The input and what the loading and the transforms freed go back to the
// kernel: the heap would keep them resident through the thinning.
void releaseInput(Model& model) {
    model.input.releaseInput();
    returnFreedMemory();
}

}  // namespace

RunResult run(Model& model, const RunOptions& options, collapseSkel3d& skel, StageTimes& times) {
    const long long voxels = options.objectVoxels >= 0 ? options.objectVoxels : objectVoxels(model);
    const bool collapsing = options.collapseStep > 0;
    // The skeletonizer has its own copy; only the pruning after the collapse
    // scheme starts again from the input.
    const bool releaseEarly = options.releaseInput && !(collapsing && options.prune);
    // ft is freed after the input has gone back to the kernel, so that the
    // flux takes its pages as they are (at 256^3 about 0.01 s of page
    // clearing at one thread).
    initialiseSkeletonizer(model, options, skel, times, releaseEarly);
    if (releaseEarly) releaseInput(model);
    if (skel.keep_ft) skel.releaseFeatureTransform();
    RunResult r = collapsing ? collapse(skel, options, voxels, times) : thin(skel, options, voxels, times);
    r.pruned = prune(model, skel, options, times);
    if (options.releaseInput) releaseInput(model);
    return r;
}

RunResult runCrop(Volume<unsigned char>& crop, long long objectVoxels, const RunOptions& options,
                  collapseSkel3d& skel) {
    FLUXSKEL_CHECK(options.collapseStep <= 0, "pipeline", "runCrop", "options.collapseStep <= 0");
    StageTimes times;
    skel.lean = false;
    skel.keep_ft = false;
    skel.spacing = options.spacing;
    skel.init(crop, kObjectLevel, 0, nullptr, nullptr);
    RunResult r = thinByFlux(skel, options, objectVoxels, times, false);
    r.pruned = pruneFrom(crop, skel, options, times);
    return r;
}

}  // namespace pipeline
}  // namespace fluxskel
