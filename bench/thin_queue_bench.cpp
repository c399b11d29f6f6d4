// The thinning's queue against the std::priority_queue it stands for, in the
// thinning's steady state: a heap of `range(0)` records where every step
// pops the top and pushes a record of a random key. From about a million
// records on, the heap no longer fits in the caches, as in the thinning of
// a 256^3 ball (up to 1.5 M records).
//
//   ./thin_queue_bench
#include <benchmark/benchmark.h>

#include <cstdint>
#include <queue>
#include <random>
#include <vector>

#include "skeleton/collapseSkel3d.h"
#include "skeleton/priority_queue.h"

namespace {

using Reference = std::priority_queue<_PointFlux, std::vector<_PointFlux>, _compare_point>;

// Records of the fluxes and distances of a thinning: few distinct distances.
std::vector<_PointFlux> records(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> flux(-30.0f, 15.0f);
    std::vector<_PointFlux> r(n);
    for (std::size_t i = 0; i < n; ++i)
        r[i] = _PointFlux{int(rng() % 256), int(rng() % 256), int(rng() % 256), flux(rng), float(rng() % 64)};
    return r;
}

template <class Queue>
void popAndPush(benchmark::State& state, Queue& q) {
    const std::vector<_PointFlux> fill = records(std::size_t(state.range(0)), 1);
    for (const _PointFlux& p : fill) q.push(p);
    const std::vector<_PointFlux> next = records(std::size_t(1) << 20, 2);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(q.top().x);
        q.pop();
        q.push(next[i]);
        i = (i + 1) & (next.size() - 1);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_StdPriorityQueue(benchmark::State& state) {
    Reference q{_compare_point(false)};
    popAndPush(state, q);
}
BENCHMARK(BM_StdPriorityQueue)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 22);

void BM_ThinQueue(benchmark::State& state) {
    fluxskel::ThinQueue q = fluxskel::makeQueue(false, std::size_t(state.range(0)) + 1);
    popAndPush(state, q);
}
BENCHMARK(BM_ThinQueue)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 22);

}  // namespace

BENCHMARK_MAIN();
