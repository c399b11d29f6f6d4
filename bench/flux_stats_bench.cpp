// The flux statistics of a run's summary (range and six quantiles) over a
// ball filling half of the volume, with normally spread flux values, at 1
// and 6 threads.
//
//   ./flux_stats_bench --benchmark_filter='Stats/256/1'
#include <benchmark/benchmark.h>

#include <random>

#include "process/worker_threads.h"
#include "skeleton/flux_stats.h"

namespace {

// Args: size, threads.
void BM_Stats(benchmark::State& state) {
    const int n = int(state.range(0));
    Volume<float> flux(n, n, n), dist(n, n, n);
    std::mt19937 rng(5);
    std::normal_distribution<float> value(0.0f, 3.0f);
    const double r = 0.49 * n, c = 0.5 * (n - 1);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double d2 = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c);
                dist(x, y, z) = d2 < r * r ? 1.0f : 0.0f;
                flux(x, y, z) = value(rng);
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
BENCHMARK(BM_Stats)->ArgsProduct({{256, 512}, {1, 6}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
