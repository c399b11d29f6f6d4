// viewer_export_reference threshold method model out: the viewer's road
// without a window (the loading stage and the flux-ordered thinning), then
// the importance written with exportAVSField to `out`. The reference for the
// file that the viewer's 'e' key writes.
#include <cstdio>

#include "pipeline/pipeline.h"
#include "skeleton/collapseSkel3d.h"

int main(int argc, char** argv) {
    namespace pipeline = fluxskel::pipeline;
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s threshold method model out.fld\n", argv[0]);
        return 2;
    }
    char* args[] = {argv[0], argv[1], argv[2], argv[3], nullptr};
    pipeline::Model model;
    if (const int status = pipeline::load(4, args, model)) return status;

    static collapseSkel3d skel;
    pipeline::StageTimes times;
    pipeline::run(model, pipeline::RunOptions::of(model), skel, times);
    return skel.imp.exportAVSField(argv[4]) ? 0 : 1;
}
