// fluxskel-stage-times MODEL [REPEATS]: times single stages on one model, for
// the comparison with other tools (bench/compare_peers.py). Prints one JSON
// line with the median seconds of each stage as its last line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "distance/distance.h"
#include "isosurface/CIsoSurface.h"
#include "volume/loadModel.h"

namespace {

template <class F>
double medianSeconds(int repeats, F stage) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        stage();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s MODEL [REPEATS]\n", argv[0]);
        return 1;
    }
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::string threshold = "-5", method = "0", program = "stage-times";
    char* loadArgs[] = {program.data(), threshold.data(), method.data(), argv[1], nullptr};
    fluxskel::LoadedModel model;
    if (const int status = fluxskel::loadModel(4, loadArgs, model)) return status;

    Volume<int> ft(model.width, model.height, model.depth);
    const double ftSeconds =
        medianSeconds(repeats, [&] { ft_3d(ft, model.volume, fluxskel::kObjectLevel); });
    const double surfaceSeconds = medianSeconds(repeats, [&] {
        CIsoSurface<unsigned char> surface;
        surface.GenerateSurface(model.flat.data(), static_cast<unsigned char>(fluxskel::kObjectLevel),
                                model.width - 1, model.height - 1, model.depth - 1, 1, 1, 1);
    });
    std::printf("{\"ft_3d\": %.6f, \"GenerateSurface\": %.6f}\n", ftSeconds, surfaceSeconds);
    return 0;
}
