// The flux statistics of a run's summary (range and six quantiles) over a
// ball filling half of the volume, or 8 % of it as the object of a model
// often does, with normally spread flux values or a smooth flux as the
// models have (neighbours with close values), at 1 and 6 threads.
//
//   ./flux_stats_bench --benchmark_filter='Stats/256/1/'
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "process/worker_threads.h"
#include "skeleton/flux_stats.h"

namespace {

// Args: size, threads, percentage of the volume in the object, smooth flux.
void BM_Stats(benchmark::State& state) {
    const int n = int(state.range(0));
    const double share = double(state.range(2)) / 100.0;
    Volume<float> flux(n, n, n), dist(n, n, n);
    std::mt19937 rng(5);
    std::normal_distribution<float> value(0.0f, 3.0f);
    const double r = std::cbrt(share * 3.0 / (4.0 * M_PI)) * n, c = 0.5 * (n - 1);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double d2 = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c);
                dist(x, y, z) = d2 < r * r ? 1.0f : 0.0f;
                flux(x, y, z) = state.range(3) ? 4.0f * std::sin(0.11f * x + 0.07f * y) * std::cos(0.05f * z) - 1.0f
                                               : value(rng);
            }
    fluxskel::setWorkerThreads(int(state.range(1)));
    fluxskel::FluxStatistics s;
    for (auto _ : state) {
        s = fluxskel::fluxStatistics(flux, dist, fluxskel::summaryShares());
        benchmark::DoNotOptimize(s);
    }
    fluxskel::setWorkerThreads(1);
    state.counters["voxels"] = double(s.voxels);
    state.SetItemsProcessed(state.iterations() * std::int64_t(n) * n * n);
}
BENCHMARK(BM_Stats)->ArgsProduct({{256, 512}, {1, 6}, {50, 8}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
