// The skeletonizer's init (feature transform, distances and marks, boundary
// queue) and the surface test's marching cubes on solid 256^3 shapes, at one
// and at six worker threads, as the batch program runs them: lean volumes on
// huge pages.
//
//   ./init_bench       wall times; compare the threads=1 and threads=6 rows
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "isosurface/CIsoSurface.h"
#include "process/hugepages.h"
#include "process/worker_threads.h"
#include "skeleton/collapseSkel3d.h"
#include "tools/shapes.h"

namespace {

const char* const kShapes[] = {"ball", "blobs"};
constexpr int kSide = 256;

// The benchmark's shape (argument 0) and worker threads (argument 1).
bool setUp(benchmark::State& state, Volume<unsigned char>& v) {
    const std::string shape = kShapes[state.range(0)];
    state.SetLabel(shape);
    fluxskel::setWorkerThreads(int(state.range(1)));
    if (shapes::make(shape, kSide, v)) return true;
    state.SkipWithError("unknown shape");
    return false;
}

void BM_Init(benchmark::State& state) {
    Volume<unsigned char> v;
    if (!setUp(state, v)) return;
    collapseSkel3d s;
    s.lean = true;
    for (auto _ : state) {
        s.init(v, 150, 0, nullptr, nullptr);
        benchmark::ClobberMemory();
    }
}

void BM_SurfaceTest(benchmark::State& state) {
    Volume<unsigned char> v;
    if (!setUp(state, v)) return;
    std::vector<unsigned char> flat;
    v.toVector(flat);
    for (auto _ : state) {
        CIsoSurface<unsigned char> surface;
        surface.GenerateSurface(flat.data(), 150, unsigned(v.getWidth() - 1), unsigned(v.getHeight() - 1),
                                unsigned(v.getDepth() - 1), 1.0f, 1.0f, 1.0f);
        benchmark::DoNotOptimize(surface.m_normals);
    }
}

void shapeThreads(benchmark::internal::Benchmark* b) {
    b->ArgNames({"shape", "threads"});
    for (int shape = 0; shape < 2; ++shape)
        for (int threads : {1, 6}) b->Args({shape, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK(BM_Init)->Apply(shapeThreads);
BENCHMARK(BM_SurfaceTest)->Apply(shapeThreads);

int main(int argc, char** argv) {
    // As the batch program: the skeletonizer's lean volumes on huge pages.
    fluxskel::preferHugePages(std::size_t(kSide) * kSide * kSide * 10);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
