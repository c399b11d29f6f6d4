// Throughput of the feature transform and the squared Euclidean distance
// transform on solid shapes, in voxels per second.
#include <benchmark/benchmark.h>

#include <string>

#include "distance/distance.h"
#include "distance/ft_3d_aniso.h"
#include "tools/shapes.h"

namespace {

// Shape names by benchmark argument.
const char* const kShapes[] = {"ball", "blobs"};

template <void (*Transform)(Volume<int>&, Volume<unsigned char>&, int)>
void runTransform(benchmark::State& state) {
    const std::string shape = kShapes[state.range(0)];
    const int n = int(state.range(1));
    Volume<unsigned char> v;
    if (!shapes::make(shape, n, v)) {
        state.SkipWithError("unknown shape");
        return;
    }
    Volume<int> out(n, n, n);
    for (auto _ : state) {
        Transform(out, v, 150);
        benchmark::ClobberMemory();
    }
    state.SetLabel(shape);
    state.SetItemsProcessed(state.iterations() * std::int64_t(n) * n * n);
}

void shapeArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shape", "n"});
    b->Args({0, 128})->Args({0, 256})->Args({1, 128})->Args({1, 256});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_ft_3d(benchmark::State& state) { runTransform<ft_3d>(state); }
void BM_edt_3d(benchmark::State& state) { runTransform<edt_3d>(state); }

// The anisotropic transform at spacing 1 1 3 (its double-precision envelope
// against the grid transform's integer one).
void anisoThick(Volume<int>& F, Volume<unsigned char>& V, int t) {
    fluxskel::ft_3d_aniso(F, V, t, fluxskel::GridSpacing{1, 1, 3});
}
void BM_ft_3d_aniso(benchmark::State& state) { runTransform<anisoThick>(state); }

BENCHMARK(BM_ft_3d)->Apply(shapeArgs);
BENCHMARK(BM_ft_3d_aniso)->Apply(shapeArgs);
BENCHMARK(BM_edt_3d)->Apply(shapeArgs);

}  // namespace

BENCHMARK_MAIN();
