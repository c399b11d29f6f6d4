// Fuzz target: an AVS field file loaded with the driver's border, into a byte
// and a float volume.
#include "fuzz/fuzz_input.h"

void fuzzOne(const fuzzinput::Input& input) {
    const char* path = input.path;
    Volume<unsigned char> v;
    v.readAVSField(path, fuzzinput::kBorder);
    fuzzinput::checkLoaded(v, fuzzinput::kBorder);
    Volume<float> f;
    f.readAVSField(path, fuzzinput::kBorder);
    fuzzinput::checkLoaded(f, fuzzinput::kBorder);
}
