// Fuzz target: a contour file (readPoints_nuage_cnt) read at a coarse and a
// fine resolution with the border of 2; contour points are joined by digital
// lines, so the list can grow far beyond the points in the file.
#include "fuzz/fuzz_input.h"

void fuzzOne(const fuzzinput::Input& input) {
    const char* path = input.path;
    for (const int resolution : {1, 24}) {
        try {
            Volume<unsigned char> v;
            const auto pts = v.readPoints_nuage_cnt(path, resolution, fuzzinput::kBorder);
            if (pts.empty()) continue;
            const float w = float(v.getWidth()), h = float(v.getHeight()), d = float(v.getDepth());
            for (const auto& p : pts)
                fuzzinput::require(p.x >= 0 && p.x < w && p.y >= 0 && p.y < h && p.z >= 0 && p.z < d);
        } catch (const fluxskel::FatalError&) {
        }
    }
}
