// The topology reports of fluxskel-batch: components and Euler number of an
// input object (a ball, random blobs), and of a sparse skeleton in a volume
// of the same size together with its branch points, at 1 and 6 threads.
//
//   ./topology_bench --benchmark_filter='Input/1/256'   blobs at 256^3
#include <benchmark/benchmark.h>

#include <string>

#include "process/worker_threads.h"
#include "skeleton/branch_points.h"
#include "topology/object_topology.h"
#include "tools/shapes.h"

namespace {

const char* const kShapes[] = {"ball", "blobs"};

// Args: shape (0 ball, 1 blobs), size, threads.
void BM_Input(benchmark::State& state) {
    Volume<unsigned char> v;
    if (!shapes::make(kShapes[state.range(0)], int(state.range(1)), v)) {
        state.SkipWithError("no such shape");
        return;
    }
    fluxskel::setWorkerThreads(int(state.range(2)));
    fluxskel::ObjectTopology t;
    for (auto _ : state) {
        t = fluxskel::objectTopology(v, 0);
        benchmark::DoNotOptimize(t);
    }
    fluxskel::setWorkerThreads(1);
    state.counters["components"] = double(t.components);
    state.counters["euler"] = double(t.euler);
    state.SetItemsProcessed(state.iterations() * v.getWidth() * v.getHeight() * v.getDepth());
}
BENCHMARK(BM_Input)
    ->ArgsProduct({{0, 1}, {256, 512}, {1, 6}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A skeleton-like fixture: three crossing axis lines and a diagonal through
// the centre, a few hundred voxels of an n^3 volume. Args: size, threads.
void BM_Result(benchmark::State& state) {
    const int n = int(state.range(0));
    Volume<unsigned char> v(n, n, n);
    const int c = n / 2;
    for (int i = 2; i < n - 2; ++i) v(i, c, c) = v(c, i, c) = v(c, c, i) = v(i, i, n - 1 - i) = 255;
    fluxskel::setWorkerThreads(int(state.range(1)));
    fluxskel::BranchPoints p;
    for (auto _ : state) {
        const fluxskel::ObjectTopology t = fluxskel::objectTopology(v, 0);
        p = fluxskel::countBranchPoints(v);
        benchmark::DoNotOptimize(t);
    }
    fluxskel::setWorkerThreads(1);
    state.counters["ends"] = double(p.ends);
    state.counters["junctions"] = double(p.junctions);
    state.SetItemsProcessed(state.iterations() * n * n * n);
}
BENCHMARK(BM_Result)->ArgsProduct({{256, 512}, {1, 6}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
