// viewer_export_reference threshold method model out: the viewer's road
// without a window (the library load and the flux-ordered thinning), then
// the importance written with exportAVSField to `out`. The reference for the
// file that the viewer's 'e' key writes.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pipeline/pipeline.h"
#include "skeleton/collapseSkel3d.h"

int main(int argc, char** argv) {
    namespace pipeline = fluxskel::pipeline;
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s threshold method model out.fld\n", argv[0]);
        return 2;
    }
    pipeline::RunOptions options;
    options.threshold = static_cast<float>(std::strtod(argv[1], nullptr));
    options.corrected = std::strtol(argv[2], nullptr, 10) != 0;
    fluxskel::LoadOptions load;
    load.checks.corrected = options.corrected;
    pipeline::Model model;
    std::string error;
    if (!pipeline::load(argv[3], load, model, error)) {
        std::fputs(error.c_str(), stderr);
        return 2;
    }

    static collapseSkel3d skel;
    pipeline::StageTimes times;
    pipeline::run(model, options, skel, times);
    return skel.imp.exportAVSField(argv[4]) ? 0 : 1;
}
