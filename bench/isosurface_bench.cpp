// Speed and memory of the marching-cubes build on sample shapes, as the
// driver runs it: bytes flattened with toVector, level 150, unit cells.
//
// Counters: cells/s (items_per_second), the mesh size, and the heap peak of
// one build above what was allocated before it (heap_peak_MB, counted by the
// replaced global operator new below), next to the retained mesh (mesh_MB).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "isosurface/CIsoSurface.h"
#include "tools/shapes.h"
#include "volume/Volume.h"

namespace {

std::atomic<std::size_t> heapNow{0}, heapPeak{0};
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted(std::size_t n) {
    void* block = std::malloc(n + kHeader);
    if (!block) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = n;
    const std::size_t now = heapNow.fetch_add(n) + n;
    std::size_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void uncounted(void* p) noexcept {
    if (!p) return;
    char* block = static_cast<char*>(p) - kHeader;
    heapNow.fetch_sub(*reinterpret_cast<std::size_t*>(block));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

void BM_GenerateSurface(benchmark::State& state, const std::string& shape) {
    const int n = static_cast<int>(state.range(0));
    std::vector<unsigned char> samples;
    {
        Volume<unsigned char> vol;
        if (!shapes::make(shape, n, vol)) {
            state.SkipWithError("unknown shape");
            return;
        }
        vol.toVector(samples);
    }
    const unsigned cells = static_cast<unsigned>(n - 1);

    // One measured build on a fresh object.
    double peakMB = 0, meshMB = 0, vertices = 0, triangles = 0;
    {
        CIsoSurface<unsigned char> surf;
        const std::size_t before = heapNow.load();
        heapPeak.store(before);
        surf.GenerateSurface(samples.data(), 150, cells, cells, cells, 1, 1, 1);
        peakMB = double(heapPeak.load() - before) / (1 << 20);
        meshMB = double(heapNow.load() - before) / (1 << 20);
        vertices = surf.m_vertexCount;
        triangles = surf.m_triangleCount;
    }

    CIsoSurface<unsigned char> surf;
    for (auto _ : state) {
        surf.GenerateSurface(samples.data(), 150, cells, cells, cells, 1, 1, 1);
        benchmark::DoNotOptimize(surf.m_triangleIndices);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(cells) * cells * cells);
    state.counters["vertices"] = vertices;
    state.counters["triangles"] = triangles;
    state.counters["heap_peak_MB"] = peakMB;
    state.counters["mesh_MB"] = meshMB;
    state.counters["input_MB"] = double(samples.size()) / (1 << 20);
}

BENCHMARK_CAPTURE(BM_GenerateSurface, ball, std::string("ball"))
    ->Arg(128)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GenerateSurface, blobs, std::string("blobs"))
    ->Arg(128)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
