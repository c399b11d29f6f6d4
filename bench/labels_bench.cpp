// Every label of a packed segmentation skeletonized: the generator's 512^3
// volume with 2,000 tubes and blobs on all hardware threads (and on one, for
// the speed-up), with the peak resident memory of the process.
//
// LabelCurves: the label mode's road with curves (their default branch
// pruning) at -2, each label's graph and its SWC text, as fluxskel-batch
// --labels --curve -2 0 --graph DIR/ runs it but for the files.
//
//   ./labels_bench --benchmark_filter=Labels/512/2000/15   one run, clean peak RSS
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "graph/graph_files.h"
#include "pipeline/label_run.h"
#include "pipeline/label_skeletons.h"
#include "tools/shapes.h"

namespace {

// The generator's 512^3 volume with 2,000 labels on 15 threads and on one,
// one run each (a clean peak).
void packedCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"n", "labels", "threads"})
        ->Args({512, 2000, 15})
        ->Args({512, 2000, 1})
        ->Unit(benchmark::kSecond)
        ->UseRealTime()
        ->Iterations(1);
}

double peakMiB() {
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_maxrss) / 1024.0;
}

void thin(const fluxskel::LabelBox&, Volume<unsigned char>& crop, collapseSkel3d& sk) {
    sk.init(crop, 150, 0, nullptr, nullptr);
    sk.hj3d(false, 0.0f);
}

void BM_Labels(benchmark::State& state) {
    const int n = int(state.range(0)), count = int(state.range(1)), threads = int(state.range(2));
    const fluxskel::LabelVolume v = shapes::makeLabels(n, count, 1);
    long long labels = 0, kept = 0, survivors = 0, objectVoxels = 0, boxVoxels = 0, largestBox = 0;
    for (auto _ : state) {
        const fluxskel::LabelRun r = fluxskel::skeletonizeLabels(v, 2, threads, thin);
        labels = kept = survivors = objectVoxels = boxVoxels = largestBox = 0;
        for (const fluxskel::LabelSkeleton& l : r.labels) {
            ++labels;
            kept += l.before.sameAs(l.after);
            survivors += l.survivors;
            objectVoxels += l.box.voxels;
            boxVoxels += l.box.boxVoxels(2);
            largestBox = std::max(largestBox, l.box.boxVoxels(2));
        }
    }
    state.counters["labels"] = double(labels);
    state.counters["topology_kept"] = double(kept);
    state.counters["survivors"] = double(survivors);
    state.counters["object_Mvoxels"] = double(objectVoxels) / 1e6;
    state.counters["box_Mvoxels"] = double(boxVoxels) / 1e6;
    state.counters["largest_box_Mvoxels"] = double(largestBox) / 1e6;
    state.counters["peak_rss_MiB"] = peakMiB();
}
BENCHMARK(BM_Labels)->Apply(packedCases);

void BM_LabelCurves(benchmark::State& state) {
    const int n = int(state.range(0)), count = int(state.range(1)), threads = int(state.range(2));
    const fluxskel::LabelVolume v = shapes::makeLabels(n, count, 1);
    fluxskel::pipeline::LabelRequest request;
    request.run.threshold = -2.0f;
    request.run.thinning.curve = true;
    request.run.perLabel = true;
    request.threads = threads;
    request.graphs = true;
    long long labels = 0, branches = 0, swcBytes = 0;
    for (auto _ : state) {
        const fluxskel::pipeline::LabelOutcome out = fluxskel::pipeline::runLabels(v, request);
        labels = branches = swcBytes = 0;
        for (const auto& e : out.graphs) {
            ++labels;
            branches += e.second.totals.branches;
            swcBytes += (long long)fluxskel::labelGraphsText(fluxskel::GraphFormat::Swc, {{e.first, &e.second}},
                                                             out.grid)
                            .size();
        }
    }
    state.counters["labels"] = double(labels);
    state.counters["branches"] = double(branches);
    state.counters["swc_MB"] = double(swcBytes) / 1e6;
    state.counters["peak_rss_MiB"] = peakMiB();
}
BENCHMARK(BM_LabelCurves)->Apply(packedCases);

}  // namespace

BENCHMARK_MAIN();
