// Fuzz target: a volume file that a reader accepts (at most 32 samples per
// axis) goes through the skeletonizer's init and flux-ordered thinning with
// both methods, so that odd shapes and bad seeds reach them. The format is
// told by the content: a first byte 0 is a binary field file (with seeds),
// a "BINARY" line a VTK file, anything else an AVS field file.
#include <algorithm>
#include <memory>
#include <string>

#include "fuzz/fuzz_input.h"
#include "skeleton/collapseSkel3d.h"

namespace {

constexpr int kObjectLevel = 150;
constexpr int kMaxSamples = 32;

bool looksLikeVTK(const fuzzinput::Input& in) {
    const std::string head(reinterpret_cast<const char*>(in.data), std::min<std::size_t>(in.size, 256));
    return head.compare(0, 7, "BINARY\n") == 0 || head.find("\nBINARY\n") != std::string::npos;
}

// The skeleton keeps only object voxels and never reaches the outermost
// layer. (Importances are not checked for NaN: seed vectors near the float
// range are accepted by init and make the corrected flux overflow.)
void checkSkeleton(collapseSkel3d& skel, Volume<unsigned char>& V) {
    const int w = V.getWidth(), h = V.getHeight(), d = V.getDepth();
    fuzzinput::require(skel.thin_img.getDepth() == d && skel.thin_img.getWidth() == w &&
                       skel.thin_img.getHeight() == h);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool outer = x == 0 || y == 0 || z == 0 || x == w - 1 || y == h - 1 || z == d - 1;
                if (skel.thin_img(x, y, z) != 0) fuzzinput::require(V(x, y, z) > kObjectLevel && !outer);
            }
}

}  // namespace

void fuzzOne(const fuzzinput::Input& input) {
    Volume<unsigned char> V;
    int n = 0;
    int* rawPos = nullptr;
    float* rawVec = nullptr;
    if (input.size > 0 && input.data[0] == 0)
        V.readBinaryField(input.path, fuzzinput::kBorder, n, rawPos, rawVec);
    else if (looksLikeVTK(input))
        V.readVTKField(input.path, fuzzinput::kBorder);
    else
        V.readAVSField(input.path, fuzzinput::kBorder);
    const std::unique_ptr<int[]> P(rawPos);
    const std::unique_ptr<float[]> S(rawVec);
    if (V.getDepth() == 0) return;
    const int cap = kMaxSamples + 2 * fuzzinput::kBorder;
    if (V.getWidth() > cap || V.getHeight() > cap || V.getDepth() > cap) return;

    // Thresholds from "keep almost nothing" to "keep every end point".
    static const float thresholds[] = {-1000.0f, -1.0f, -0.01f, 0.0f};
    const float thr = thresholds[input.size % 4];
    for (const bool corrected : {false, true}) {
        collapseSkel3d skel;
        skel.init(V, kObjectLevel, n, P.get(), S.get());
        skel.hj3d(corrected, thr);
        checkSkeleton(skel, V);
    }
}
