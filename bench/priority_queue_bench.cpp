// The log density's queue: pushing and draining the records of a thick
// shape (millions of voxels, distances that repeat).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "skeleton/priority_queue.h"

namespace {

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
