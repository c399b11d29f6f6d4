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
// then collapse_iteration(STEP) until it ends); a run that reaches the
// pipeline's bound on the calls ends with exit status 4, its outputs written.
#include <cstdio>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "process/worker_threads.h"
#include "skeleton/collapseSkel3d.h"
#include "tools/batch/console.h"
#include "tools/batch/options.h"
#include "tools/batch/outputs.h"
#include "tools/batch/summary.h"
#include "tools/snapshot.h"
#include "tools/object_topology.h"

namespace {

namespace batch = fluxskel::batch;
namespace pipeline = fluxskel::pipeline;
using fluxskel::kObjectLevel;
using fluxskel::kReaderBorder;

// The skeletonizer: one object for the process, as in the viewer.
collapseSkel3d skel;

// What the stages of one run share.
struct Run {
    const batch::Options& o;
    batch::Console& console;
    pipeline::Model model;
    pipeline::StageTimes times;
    batch::Summary s;

    Run(const batch::Options& options, batch::Console& c) : o(options), console(c) {
        times.onBegin = [this](const std::string& name) { console.progress().begin(name); };
        times.onEnd = [this](const pipeline::StageTimes::Stage& st) { console.progress().end(st.seconds); };
        s.collapse = o.collapse;
        s.step = o.step;
    }
};

// The loading stage of fluxskel on the three arguments. 0 or the exit status.
int load(Run& r) {
    int status = 0;
    r.times.run("loading", "loading", [&] {
        r.console.startCapture();
        std::vector<char*> args = r.o.positional;
        status = pipeline::load(int(args.size()), args.data(), r.model);
        if (status != 0) r.console.failWithCapture();  // the reason, also with --quiet
        else r.console.relayCapture();
        return status == 0;
    });
    const fluxskel::LoadedModel& m = r.model.input;
    r.s.path = m.path ? m.path : "";
    r.s.threshold = m.threshold;
    r.s.corrected = m.corrected;
    for (int a = 0; a < 3; ++a) r.s.dims[a] = r.model.size(a);
    return status;
}

// The output folder before the long stages, so that a wrong one fails at once.
bool makeOutputFolder(Run& r) {
    if (batch::makeFolder(r.o.outDir)) return true;
    r.console.progress().clear();
    std::fprintf(stderr, "fluxskel-batch: cannot make the output folder %s.\n", r.o.outDir.c_str());
    return false;
}

void measureInput(Run& r) {
    // The topology's scans run over the worker threads of the run.
    fluxskel::setWorkerThreads(r.o.threads > 0 ? r.o.threads : batch::coresAvailable());
    r.times.run("input topology", "input_topology",
                [&] { r.s.input = fluxskel::objectTopology(r.model.input.volume, kObjectLevel); });
}

// The surface test, as in the viewer; false after its message.
bool surfaceTest(Run& r) {
    const bool valid = r.times.run("surface test", "surface_test", [&] {
        if (!pipeline::surfaceIsValid(r.model)) return false;
        std::vector<unsigned char>().swap(r.model.input.flat);
        return true;
    });
    if (valid) return true;
    r.console.progress().clear();
    std::puts(pipeline::kInvalidSurfaceMessage);
    return false;
}

pipeline::RunOptions runOptions(Run& r) {
    pipeline::RunOptions options = pipeline::RunOptions::of(r.model);
    options.collapseStep = r.o.collapse ? r.o.step : 0;
    options.threads = r.o.threads > 0 ? r.o.threads : batch::coresAvailable();
    // Without --dump and --snapshot only the skeleton and its importance are written.
    options.lean = !r.o.dump && r.o.snapshot.path.empty();
    batch::Progress& progress = r.console.progress();
    if (!progress.enabled()) return options;
    const long long voxels = r.s.input.voxels;
    options.onThinning = [&progress, voxels](long long removed) {
        progress.detail(batch::thinningDetail(removed, voxels));
    };
    options.onCollapseCall = [&r](const pipeline::CollapseProgress& p) {
        r.console.relayCapture();  // the call's statistics
        r.console.progress().detail(batch::collapseDetail(p.calls, p.front, p.deepest));
        r.console.startCapture();
    };
    return options;
}

// init, then hj3d or the collapse scheme. 0 or kExitCollapseBound.
int skeletonize(Run& r) {
    const pipeline::RunOptions options = runOptions(r);
    pipeline::initialise(r.model, options, skel, r.times);
    r.model.input.releaseInput();  // the skeletonizer has its own
    if (!r.o.collapse) {
        pipeline::thin(skel, options, r.times);
        return 0;
    }
    r.console.startCapture();
    const pipeline::RunResult result = pipeline::collapse(skel, options, r.s.input.voxels, r.times);
    r.console.relayCapture();
    r.s.collapseCalls = result.collapseCalls;
    r.s.densNorm = result.densNorm;
    if (result.converged) return 0;
    std::fprintf(stderr, "fluxskel-batch: the collapse iteration did not end within %lld calls.\n",
                 result.collapseBound);
    return batch::kExitCollapseBound;
}

// Surviving voxels that are still simple stay only by the end-point rule.
long long simpleSurvivors(collapseSkel3d& k) {
    const int W = k.thin_img.getWidth(), H = k.thin_img.getHeight(), D = k.thin_img.getDepth();
    long long n = 0;
    for (int z = 1; z < D - 1; ++z)
        for (int y = 1; y < H - 1; ++y)
            for (int x = 1; x < W - 1; ++x)
                if (k.thin_img[z][y][x] && k.isSimple(x, y, z, k.thin_img)) ++n;
    return n;
}

void measureResult(Run& r) {
    r.times.run("result topology", "result_topology", [&] {
        r.s.result = fluxskel::objectTopology(skel.thin_img, 0);
        r.s.surviving = r.s.result.voxels;
        r.s.endPoints = simpleSurvivors(skel);
    });
}

bool writeFiles(Run& r) {
    const bool written = r.times.run("writing", "writing", [&] {
        r.console.startCapture();
        const bool ok = batch::writeOutputs(r.o, r.model.grid.nrrd, skel, r.s.outputs);
        r.console.relayCapture();
        return ok;
    });
    if (!written) r.console.progress().clear();
    return written;
}

bool snapshot(Run& r) {
    if (r.o.snapshot.path.empty()) return true;
    const bool drawn = r.times.run("snapshot", "snapshot", [&] {
        r.console.startCapture();
        const bool ok = fluxskel::writeSnapshot(r.o.snapshot, skel, r.model.input.maxDepth);
        r.console.relayCapture();
        return ok;
    });
    if (!drawn) r.console.progress().clear();
    else r.s.outputs.push_back(r.o.snapshot.path);
    return drawn;
}

// The summary, the topology warning and the JSON file; the exit status.
int report(Run& r, int status) {
    r.s.stages = r.times.stages();
    r.s.peakKiB = batch::peakMemoryKiB();
    if (!r.o.quiet) batch::printSummary(r.s);
    if (!r.s.input.sameAs(r.s.result)) {
        const std::string warning = batch::topologyWarning(r.s);
        if (!r.o.quiet) std::printf("%s\n", warning.c_str());
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", warning.c_str());
    }
    if (!r.o.json.empty() && !batch::writeText(r.o.json, batch::summaryJson(r.s))) return batch::kExitWriteFailed;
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
    batch::Console console(o.quiet);
    Run r(o, console);
    if (const int status = load(r)) return status;
    if (!makeOutputFolder(r)) return batch::kExitWriteFailed;
    measureInput(r);
    if (!surfaceTest(r)) return 0;
    const int status = skeletonize(r);
    measureResult(r);
    if (!writeFiles(r) || !snapshot(r)) return batch::kExitWriteFailed;
    return report(r, status);
}
