// Skeleton graph benchmark: building the graph of a 256^3 skeleton against
// the road that made the skeleton (init and hj3d on the same volume).
//
//   ./graph_bench
// Counters: road_s (the road, timed once), graph_ms (one graph build) and
// percent_of_road. Threshold -5 keeps the sheets of the surface skeleton;
// the bunny at -1 keeps ten times more, nearly all of it sheets.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "graph/skeleton_graph.h"
#include "skeleton/collapseSkel3d.h"
#include "bench/bench_models.h"

namespace {

using Clock = std::chrono::steady_clock;

using benchmodels::load;

void BM_GraphVsRoad(benchmark::State& state, const std::string& model, float threshold) {
    Volume<unsigned char> in;
    if (!load(model, in)) {
        state.SkipWithError(("cannot load " + model).c_str());
        return;
    }
    auto skel = std::make_unique<collapseSkel3d>();
    const Clock::time_point t0 = Clock::now();
    skel->init(in, 150, 0, nullptr, nullptr);
    skel->hj3d(false, threshold);
    const double road = std::chrono::duration<double>(Clock::now() - t0).count();
    double graphSeconds = 0;
    long long voxels = 0;
    for (auto _ : state) {
        const Clock::time_point g0 = Clock::now();
        const fluxskel::SkeletonGraph g =
            fluxskel::buildSkeletonGraph(skel->thin_img, skel->dist, skel->imp, 2, fluxskel::GridGeometry{});
        graphSeconds += std::chrono::duration<double>(Clock::now() - g0).count();
        voxels = g.totals.skeletonVoxels;
        benchmark::DoNotOptimize(g.totals.length);
    }
    const double graph = graphSeconds / double(state.iterations());
    state.counters["road_s"] = road;
    state.counters["graph_ms"] = 1e3 * graph;
    state.counters["percent_of_road"] = 100 * graph / road;
    state.counters["skeleton_voxels"] = double(voxels);
}

const std::string kBunny = std::string(FLUXSKEL_SOURCE_DIR) + "/../shared/data/bunny_256.vtk";
BENCHMARK_CAPTURE(BM_GraphVsRoad, blobs256, std::string("blobs"), -5.0f)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_GraphVsRoad, torus256, std::string("torus"), -5.0f)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_GraphVsRoad, bunny256, kBunny, -5.0f)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_GraphVsRoad, bunny256_thr1, kBunny, -1.0f)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
