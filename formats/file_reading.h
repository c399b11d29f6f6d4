// What the volume readers of formats/Volume*.cpp share: an owned FILE handle,
// the size left in a file, and the reading of point triples. Internal to
// formats/; not part of the Volume interface.
#pragma once

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "process/message_sink.h"

namespace fluxskel {
namespace detail {

/// Closes a FILE* at the end of its scope (also when a fatal check throws).
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

/// The file opened with fopen's `mode`; null when it cannot be opened or
/// `path` is null.
inline FilePtr openFile(const char* path, const char* mode) {
    return FilePtr(path ? std::fopen(path, mode) : nullptr);
}

/// Bytes from the current position to the end of a regular file, or -1 when
/// the size cannot be known (a pipe, for instance).
inline long long bytesLeft(std::FILE* f) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const long pos = std::ftell(f);
    if (pos < 0) return -1;
    return static_cast<long long>(st.st_size) - pos;
}

/// Reads whitespace-separated triples "%f %f %f" and appends each complete
/// one. A triple that is not three numbers (or, with `finiteOnly`, not three
/// finite numbers) ends the reading with one line for standard output (process/message_sink.h).
template <class P>
void readTriples(std::FILE* f, std::vector<P>& points, const char* reader, bool finiteOnly) {
    for (;;) {
        float x, y, z;
        const int got = std::fscanf(f, "%f %f %f", &x, &y, &z);
        if (got == EOF) return;
        const bool ok = got == 3 &&
                        (!finiteOnly || (std::isfinite(x) && std::isfinite(y) && std::isfinite(z)));
        if (!ok) {
            reportOut("%s: point %d is not three %snumbers; reading stops.\n", reader,
                        static_cast<int>(points.size()) + 1, finiteOnly ? "finite " : "");
            return;
        }
        points.push_back(P{x, y, z});
    }
}

}  // namespace detail
}  // namespace fluxskel
