// viewer_export_reference threshold method model out: the viewer's road
// without a window (the loading stage, init at level 150, hj3d), then the
// importance written with exportAVSField to `out`. The reference for the
// file that the viewer's 'e' key writes.
#include <cstdio>

#include "skeleton/collapseSkel3d.h"
#include "volume/loadModel.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s threshold method model out.fld\n", argv[0]);
        return 2;
    }
    char* args[] = {argv[0], argv[1], argv[2], argv[3], nullptr};
    fluxskel::LoadedModel m;
    if (const int status = fluxskel::loadModel(4, args, m)) return status;

    static collapseSkel3d skel;
    skel.init(m.volume, fluxskel::kObjectLevel, m.nseeds, m.seedpos.get(), m.seedvec.get());
    skel.iter = 0;
    skel.curr_dst = 0;
    skel.hj3d(m.corrected, m.threshold);
    return skel.imp.exportAVSField(argv[4]) ? 0 : 1;
}
