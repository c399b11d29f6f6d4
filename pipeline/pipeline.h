// The skeletonizer's road, one home for every program that runs it: the
// viewer, fluxskel-batch, the stage-time benchmark and the tests.
//
//   load  ->  surface test  ->  init  ->  flux -> thinning    (flux-ordered thinning)
//                                    \->  velocity  ->  collapse calls ...
//                                                         (collapse scheme)
//                                     ... ->  pruning (optional)
//
// Each step takes its inputs as arguments and returns its results; nothing
// here keeps state between calls. The skeletonizer itself (collapseSkel3d,
// about 37 bytes a voxel) belongs to the caller, who passes it in: the viewer
// keeps its one global instance, a binding may keep one per run.
//
// A new option of the run goes into RunOptions, a new count into RunResult,
// a new property of the input grid into Grid; a program's own outputs
// (files, pictures, summaries) stay with the program.
//
// Error convention of the project's functions
//  - What a user can cause (a bad command line, an unreadable or unfit file,
//    an output that cannot be written, a run that does not converge) is
//    reported, never fatal: a step returns an int exit status, 0 for success,
//    or a bool, true for success, after printing why it failed (the messages
//    are the programs' own text; where a caller must place the message
//    itself, the step returns false and the header names the message).
//  - A broken precondition (a programming error: wrong sizes, a step run out
//    of order) stops the process through FLUXSKEL_CHECK / fluxskel::fatal
//    (process/fatal.h), naming the unit, the operation and the condition.
//
// Conventions: volumes carry the readers' border of kReaderBorder empty
// voxels on every side; voxel (x, y, z) is v[z][y][x]; a voxel is object
// when its byte is above the object level (kObjectLevel, 150).
#pragma once

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "volume/grid_geometry.h"
#include "skeleton/branch_pruning.h"
#include "skeleton/flux_stats.h"
#include "volume/grid_geometry.h"
#include "pipeline/loadModel.h"
#include "formats/nrrd.h"

class collapseSkel3d;
template <class T>
class CIsoSurface;

namespace fluxskel {
namespace pipeline {

// --- the model -------------------------------------------------------------------

/// Where the input grid lies in space. Voxel (i, j, k) of the model file (no
/// border) sits at origin + i*axes[0] + j*axes[1] + k*axes[2]; spacing[a] is
/// the length of axes[a]. A file without geometry (every format but NRRD,
/// and NRRD files without a space) gets origin 0, spacing 1 and the identity.
struct Grid {
    double origin[3] = {0, 0, 0};
    double spacing[3] = {1, 1, 1};
    double axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    bool fromFile = false;  ///< the file gave a geometry
    /// The geometry as the NRRD file wrote it, so that NRRD outputs repeat
    /// it character for character; empty for other formats.
    NrrdGeometry nrrd;
};

/// The loaded model: the reader's volume (with the border), the seeds, the
/// command line's threshold and method, and the grid geometry.
struct Model {
    LoadedModel input;
    Grid grid;

    /// The input grid's size, without the border.
    int size(int axis) const;
};

/// The loading stage of the programs on the command line `threshold method
/// model` (argv[0] the program's name): the reader the path selects, the
/// border, the far clipping distance, the flattened copy, then the grid the
/// reader found (`options`: --level, --label, --spacing). Returns 0, or the
/// exit status after printing why (the readers' messages).
int load(int argc, char** argv, const LoadOptions& options, Model& out);
/// The same with each reader's own object rule and the file's spacing.
int load(int argc, char** argv, Model& out);

/// The grid on which measures of a skeleton (the graph's positions, lengths
/// and radii) are taken: the model's origin and spacing, or the run's spacing
/// when it is not 1 1 1, whose distances are then physical already.
GridGeometry measureGrid(const Model& model, const GridSpacing& runSpacing);

// --- the surface test -------------------------------------------------------------

/// The message of a failed surface test (the programs then end with status 0).
constexpr const char* kInvalidSurfaceMessage = "\tCIsoSurface: Couldn't generate a valid surface. Exiting.";

/// Marching cubes at the object level over the model's flattened bytes with
/// unit cells, as a validity test; the mesh stays in `surface`. Returns
/// whether the surface is valid; prints nothing. Prepares the heap for huge
/// pages first (process/hugepages.h), as initialise() does.
bool surfaceIsValid(const Model& model, CIsoSurface<unsigned char>& surface);
/// The same with a surface of its own, freed on return.
bool surfaceIsValid(const Model& model);

// --- the run ----------------------------------------------------------------------

/// How the collapse scheme is doing, after each call of collapse_iteration.
struct CollapseProgress {
    long long calls = 0;   ///< calls so far
    float front = 0;       ///< the distance front (curr_dst)
    float deepest = 0;     ///< the largest distance (max_dst)
};

/// What to run on a loaded model.
struct RunOptions {
    float threshold = 0;     ///< flux threshold of the end points (hj3d)
    bool corrected = false;  ///< curvature-corrected flux (hj3d)
    /// The collapse scheme's front advance per call, in voxels; 0 runs the
    /// flux-ordered thinning (hj3d) instead.
    float collapseStep = 0;
    /// Worker threads of the transforms and the flux loops; 0 leaves the
    /// process's setting. The results do not depend on it.
    int threads = 0;
    /// Physical voxel size along x, y and z (--spacing). The unit spacing
    /// runs the grid's own code, byte for byte; any other spacing measures
    /// the distance, the velocity and the flux's neighbour directions in
    /// physical units (skeleton/anisotropic.h) and runs only the plain flux
    /// thinning (see unsupported()).
    GridSpacing spacing;
    /// Flux thinning: keep the ends of curves instead of those of surfaces,
    /// so that surfaces thin to curves (every survivor is then either not
    /// simple or the end of a curve). With pruning, the pruned skeleton is
    /// thinned to curves as well (see pruneSkeleton).
    bool curve = false;
    /// Flux thinning with curve: the strength s of the branch pruning that
    /// follows it (selectBranches, skeleton/branch_pruning.h): end branches
    /// that no path of the coverage selection ends in are removed whole,
    /// kept ones stay whole. 0 keeps every branch of the curve thinning.
    double branchStrength = kDefaultBranchStrength;
    /// Flux thinning: when 0 or more, the threshold is the flux below which
    /// this share of the object lies (fluxStatistics), whatever the method;
    /// `threshold` is then not used.
    double thresholdShare = -1;
    /// Flux thinning: also measure the flux over the object (range and the
    /// quantiles at summaryShares()) into RunResult::flux.
    bool fluxStatistics = false;
    /// Topology-safe pruning at importance `pruneValue` after the scheme:
    /// after the flux thinning from its skeleton, after the collapse scheme
    /// from the whole object (its importance is defined on every voxel the
    /// collapse removed). Needs the model's input volume for the latter.
    bool prune = false;
    float pruneValue = 0;
    /// Keep only what the skeleton and its importance need (the
    /// skeletonizer's `lean`): for a program that reads thin_img, imp and
    /// dist and nothing else after the thinning. The collapse scheme
    /// ignores it. The flux statistics are then measured before the
    /// thinning, within its stage.
    bool lean = false;
    /// run(): free the model's input volume as soon as no step reads it
    /// (after init; with the collapse scheme and pruning, after the pruning).
    bool releaseInput = false;
    /// run(): the object voxels of the model's input when the caller has
    /// counted them already; below 0, run() counts them.
    long long objectVoxels = -1;
    /// Optional: hj3d's removals so far, every few thousand and at the end.
    /// It must not touch the skeletonizer.
    std::function<void(long long removed)> onThinning;
    /// Optional: called after every collapse call.
    std::function<void(const CollapseProgress&)> onCollapseCall;

    /// The threshold and method of the command line that loaded `model`.
    static RunOptions of(const Model& model);
    /// Why the steps cannot run these options (one sentence without a
    /// final stop), or null when they can: the curvature-corrected flux and
    /// the collapse scheme step on the grid and need the unit spacing.
    const char* unsupported() const;
};

/// Seconds of the named stages of a run, in the order they ran. The stage
/// helper of the programs: run() times its stages here, and a program times
/// its own (loading, writing ...) the same way.
class StageTimes {
public:
    struct Stage {
        std::string name;  ///< for people: "feature transform and init"
        std::string key;   ///< for machines: "init"
        double seconds;
    };

    /// Optional: told when a stage begins (its name) and when it is done.
    std::function<void(const std::string& name)> onBegin;
    std::function<void(const Stage&)> onEnd;

    /// Runs step() as the stage and records it. A step may return bool: a
    /// stage whose step returns false is not recorded (it failed) and run()
    /// returns false; otherwise true.
    template <class Step>
    bool run(const std::string& name, const std::string& key, Step&& step);

    const std::vector<Stage>& stages() const { return stages_; }

private:
    double begin(const std::string& name);
    void end(const std::string& name, const std::string& key, double started);

    std::vector<Stage> stages_;
};

/// What a run found besides the skeletonizer's volumes.
struct RunResult {
    long long objectVoxels = 0;   ///< object voxels of the input
    long long collapseCalls = 0;  ///< collapse scheme: calls made
    long long collapseBound = 0;  ///< the most calls allowed
    bool converged = true;        ///< false: the collapse hit the bound
    float densNorm = 0;           ///< collapse scheme: the density normaliser
    /// Collapse scheme: the mass created (every removed voxel raised to one
    /// unit) and the part of it on the voxels left at the end.
    double mass = 0, massLeft = 0;
    float threshold = 0;          ///< flux thinning: the threshold used
    bool hasFlux = false;         ///< `flux` was measured
    FluxStatistics flux;          ///< flux thinning: over the object
    long long pruned = 0;         ///< voxels the pruning removed
    long long branchesPruned = 0; ///< flux curves: voxels the branch pruning removed
};

/// init on the model's volume and seeds (the feature transform, marks,
/// distance, queues) into `skel`, on huge pages where the system has them,
/// with the options' worker threads from here on.
/// Stage "feature transform and init" ("init").
void initialise(Model& model, const RunOptions& options, collapseSkel3d& skel, StageTimes& times);

/// After initialise(): flux-ordered thinning, hj3d with the threshold (or
/// the quantile of thresholdShare) and method, with the end points of curves
/// when `curve`, then the branch pruning of branchStrength; the survivors are
/// the skeleton (thin_img), with their importance (imp). Without curve,
/// quantile and statistics exactly hj3d. With curve and a branchStrength
/// above 0 also the stage "branch pruning" ("branch_pruning"), whose voxels
/// removed go to RunResult::branchesPruned.
/// Stage "flux and thinning" ("flux_and_thinning"); with fluxStatistics, no
/// quantile and not lean also "flux statistics" ("flux_statistics").
RunResult thin(collapseSkel3d& skel, const RunOptions& options, long long objectVoxels, StageTimes& times);

/// After initialise(): the collapse scheme. The velocity (hj3d's first step)
/// once, dens_norm twice the object voxels, then runCollapse with the step
/// (skeleton/collapse_run.h: collapse_iteration's rules, calls until one
/// removes nothing once the front has passed the deepest voxel; importance
/// the share of the mass created that a voxel collected). Every call that
/// returns true removes a voxel or moves the front inside the object, which
/// bounds the calls by the object voxels plus the front's steps; a run that
/// reaches the bound ends with converged false. The calls' statistics lines
/// go to standard output. Stages "velocity" and "collapse".
RunResult collapse(collapseSkel3d& skel, const RunOptions& options, long long objectVoxels, StageTimes& times);

/// After thin() or collapse(), when options.prune: pruneSkeleton at
/// pruneValue on the skeleton of the flux thinning, or on the whole object
/// of `model` after the collapse scheme. With options.curve the decision is
/// per end branch instead (pruneBranchesByImportance: kept branches stay
/// whole, a value of 0 or less removes nothing), on the flux thinning's
/// curves or on the collapse scheme's object thinned to curves first. The
/// importance is not changed. Stage "pruning" ("pruning"). Returns the
/// voxels removed.
long long prune(const Model& model, collapseSkel3d& skel, const RunOptions& options, StageTimes& times);

/// The whole run after the surface test: initialise(), then thin() or
/// collapse() as the options say, then prune(). The model's input stays
/// loaded unless options.releaseInput.
RunResult run(Model& model, const RunOptions& options, collapseSkel3d& skel, StageTimes& times);

/// Object voxels (above the object level) of the model's volume.
long long objectVoxels(const Model& model);

// --- template definitions ---------------------------------------------------------

template <class Step>
bool StageTimes::run(const std::string& name, const std::string& key, Step&& step) {
    const double started = begin(name);
    bool ok = true;
    if constexpr (std::is_void_v<decltype(step())>)
        step();
    else
        ok = bool(step());
    if (ok) end(name, key, started);
    return ok;
}

}  // namespace pipeline
}  // namespace fluxskel
