// fluxskel-stage-times MODEL [REPEATS]: times single stages on one model, for
// the comparison with other tools (bench/compare_peers.py). Prints one JSON
// line with the median seconds of each stage as its last line:
//   ft_3d, GenerateSurface  the two stages alone, on the loaded volume;
//   road0, road1            the whole run of the batch program without
//                           writing: load, surface test, init, hj3d with
//                           method 0 or 1 (threshold -5);
//   init, hj3d0, hj3d1      the parts of those roads.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "distance/distance.h"
#include "pipeline/pipeline.h"
#include "skeleton/collapseSkel3d.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double medianSeconds(int repeats, F stage) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = Clock::now();
        stage();
        times.push_back(seconds(t0, Clock::now()));
    }
    return median(times);
}

bool load(const char* path, bool corrected, fluxskel::pipeline::Model& model) {
    fluxskel::LoadOptions options;
    options.checks.corrected = corrected;
    std::string error;
    if (fluxskel::pipeline::load(path, options, model, error)) return true;
    std::fputs(error.c_str(), stderr);
    return false;
}

double stageSeconds(const fluxskel::pipeline::StageTimes& times, const std::string& key) {
    for (const auto& stage : times.stages())
        if (stage.key == key) return stage.seconds;
    return 0;
}

struct RoadTimes {
    double total, init, hj3d;
};

// Load, surface test, init, hj3d: the batch program's road without output.
RoadTimes road(const char* path, bool corrected) {
    namespace pipeline = fluxskel::pipeline;
    const auto t0 = Clock::now();
    pipeline::Model model;
    if (!load(path, corrected, model)) std::exit(2);
    pipeline::surfaceIsValid(model);
    collapseSkel3d skel;
    pipeline::StageTimes times;
    pipeline::RunOptions options;
    options.threshold = -5;
    options.corrected = corrected;
    pipeline::run(model, options, skel, times);
    const auto t1 = Clock::now();
    return {seconds(t0, t1), stageSeconds(times, "init"), stageSeconds(times, "flux_and_thinning")};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODEL [REPEATS]\n", argv[0]);
        return 1;
    }
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    double ftSeconds, surfaceSeconds;
    {
        fluxskel::pipeline::Model model;
        if (!load(argv[1], false, model)) return 2;
        const fluxskel::LoadedModel& m = model.input;
        Volume<int> ft(m.width, m.height, m.depth);
        ftSeconds = medianSeconds(repeats, [&] { ft_3d(ft, model.input.volume, fluxskel::kObjectLevel); });
        surfaceSeconds = medianSeconds(repeats, [&] { fluxskel::pipeline::surfaceIsValid(model); });
    }
    std::vector<double> road0, road1, init, hj0, hj1;
    for (int i = 0; i < repeats; ++i) {
        const RoadTimes a = road(argv[1], false);
        const RoadTimes b = road(argv[1], true);
        road0.push_back(a.total);
        road1.push_back(b.total);
        init.push_back(a.init);
        init.push_back(b.init);
        hj0.push_back(a.hj3d);
        hj1.push_back(b.hj3d);
    }
    std::printf(
        "{\"ft_3d\": %.6f, \"GenerateSurface\": %.6f, \"road0\": %.6f, \"road1\": %.6f, "
        "\"init\": %.6f, \"hj3d0\": %.6f, \"hj3d1\": %.6f}\n",
        ftSeconds, surfaceSeconds, median(road0), median(road1), median(init), median(hj0), median(hj1));
    return 0;
}
