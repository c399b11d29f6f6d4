// The two queues of the skeletonizer against the standard library's:
// - the thinning's queue against the std::priority_queue it stands for, in
//   the thinning's steady state: a heap of `range(0)` records where every
//   step pops the top and pushes a record of a random key. From about a
//   million records on, the heap no longer fits in the caches, as in the
//   thinning of a 256^3 ball (up to 1.5 M records; 11.8 M at 512^3). A pop
//   and a push at 64 K, 1 M, 4 M and 16 M records: 37.8, 157, 424 and 626 ns
//   with std::priority_queue, 32.6, 107, 209 and 334 ns with ThinQueue
//   (medians of 3, a machine shared with other jobs);
// - the log density's queue: pushing and draining the records of a thick
//   shape (millions of voxels, distances that repeat), against std::pop_heap.
//
//   ./priority_queue_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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
BENCHMARK(BM_StdPriorityQueue)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 22)->Arg(1 << 24);

void BM_ThinQueue(benchmark::State& state) {
    fluxskel::ThinQueue q = fluxskel::makeQueue(false, std::size_t(state.range(0)) + 1);
    popAndPush(state, q);
}
BENCHMARK(BM_ThinQueue)->Arg(1 << 16)->Arg(1 << 20)->Arg(1 << 22)->Arg(1 << 24);


// The distances of a ball's deep voxels: square roots of whole numbers,
// most of them far from the boundary.
std::vector<float> ballDistances(std::size_t n) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> square(4, 128 * 128);
    std::vector<float> d(n);
    for (float& v : d) v = std::sqrt(float(square(rng)));
    return d;
}

void BM_DistanceQueueDrain(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0));
    const std::vector<float> dist = ballDistances(n);
    const int w = 256, h = 256;
    for (auto _ : state) {
        state.PauseTiming();
        fluxskel::DistanceQueue q(w, h, n);
        for (std::size_t i = 0; i < n; ++i) q.push(int(i % w), int(i / w % h), int(i / (w * h)), dist[i]);
        state.ResumeTiming();
        benchmark::DoNotOptimize(q.drain().data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DistanceQueueDrain)->Arg(1 << 16)->Arg(1 << 22)->Unit(benchmark::kMillisecond);

// The same records drained by std::pop_heap, for comparison.
void BM_StandardHeapDrain(benchmark::State& state) {
    const std::size_t n = std::size_t(state.range(0));
    const std::vector<float> dist = ballDistances(n);
    auto below = [](std::uint64_t a, std::uint64_t b) { return (a >> 32) < (b >> 32); };
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::uint64_t> heap;
        heap.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            heap.push_back((std::uint64_t(~fluxskel::ThinQueue::order(dist[i])) << 32) | i);
            std::push_heap(heap.begin(), heap.end(), below);
        }
        state.ResumeTiming();
        for (auto last = heap.end(); last - heap.begin() > 1; --last) std::pop_heap(heap.begin(), last, below);
        benchmark::DoNotOptimize(heap.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StandardHeapDrain)->Arg(1 << 16)->Arg(1 << 22)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
