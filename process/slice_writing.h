// The data of a volume file, slice after slice, into an AtomicFile.
#pragma once

#include <cstddef>
#include <functional>

#include "process/atomic_file.h"

namespace fluxskel {

/// Fills slice z's bytes into `slice` (sliceBytes of them). Called from
/// several threads at once when writeSlices has more than one.
using SliceFormatter = std::function<void(int z, unsigned char* slice)>;

/// Writes `slices` slices of `sliceBytes` bytes each after what `file`
/// holds, through AtomicFile::writeData (blocks of zeros left as holes).
/// With threads > 1 and a temporary file, that many threads format and
/// write the slices at once, each at its place in the file, so the file
/// holds the same bytes; otherwise one thread takes them in order. False
/// when a write failed, errno telling why (the first failure's).
bool writeSlices(AtomicFile& file, int slices, std::size_t sliceBytes, int threads, const SliceFormatter& format);

}  // namespace fluxskel
