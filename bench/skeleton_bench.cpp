// Skeletonizer benchmarks: the simple-point test per call, the thinning's
// neighbour tests per removal, init and hj3d per voxel, and the peak memory
// of a whole run.
//
//   ./skeleton_bench                                   all of them
//   ./skeleton_bench --benchmark_filter=PeakMemory     alone, for a clean peak RSS
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "skeleton/bit_volume.h"
#include "skeleton/collapseSkel3d.h"
#include "skeleton/topology_masks.h"
#include "tools/shapes.h"

namespace {

struct Voxel {
    int x, y, z;
};

// Random neighbourhoods: every inner voxel of a random volume of density 1/2.
void BM_IsSimpleRandom(benchmark::State& state) {
    const int n = 64;
    Volume<unsigned char> v(n, n, n);
    std::mt19937 rng(7);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) v[z][y][x] = (rng() & 1) ? 255 : 0;
    std::vector<Voxel> list;
    for (int z = 1; z < n - 1; ++z)
        for (int y = 1; y < n - 1; ++y)
            for (int x = 1; x < n - 1; ++x) list.push_back({x, y, z});
    collapseSkel3d s;
    std::size_t i = 0;
    long simple = 0;
    for (auto _ : state) {
        const Voxel& p = list[i];
        simple += s.isSimple(p.x, p.y, p.z, v);
        if (++i == list.size()) i = 0;
    }
    benchmark::DoNotOptimize(simple);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsSimpleRandom);

// Real boundary neighbourhoods: the object voxels with a background
// neighbour of a shape, in scan order, as init and hj3d test them.
void BM_IsSimpleBoundary(benchmark::State& state, const char* shape) {
    Volume<unsigned char> v;
    shapes::make(shape, 128, v);
    std::vector<Voxel> list;
    for (int z = 1; z < 127; ++z)
        for (int y = 1; y < 127; ++y)
            for (int x = 1; x < 127; ++x) {
                if (!v[z][y][x]) continue;
                bool touches = false;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) touches |= v[z + dz][y + dy][x + dx] == 0;
                if (touches) list.push_back({x, y, z});
            }
    collapseSkel3d s;
    std::size_t i = 0;
    long simple = 0;
    for (auto _ : state) {
        const Voxel& p = list[i];
        simple += s.isSimple(p.x, p.y, p.z, v);
        if (++i == list.size()) i = 0;
    }
    benchmark::DoNotOptimize(simple);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_IsSimpleBoundary, ball, "ball");
BENCHMARK_CAPTURE(BM_IsSimpleBoundary, blobs, "blobs");

// The tests of the thinning after a removal: every boundary voxel of a
// shape taken out in turn (and put back), its object neighbours tested for
// simplicity from one 5x5x5 gather; range(0) 1 drops first the neighbours
// whose six faces are object, as the thinning does. Items: removals.
void BM_NeighbourTests(benchmark::State& state, const char* shape) {
    Volume<unsigned char> v;
    shapes::make(shape, 128, v);
    fluxskel::BitVolume bits(128, 128, 128);
    std::vector<Voxel> list;
    for (int z = 0; z < 128; ++z)
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                if (v[z][y][x]) bits.set(x, y, z);
    for (int z = 1; z < 127; ++z)
        for (int y = 1; y < 127; ++y)
            for (int x = 1; x < 127; ++x) {
                const std::uint32_t m = bits.blockMask(x, y, z);
                if ((m & fluxskel::topo::kCentre) && (m & fluxskel::topo::kN26) != fluxskel::topo::kN26)
                    list.push_back({x, y, z});
            }
    const bool filter = state.range(0) != 0;
    std::size_t i = 0;
    long simple = 0;
    for (auto _ : state) {
        const Voxel& p = list[i];
        bits.clear(p.x, p.y, p.z);
        std::uint32_t around[5];
        bits.block5(p.x, p.y, p.z, 0, around);
        std::uint32_t candidates = bits.blockMask(p.x, p.y, p.z) & fluxskel::topo::kN26;
        if (filter) candidates &= ~fluxskel::BitVolume::enclosedIn5(around);
        for (int b = 0; b < 27; ++b)
            if ((candidates >> b) & 1u)
                simple += fluxskel::topo::simpleMask(fluxskel::BitVolume::maskIn5(around, b % 3 - 1, (b / 3) % 3 - 1, b / 9 - 1));
        bits.set(p.x, p.y, p.z);
        if (++i == list.size()) i = 0;
    }
    benchmark::DoNotOptimize(simple);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_NeighbourTests, ball, "ball")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_NeighbourTests, blobs, "blobs")->Arg(0)->Arg(1);

void BM_Init(benchmark::State& state, const char* shape) {
    Volume<unsigned char> v;
    shapes::make(shape, 128, v);
    for (auto _ : state) {
        collapseSkel3d s;
        s.init(v, 150, 0, nullptr, nullptr);
        benchmark::DoNotOptimize(s.max_dst);
    }
    state.SetItemsProcessed(state.iterations() * 128 * 128 * 128);
}
BENCHMARK_CAPTURE(BM_Init, ball, "ball")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Init, torus, "torus")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Init, blobs, "blobs")->Unit(benchmark::kMillisecond);

// hj3d alone (init untimed) on an n^3 shape; argument: 0 plain flux,
// 1 corrected flux.
void BM_Hj3d(benchmark::State& state, const char* shape, int n) {
    Volume<unsigned char> v;
    shapes::make(shape, n, v);
    const bool corrected = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto s = std::make_unique<collapseSkel3d>();
        s->init(v, 150, 0, nullptr, nullptr);
        state.ResumeTiming();
        s->hj3d(corrected, -5.0f);
        benchmark::DoNotOptimize(s->thin_img[n / 2][n / 2][n / 2]);
        state.PauseTiming();
        s.reset();  // the destructor is not part of the measurement
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n * n * n);
}
BENCHMARK_CAPTURE(BM_Hj3d, ball, "ball", 128)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hj3d, torus, "torus", 128)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hj3d, blobs, "blobs", 128)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// At 256^3 the working set no longer fits in the caches (one iteration each:
// a run takes seconds).
BENCHMARK_CAPTURE(BM_Hj3d, ball256, "ball", 256)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Hj3d, torus256, "torus", 256)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// init + hj3d on a 256^3 ball; reports the process's peak resident memory
// per voxel (meaningful when run alone, see the top of the file).
void BM_PeakMemory(benchmark::State& state) {
    const int n = 256;
    const bool corrected = state.range(0) != 0;
    for (auto _ : state) {
        Volume<unsigned char> v;
        shapes::make("ball", n, v);
        collapseSkel3d s;
        s.lean = state.range(1) != 0;  // only what the batch program writes by default
        s.init(v, 150, 0, nullptr, nullptr);
        s.hj3d(corrected, -5.0f);
        benchmark::DoNotOptimize(s.thin_img[n / 2][n / 2][n / 2]);
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double voxels = double(n) * n * n;
    state.counters["peak_rss_MiB"] = ru.ru_maxrss / 1024.0;
    state.counters["bytes_per_voxel"] = ru.ru_maxrss * 1024.0 / voxels;
    state.SetItemsProcessed(state.iterations() * static_cast<long>(voxels));
}
// One variant per process for a clean peak: --benchmark_filter='PeakMemory/corrected:0/lean:1'.
BENCHMARK(BM_PeakMemory)
    ->ArgNames({"corrected", "lean"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
