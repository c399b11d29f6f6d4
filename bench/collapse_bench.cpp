// The collapse scheme against the flux thinning on the same objects: a ball
// and blobs of 256^3 and a 2 x 2 x 32763 rod (the longest the coordinates
// allow), the kind of long thin object that made the collapse quadratic.
//
//   ./collapse_bench       times of both schemes; the ratio is the collapse's
//                          counter "per_thinning" (thinning time measured once)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "skeleton/collapseSkel3d.h"
#include "skeleton/collapse_run.h"
#include "tools/shapes.h"

namespace {

Volume<unsigned char> makeObject(const std::string& name) {
    Volume<unsigned char> v;
    if (name != "rod") {
        shapes::make(name, 256, v);
        return v;
    }
    const int length = 32763;
    v = Volume<unsigned char>(6, 6, length + 4);
    for (int z = 2; z < length + 2; ++z)
        for (int y = 2; y < 4; ++y)
            for (int x = 2; x < 4; ++x) v[z][y][x] = 255;
    return v;
}

// The statistics lines of the collapse go nowhere while it is timed.
class Silence {
public:
    Silence() : saved_(dup(STDOUT_FILENO)), sink_(std::fopen("/dev/null", "w")) {
        std::fflush(stdout);
        if (sink_) dup2(fileno(sink_), STDOUT_FILENO);
    }
    ~Silence() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        if (sink_) std::fclose(sink_);
    }

private:
    int saved_;
    std::FILE* sink_;
};

double thinningSeconds(Volume<unsigned char>& v, collapseSkel3d& s) {
    const auto t0 = std::chrono::steady_clock::now();
    s.init(v, 150, 0, nullptr, nullptr);
    s.hj3d(false, -5.0f);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// init and hj3d with the plain flux, as the road runs them.
void BM_FluxThinning(benchmark::State& state, const char* shape) {
    Volume<unsigned char> v = makeObject(shape);
    for (auto _ : state) {
        collapseSkel3d s;
        thinningSeconds(v, s);
        benchmark::DoNotOptimize(s.thin_img.slices.data());
    }
}

// The collapse with a step of 1 from the state it starts from (init with the
// velocity of hj3d); only runCollapse is timed.
void BM_Collapse(benchmark::State& state, const char* shape) {
    Volume<unsigned char> v = makeObject(shape);
    double thinning = 0.0;
    long long calls = 0;
    for (auto _ : state) {
        state.PauseTiming();
        collapseSkel3d s;
        thinning = thinningSeconds(v, s);
        Volume<float> vx, vy, vz;
        vx.slices.swap(s.vx.slices);
        vy.slices.swap(s.vy.slices);
        vz.slices.swap(s.vz.slices);
        s.init(v, 150, 0, nullptr, nullptr);
        s.vx.slices.swap(vx.slices);
        s.vy.slices.swap(vy.slices);
        s.vz.slices.swap(vz.slices);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        {
            Silence quiet;
            calls = fluxskel::runCollapse(s, 1.0f, 1LL << 40).calls;
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.counters["per_thinning"] = secs / thinning;
    }
    state.counters["calls"] = double(calls);
}

BENCHMARK_CAPTURE(BM_FluxThinning, ball256, "ball")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Collapse, ball256, "ball")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_FluxThinning, blobs256, "blobs")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Collapse, blobs256, "blobs")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_FluxThinning, rod32763, "rod")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Collapse, rod32763, "rod")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
