// Branch pruning benchmark: the coverage selection of --curve on the curve
// skeleton of a 256^3 model against the road that made the skeleton (init
// and the flux thinning with the ends of curves).
//
//   ./branch_pruning_bench
// Counters: road_s (the road, timed once), pruning_ms (one selection on a
// copy of the skeleton), percent_of_road, and the skeleton's voxels before
// and after.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "skeleton/branch_pruning.h"
#include "skeleton/collapseSkel3d.h"
#include "bench/bench_models.h"

namespace {

using Clock = std::chrono::steady_clock;

using benchmodels::load;

long long voxelsOf(Volume<unsigned char>& v) {
    long long n = 0;
    for (int z = 0; z < v.getDepth(); ++z)
        for (int y = 0; y < v.getHeight(); ++y)
            for (int x = 0; x < v.getWidth(); ++x) n += v[z][y][x] != 0;
    return n;
}

void BM_PruningVsRoad(benchmark::State& state, const std::string& model, float threshold) {
    Volume<unsigned char> in;
    if (!load(model, in)) {
        state.SkipWithError(("cannot load " + model).c_str());
        return;
    }
    auto skel = std::make_unique<collapseSkel3d>();
    const Clock::time_point t0 = Clock::now();
    skel->init(in, 150, 0, nullptr, nullptr);
    skel->compute_flux(false);
    fluxskel::ThinningRules curves;
    curves.curve = true;
    skel->thin_by_flux(threshold, curves);
    const double road = std::chrono::duration<double>(Clock::now() - t0).count();
    fluxskel::BranchSelection how;
    double seconds = 0;
    long long after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Volume<unsigned char> marks = skel->thin_img;
        state.ResumeTiming();
        const Clock::time_point p0 = Clock::now();
        fluxskel::selectBranches(marks, skel->dist, how);
        seconds += std::chrono::duration<double>(Clock::now() - p0).count();
        state.PauseTiming();
        after = voxelsOf(marks);
        state.ResumeTiming();
    }
    const double pruning = seconds / double(state.iterations());
    state.counters["road_s"] = road;
    state.counters["pruning_ms"] = 1e3 * pruning;
    state.counters["percent_of_road"] = 100 * pruning / road;
    state.counters["voxels_before"] = double(voxelsOf(skel->thin_img));
    state.counters["voxels_after"] = double(after);
}

const std::string kBunny = std::string(FLUXSKEL_SOURCE_DIR) + "/../shared/data/bunny_256.vtk";
BENCHMARK_CAPTURE(BM_PruningVsRoad, tjunction256, std::string("tjunction"), -5.0f)
    ->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_PruningVsRoad, ball256_thr1, std::string("ball"), -1.0f)
    ->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_PruningVsRoad, bunny256, kBunny, -5.0f)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_PruningVsRoad, bunny256_thr1, kBunny, -1.0f)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
