// Fuzz target: an NRRD label volume read by readLabelNRRD: either a refusal
// with a reason and an empty volume, or a volume of the header's size.
#include "fuzz/fuzz_input.h"
#include "formats/label_volume.h"

void fuzzOne(const fuzzinput::Input& input) {
    fluxskel::LabelVolume v;
    std::string error;
    if (!fluxskel::readLabelNRRD(input.path, v, error)) {
        fuzzinput::require(!error.empty() && v.labels.empty());
        return;
    }
    fuzzinput::require(v.w > 0 && v.h > 0 && v.d > 0 && v.labels.size() == std::size_t(v.w) * v.h * v.d);
}
