// Fuzz target: a text file read as a point cloud (readPoints) and as a
// triangle file (readRawPoints), each at a coarse and a fine resolution with
// the border of 2. Every returned point must lie inside the volume.
#include <vector>

#include "fuzz/fuzz_input.h"

namespace {

template <class T>
void checkPoints(Volume<T>& v, const std::vector<typename Volume<T>::point3>& pts) {
    if (pts.empty()) return;
    fuzzinput::require(v.getDepth() > 0);
    const float w = float(v.getWidth()), h = float(v.getHeight()), d = float(v.getDepth());
    for (const auto& p : pts)
        fuzzinput::require(p.x >= 0 && p.x < w && p.y >= 0 && p.y < h && p.z >= 0 && p.z < d);
}

}  // namespace

void fuzzOne(const fuzzinput::Input& input) {
    const char* path = input.path;
    for (const int resolution : {1, 24}) {
        float w = 0, h = 0, d = 0;
        try {
            Volume<unsigned char> v;
            const auto pts = v.readPoints(path, resolution, fuzzinput::kBorder, w, h, d);
            checkPoints(v, pts);
        } catch (const fluxskel::FatalError&) {
        }
        try {
            Volume<float> v;
            const auto pts = v.readRawPoints(path, resolution, fuzzinput::kBorder, w, h, d);
            checkPoints(v, pts);
        } catch (const fluxskel::FatalError&) {
        }
    }
}
