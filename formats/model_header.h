// What a model file's header announces, read before any reader allocates.
//
// The loading stage uses it to refuse early and with one clear line what the
// readers would otherwise take up to a fatal stop deep inside an allocation,
// or read wrongly: the memory a run would need, dimensions that do not fit
// 32 bits (which the readers' int sizes would cut), and samples of a type the reader does not read (an AVS
// field whose data are not bytes, a VTK file whose scalars are not bytes).
// A header the peek cannot parse is left to the reader, which reports it as
// it always does.
#pragma once

#include <string>

#include "pipeline/loadModel.h"

namespace fluxskel {

struct ModelHeader {
    /// The grid as the header gives it, without the reader's border: x
    /// (samples per row), y (rows), z (slices). 64-bit, as stored.
    long long width = 0, height = 0, depth = 0;
    /// The sample type word of the header ("byte", "float", "unsigned_char",
    /// ...); empty when the format has no such word.
    std::string sampleType;
    /// False when the reader would not read the samples as what they are:
    /// it would give a zeroed volume (AVS) or the bytes of wider samples (VTK).
    bool samplesAreBytes = true;
};

/// Reads the header of `path` as `format`. Returns false when the header
/// cannot be parsed that far (the reader then reports the file); true with
/// `h` filled otherwise. Touches nothing but the first bytes of the file.
bool peekModelHeader(const char* path, ModelFormat format, ModelHeader& h);

}  // namespace fluxskel
