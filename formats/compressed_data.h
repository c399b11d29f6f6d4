// The integrity of gzip and zlib data before a reader trusts them: every
// member decompressed to its end, its checksum and length compared, nothing
// kept. zlib checks a checksum only once it reaches the end of a member, and
// a reader that stops after the samples it wants never gets there: a stream
// cut inside its trailer, or with a wrong checksum, would load in silence.
#pragma once

#include <cstdio>
#include <string>

namespace fluxskel {

struct CompressedData {
    /// The decompressed bytes, up to the end of the data or to the fault.
    unsigned long long bytes = 0;
    /// The data end inside a member, before its checksum.
    bool cut = false;
    /// Empty, or why the data cannot be decompressed, as a predicate after
    /// "the gzip data": "are corrupt (invalid block type)", "fail their
    /// checksum".
    std::string fault;
};

/// Decompresses the gzip or zlib data from the current position of `f` to
/// the end of the file. Concatenated gzip members are one stream; bytes after
/// a member that do not begin another gzip member are ignored, as gzip does.
/// Leaves `f` at an unspecified position.
CompressedData scanCompressedData(std::FILE* f);

/// The refusal of data that must decompress to at least `needed` bytes, as
/// one phrase naming them by `kind` ("gzip", "zlib"); empty when they hold
/// them whole and checked.
std::string compressedDataProblem(const CompressedData& c, unsigned long long needed, const char* kind);

}  // namespace fluxskel
