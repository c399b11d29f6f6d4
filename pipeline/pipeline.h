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
// A new option of the run goes into RunOptions (a new rule of the flux
// thinning into ThinningRules, which it carries to the skeletonizer), a new
// count into RunResult, a new property of the input grid into Grid; the
// summary and the result files that the batch and the Python module share
// are in report/, the pictures stay with the program.
//
// Error convention of the project's functions
//  - What a user can cause (a bad command line, an unreadable or unfit file,
//    an output that cannot be written, a run that does not converge) is
//    reported, never fatal. Library code that can fail on input returns
//    bool, true for success, and on failure sets its last parameter,
//    `std::string& error`, to the message (the programs' own text); a caller
//    that must answer failures differently gets an enum out-parameter just
//    before it (load's LoadFailure). A parser of one option among others
//    (takeLoadOption, parseSnapshotOption) returns OptionParse
//    (pipeline/load_options.h). The file readers do not print: they report
//    their lines through the thread's message sink (process/message_sink.h),
//    which prints them unless the caller installed its own, and return
//    false (or leave the volume empty) on a refusal.
//  - Exit statuses belong to the programs' top level (pipeline/command_line.h
//    and the programs' main); exceptions to the Python module's boundary.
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
#include "skeleton/thinning_rules.h"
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

/// The loaded model: the reader's volume (with the border), the seeds and
/// the grid geometry.
struct Model {
    LoadedModel input;
    Grid grid;

    /// The input grid's size, without the border.
    int size(int axis) const;
};

/// The library load: loadModel (pipeline/loadModel.h: the reader the path
/// selects, the checks, the border, the far clipping distance, the
/// flattened copy; `options`: the object rule, the spacing, the checks and
/// where the lines go), then the grid the reader found. Prints nothing
/// unless options.echo says where; on failure `error` holds the load's
/// lines and `failure` their kind.
bool load(const std::string& path, const LoadOptions& options, Model& out, LoadFailure& failure,
          std::string& error);
bool load(const std::string& path, const LoadOptions& options, Model& out, std::string& error);

/// The numbers of an NRRD geometry (the text stays as the file wrote it);
/// the unit grid for a geometry without a space or spacings.
Grid gridOf(const NrrdGeometry& geometry);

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

/// Where the spacing of a run came from.
enum class SpacingSource { VoxelGrid, File, Option };

/// What to run on a loaded model.
struct RunOptions {
    float threshold = 0;     ///< flux threshold of the end points (hj3d)
    bool corrected = false;  ///< curvature-corrected flux (hj3d)
    /// The collapse scheme's front advance per call, in voxels; 0 runs the
    /// flux-ordered thinning (hj3d) instead.
    float collapseStep = 0;
    /// Worker threads of the transforms and the flux loops, 1 ..
    /// kMaxWorkerThreads; 0 leaves the process's setting (a program's
    /// default: the cores available). The results do not depend on it.
    int threads = 0;
    /// Physical voxel size along x, y and z (--spacing). The unit spacing
    /// runs the grid's own code, byte for byte; any other spacing measures
    /// the distance, the velocity and the flux's neighbour directions in
    /// physical units (skeleton/anisotropic.h) and runs only the plain flux
    /// thinning (see unsupported()).
    GridSpacing spacing;
    /// Where `spacing` came from: the voxel grid (a file without a spacing),
    /// the file (takeFileSpacing) or the caller (--spacing, spacing=).
    SpacingSource spacingSource = SpacingSource::VoxelGrid;
    /// The file's axes are not along x, y and z: the run uses their lengths.
    bool obliqueAxes = false;
    /// Flux thinning: its rules (skeleton/thinning_rules.h), such as
    /// `curve`, the ends of curves instead of those of surfaces. With
    /// pruning and curve, the pruned skeleton is thinned to curves as well
    /// (see pruneSkeleton).
    ThinningRules thinning;
    /// Flux thinning with thinning.curve: the strength s of the branch
    /// pruning that follows it (selectBranches, skeleton/branch_pruning.h):
    /// end branches that no path of the coverage selection ends in are
    /// removed whole, kept ones stay whole. 0 keeps every branch of the curve
    /// thinning.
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
    /// dist and nothing else after the thinning. The collapse scheme keeps
    /// its full state but for the feature transform. The flux statistics are then measured before the
    /// thinning, within its stage.
    bool lean = false;
    /// run(): free the model's input volume as soon as no step reads it
    /// (after init; with the collapse scheme and pruning, after the pruning).
    bool releaseInput = false;
    /// run(): the object voxels of the model's input when the caller has
    /// counted them already; below 0, run() counts them.
    long long objectVoxels = -1;
    /// Every label of a label volume on its own (runCrop per label, as
    /// fluxskel-batch --labels): the flux thinning only.
    bool perLabel = false;
    /// Optional: hj3d's removals so far, every few thousand and at the end.
    /// It must not touch the skeletonizer.
    std::function<void(long long removed)> onThinning;
    /// Optional: called after every collapse call.
    std::function<void(const CollapseProgress&)> onCollapseCall;

    /// Why the steps cannot run these options (one sentence without a
    /// final stop), or null when they can: the curvature-corrected flux and
    /// the collapse scheme step on the grid and need the unit spacing; the
    /// labels run the flux thinning. The one place where a front end
    /// refuses a combination of options.
    const char* unsupported() const;
};

/// The file's own spacing as the run's, unless the caller gave one
/// (options.spacingSource is Option): the lengths of the grid's axes when
/// the file gave a geometry, the voxel grid otherwise. Axes that are not
/// along x, y and z set obliqueAxes (the run then uses their lengths).
void takeFileSpacing(const Grid& grid, RunOptions& options);

/// "spacing 0.5 0.5 1.5 (from the file)" as the summary states the run's
/// spacing; empty on the voxel grid.
std::string spacingDescription(const RunOptions& options);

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
/// the quantile of thresholdShare) and method, by the thinning rules, then
/// with thinning.curve the branch pruning of branchStrength; the survivors
/// are the skeleton (thin_img), with their importance (imp). With the default
/// rules, no quantile and no statistics exactly hj3d. With curve and a
/// branchStrength above 0 also the stage "branch pruning" ("branch_pruning"),
/// whose voxels removed go to RunResult::branchesPruned.
/// Stage "flux and thinning" ("flux_and_thinning"); with fluxStatistics, no
/// quantile and not lean also "flux statistics" ("flux_statistics").
RunResult thin(collapseSkel3d& skel, const RunOptions& options, long long objectVoxels, StageTimes& times);

/// The branch pruning of thin() alone: selectBranches on skel's marks with
/// options.branchStrength, the options' spacing and the readers' border,
/// the radius from skel.dist. For a caller that keeps the unpruned curves
/// and prunes a copy at several strengths (the viewer's keys). Returns the
/// voxels removed.
long long pruneBranches(collapseSkel3d& skel, const RunOptions& options);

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
/// of `model` after the collapse scheme. With options.thinning.curve the decision is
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

/// One object cut out of a larger volume (a label's crop with the readers'
/// border; no seeds): init, thin() and prune() on `skel` with the options'
/// threshold (or the quantile of this object's flux), method, curves,
/// pruning and spacing; `objectVoxels` are the crop's. Unlike run() it
/// leaves the process alone (worker threads, huge pages, freed memory), so
/// that crops run at once on several threads, each with a skeletonizer of
/// its own. The collapse scheme is not supported here (see perLabel).
RunResult runCrop(Volume<unsigned char>& crop, long long objectVoxels, const RunOptions& options,
                  collapseSkel3d& skel);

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
