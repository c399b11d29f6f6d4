// Fuzz target: a binary field file with its seed list, loaded with the
// driver's border into a byte volume; the seed arrays are read through and
// freed.
#include <memory>

#include "fuzz/fuzz_input.h"

void fuzzOne(const fuzzinput::Input& input) {
    const char* path = input.path;
    Volume<unsigned char> v;
    int nseeds = -1;
    int* rawPos = nullptr;
    float* rawVec = nullptr;
    v.readBinaryField(path, fuzzinput::kBorder, nseeds, rawPos, rawVec);
    const std::unique_ptr<int[]> pos(rawPos);
    const std::unique_ptr<float[]> vec(rawVec);
    fuzzinput::require(nseeds >= 0 && pos && vec);
    fuzzinput::checkLoaded(v, fuzzinput::kBorder);
    // Every entry of both arrays is there (AddressSanitizer reports a short
    // array) and only 0 and 255 are stored.
    volatile float sum = 0;
    for (long long i = 0; i < 3LL * nseeds; ++i) sum = sum + float(pos[i]) + vec[i];
    for (int z = 0; z < v.getDepth(); ++z)
        for (int y = 0; y < v.getHeight(); ++y)
            for (int x = 0; x < v.getWidth(); ++x) fuzzinput::require(v(x, y, z) == 0 || v(x, y, z) == 255);
}
