// viewer_export_reference threshold method model out: the viewer's road
// without a window (load with border 2, init at level 150, hj3d), then the
// importance written with exportAVSField to `out`. The reference for the
// file that the viewer's 'e' key writes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "skeleton/collapseSkel3d.h"
#include "volume/Volume.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s threshold method model out.fld\n", argv[0]);
        return 2;
    }
    const float threshold = static_cast<float>(std::strtod(argv[1], nullptr));
    const bool corrected = std::strtol(argv[2], nullptr, 10) != 0;
    const char* path = argv[3];
    Volume<unsigned char> vol;
    int nseeds = 0;
    int* seedpos = nullptr;
    float* seedvec = nullptr;
    if (std::strstr(path, ".fld"))
        vol.readAVSField(path, 2);
    else if (std::strstr(path, ".vtk"))
        vol.readVTKField(path, 2);
    else if (std::strstr(path, ".dat"))
        vol.readBinaryField(path, 2, nseeds, seedpos, seedvec);
    if (vol.getDepth() == 0) return 2;

    static collapseSkel3d skel;
    skel.init(vol, 150, nseeds, seedpos, seedvec);
    skel.iter = 0;
    skel.curr_dst = 0;
    skel.hj3d(corrected, threshold);
    delete[] seedpos;
    delete[] seedvec;
    return skel.imp.exportAVSField(argv[4]) ? 0 : 1;
}
