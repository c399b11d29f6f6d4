// fluxskel-batch: the skeletonizer without a window, for servers and
// pipelines.
//
//   fluxskel-batch [options] threshold method model
//
// The three arguments, the loading stage, the readers, their messages and the
// exit statuses are those of fluxskel. Then, as in the viewer: the
// marching-cubes validity test, init and hj3d (or, with --collapse, the
// collapse scheme), all through the pipeline unit. The results go to files
// (tools/batch/outputs.h); a summary with a topology check goes to standard
// output, progress to standard error when it is a terminal.
//
// The summary counts as "end points kept" the surviving voxels that are still
// simple: the thinning kept them only by the end-point rule (every other
// survivor would break the topology if removed).
//
// --collapse STEP: the collapse scheme of the pipeline (the velocity once,
// then the collapse calls until they end); a run that reaches the pipeline's
// bound on the calls ends with exit status 4, its outputs written. The
// statistics line of every call is shown with --verbose only; the summary
// gives the calls and the mass.
//
// --curve, --prune VALUE and a threshold "qS" go to the pipeline's options.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "graph/graph_files.h"
#include "isosurface/CIsoSurface.h"
#include "pipeline/command_line.h"
#include "pipeline/pipeline.h"
#include "process/atomic_file.h"
#include "process/folder_lock.h"
#include "process/memory_budget.h"
#include "process/worker_threads.h"
#include "report/outputs.h"
#include "report/summary.h"
#include "skeleton/collapseSkel3d.h"
#include "tools/batch/console.h"
#include "tools/batch/labels.h"
#include "tools/batch/options.h"
#include "tools/batch/out_of_memory.h"
#include "tools/batch/output_folder.h"
#include "tools/snapshot.h"
#include "topology/object_topology.h"

namespace {

namespace batch = fluxskel::batch;
namespace pipeline = fluxskel::pipeline;
namespace report = fluxskel::report;
using fluxskel::kObjectLevel;
using fluxskel::kReaderBorder;

// The skeletonizer: one object for the process, as in the viewer.
collapseSkel3d skel;

// What the stages of one run share.
struct Run {
    const batch::Options& o;
    batch::Console& console;
    pipeline::Model model;
    pipeline::RunOptions run;  // the command line's threshold and method
    pipeline::StageTimes times;
    report::Summary s;
    CIsoSurface<unsigned char> surface;  // kept for the pictures' --surface

    Run(const batch::Options& options, batch::Console& c) : o(options), console(c) {
        times.onBegin = [this](const std::string& name) { console.progress().begin(name); };
        times.onEnd = [this](const pipeline::StageTimes::Stage& st) { console.progress().end(st.seconds); };
    }
};

// The batch's own refusals of the loading stage: samples the reader would not
// read as what they are, and a run that would not fit the memory.
// Without --dump and --snapshot only the skeleton and its importance are
// written: the skeletonizer keeps its lean state.
bool leanRoad(const batch::Options& o) {
    return !o.dump && o.snapshot.path.empty();
}

fluxskel::LoadChecks loadChecks(const batch::Options& o) {
    fluxskel::LoadChecks checks;
    if (o.run.collapseStep > 0) {
        checks.bytesPerVoxel = checks.correctedBytesPerVoxel =
            leanRoad(o) ? fluxskel::kLeanCollapseBytesPerVoxel : fluxskel::kCollapseBytesPerVoxel;
    } else if (leanRoad(o)) {
        // The velocity is streamed only on the grid's own spacing and
        // without seeds.
        const fluxskel::VoxelCost streamed =
            o.graphs.empty() ? fluxskel::kLeanPlainFluxBytesPerVoxel : fluxskel::kLeanPlainFluxGraphBytesPerVoxel;
        checks.bytesPerVoxel = o.run.spacing.isUnit() ? streamed : fluxskel::kLeanStoredVelocityBytesPerVoxel;
        checks.seededBytesPerVoxel = fluxskel::kLeanStoredVelocityBytesPerVoxel;
        checks.correctedBytesPerVoxel = fluxskel::kLeanCorrectedFluxBytesPerVoxel;
        checks.seededCorrectedBytesPerVoxel = fluxskel::kLeanCorrectedStoredVelocityBytesPerVoxel;
    } else if (o.snapshot.path.empty()) {
        checks.bytesPerVoxel = checks.correctedBytesPerVoxel = fluxskel::kDumpBytesPerVoxel;
    }
    checks.refuseNonByteSamples = true;
    checks.onGrid = batch::rememberGrid;
    return checks;
}

// The loading stage of fluxskel on the three arguments. 0 or the exit status.
int load(Run& r) {
    // The loading's copy of the volume and every later scan run over the
    // worker threads of the run.
    fluxskel::setWorkerThreads(batch::runThreads(r.o));
    int status = 0;
    r.times.run("loading", "loading", [&] {
        r.console.startCapture();
        std::vector<char*> args = r.o.positional;
        status = fluxskel::loadCommandLine(int(args.size()), args.data(), fluxskel::ThresholdForms::NumberOrQuantile,
                                           r.o.load, r.model, r.run);
        if (status != 0) r.console.failWithCapture();  // the reason, also with --quiet
        else r.console.relayCapture();
        return status == 0;
    });
    r.s.path = r.model.input.path;
    for (int a = 0; a < 3; ++a) r.s.dims[a] = r.model.size(a);
    return status;
}

// Files are written whole or not at all (a signal removes the temporaries),
// a write past the file-size limit fails like a full disk instead of killing
// the process, and memory is used so that the estimate holds (one heap, whose
// freed memory the pipeline gives back; per-thread heaps for the labels).
void guardProcess(const batch::Options& o) {
    if (o.run.perLabel) fluxskel::shareOneHeapUnderAddressLimit();
    else fluxskel::shareOneHeap();
    fluxskel::setTemporaryOwner(fluxskel::kOutputTemporaryOwner);
    fluxskel::removeTemporariesOnSignals();
    std::signal(SIGXFSZ, SIG_IGN);
    batch::failNewAsOutOfMemory();
}

void measureInput(Run& r) {
    r.times.run("input topology", "input_topology",
                [&] { r.s.input = fluxskel::objectTopology(r.model.input.volume, kObjectLevel); });
}

// The surface test, as in the viewer; false after its message.
bool surfaceTest(Run& r) {
    const bool valid = r.times.run("surface test", "surface_test", [&] {
        if (!pipeline::surfaceIsValid(r.model, r.surface)) return false;
        if (!r.o.snapshot.surface) r.surface.DeleteSurface();
        std::vector<unsigned char>().swap(r.model.input.flat);
        return true;
    });
    if (valid) return true;
    r.console.progress().clear();
    std::puts(pipeline::kInvalidSurfaceMessage);
    return false;
}

pipeline::RunOptions runOptions(Run& r) {
    pipeline::RunOptions options = r.o.run;
    options.threshold = r.run.threshold;  // the command line's threshold and method
    options.corrected = r.run.corrected;
    options.threads = batch::runThreads(r.o);
    pipeline::takeFileSpacing(r.model.grid, options);
    options.fluxStatistics = true;
    options.lean = leanRoad(r.o);
    batch::Progress& progress = r.console.progress();
    if (!progress.enabled()) return options;
    const long long voxels = r.s.input.voxels;
    options.onThinning = [&progress, voxels](long long removed) {
        progress.detail(batch::thinningDetail(removed, voxels));
    };
    options.onCollapseCall = [&r](const pipeline::CollapseProgress& p) {
        r.console.relayCapture();  // the call's statistics, with --verbose
        r.console.progress().detail(batch::collapseDetail(p.calls, p.front, p.deepest));
        r.console.startChatter();
    };
    return options;
}

// The memory check before reading took the voxel grid's streamed velocity;
// a file's own spacing stores it. 0, or kExitNoMemory after the refusal.
int fileSpacingFits(Run& r) {
    const pipeline::RunOptions options = runOptions(r);
    if (!leanRoad(r.o) || options.spacingSource != pipeline::SpacingSource::File || options.spacing.isUnit())
        return 0;
    const fluxskel::LoadedModel& m = r.model.input;
    char what[200];
    std::snprintf(what, sizeof what, "skeletonizing %d x %d x %d voxels (with the border) at ", m.width, m.height,
                  m.depth);
    const std::string refusal =
        fluxskel::memoryRefusal(double(m.width) * m.height * m.depth, fluxskel::kLeanStoredVelocityBytesPerVoxel,
                                fluxskel::machineMemory(), what, " on the file's spacing");
    if (refusal.empty()) return 0;
    r.console.progress().clear();
    std::fprintf(stderr, "fluxskel-batch: not enough memory: %s.\n", refusal.c_str());
    return fluxskel::kExitNoMemory;
}

// The options the pipeline's steps can run on this model; false after
// printing why not.
bool optionsFit(Run& r) {
    const char* why = runOptions(r).unsupported();
    if (why == nullptr) return true;
    r.console.progress().clear();
    std::fprintf(stderr, "fluxskel-batch: %s.\n", why);
    return false;
}

// init, then hj3d or the collapse scheme, then the pruning. 0 or
// kExitCollapseBound.
int skeletonize(Run& r) {
    pipeline::RunOptions options = r.s.options = runOptions(r);
    options.releaseInput = true;
    options.objectVoxels = r.s.input.voxels;
    const bool collapsing = options.collapseStep > 0;
    if (collapsing) r.console.startChatter();  // the collapse calls' statistics, shown with --verbose
    const pipeline::RunResult& result = r.s.run = pipeline::run(r.model, options, skel, r.times);
    if (collapsing) r.console.relayCapture();
    if (result.converged) return 0;
    std::fprintf(stderr, "fluxskel-batch: the collapse iteration did not end within %lld calls.\n",
                 result.collapseBound);
    return batch::kExitCollapseBound;
}

void measureResult(Run& r) {
    r.times.run("result topology", "result_topology", [&] { report::measureResult(skel.thin_img, r.s); });
}

bool writeFiles(Run& r) {
    const bool written = r.times.run("writing", "writing", [&] {
        r.console.startCapture();
        report::OutputRequest files;
        files.folder = r.o.outDir;
        files.geometry = r.model.grid.nrrd;
        files.collapse = r.o.run.collapseStep > 0;
        files.dump = r.o.dump;
        const bool ok = report::writeOutputs(files, skel, r.s.outputs);
        if (ok) r.console.relayCapture();
        else r.console.failWithCapture();
        return ok;
    });
    if (!written) r.console.progress().clear();
    return written;
}

// The files of --graph, built from the skeleton on the model's grid.
bool writeGraphs(Run& r) {
    if (r.o.graphs.empty()) return true;
    const bool written = r.times.run("graph", "graph", [&] {
        const fluxskel::GridGeometry grid = pipeline::measureGrid(r.model, r.s.options.spacing);
        std::string error;
        if (!fluxskel::writeGraphOutputs(r.o.graphs, skel.thin_img, skel.dist, skel.imp, kReaderBorder, grid,
                                         r.s.graphTotals, r.s.outputs, error)) {
            std::fprintf(stderr, "fluxskel-batch: %s.\n", error.c_str());
            return false;
        }
        r.s.graph = true;
        return true;
    });
    if (!written) r.console.progress().clear();
    return written;
}

bool snapshot(Run& r) {
    if (!r.o.snapshot.wanted()) return true;
    const bool drawn = r.times.run("snapshot", "snapshot", [&] {
        r.console.startCapture();
        const pipeline::RunOptions& run = r.s.options;
        fluxskel::SnapshotContext context{&r.surface, r.s.path, run.threshold, run.corrected, r.s.surviving};
        context.collapse = run.collapseStep > 0;
        context.collapseStep = run.collapseStep;
        context.thresholdShare = run.thresholdShare;
        context.thresholdUsed = r.s.run.threshold;
        context.curve = run.thinning.curve;
        context.prune = run.prune;
        context.pruneValue = run.pruneValue;
        context.spacing[0] = run.spacing.x;
        context.spacing[1] = run.spacing.y;
        context.spacing[2] = run.spacing.z;
        const bool ok = fluxskel::writePictures(r.o.snapshot, skel, r.model.input.maxDepth, context);
        if (ok) r.console.relayCapture();
        else r.console.failWithCapture();
        return ok;
    });
    if (!drawn) r.console.progress().clear();
    else
        for (const std::string& p : {r.o.snapshot.path, r.o.snapshot.sheetPath})
            if (!p.empty()) r.s.outputs.push_back(p);
    return drawn;
}

// The summary, the topology warning and the JSON file; the exit status.
int reportRun(Run& r, int status) {
    r.s.stages = r.times.stages();
    r.s.peakKiB = fluxskel::peakResidentKiB();
    if (!r.o.quiet) report::printSummary(r.s);
    if (!r.s.input.sameAs(r.s.result)) {
        const std::string warning = report::topologyWarning(r.s);
        if (!r.o.quiet) std::printf("%s\n", warning.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
    if (!r.o.json.empty() && !report::writeText(r.o.json, report::summaryJson(r.s))) return batch::kExitWriteFailed;
    std::fflush(stdout);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    batch::Options o;
    if (const int status = batch::parseOptions(argc, argv, o)) return status;
    if (o.help) {
        batch::printHelp(argv[0]);
        return 0;
    }
    guardProcess(o);
    if (const int status = batch::startThreads(batch::runThreads(o))) return status;
    batch::Console console(o.quiet, o.verbose);
    fluxskel::FolderLock lock;  // held to the end: one run per output folder
    if (const int status = batch::claimOutputFolder(o.outDir, lock)) return status;
    o.load.checks = loadChecks(o);
    if (o.run.perLabel) return batch::runLabels(o);
    Run r(o, console);
    if (const int status = load(r)) return status;
    if (!optionsFit(r)) return fluxskel::kExitUsage;
    if (const int status = fileSpacingFits(r)) return status;
    measureInput(r);
    if (!surfaceTest(r)) return 0;
    const int status = skeletonize(r);
    measureResult(r);
    if (!writeFiles(r) || !writeGraphs(r) || !snapshot(r)) return batch::kExitWriteFailed;
    return reportRun(r, status);
}
