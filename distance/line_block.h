// Gathering a block of neighbouring lines of a volume into contiguous scratch
// and scattering it back. Used by the separable transforms for their passes
// along y and z, whose lines are strided in memory: copying kBlock columns
// of each row at once reads and writes whole cache lines.
#pragma once

namespace fluxskel {
namespace lines {

/// Lines per block: 16 ints fill one 64-byte cache line of a row.
constexpr int kBlock = 16;

/// line[b*n + i] = rows[i][x0 + b] for b < nb, i < n.
inline void gather(int* const* rows, int x0, int nb, int n, int* line) {
    for (int i = 0; i < n; ++i) {
        const int* r = rows[i] + x0;
        for (int b = 0; b < nb; ++b) line[b * n + i] = r[b];
    }
}

/// rows[i][x0 + b] = line[b*n + i] for b < nb, i < n.
inline void scatter(int* const* rows, int x0, int nb, int n, const int* line) {
    for (int i = 0; i < n; ++i) {
        int* r = rows[i] + x0;
        for (int b = 0; b < nb; ++b) r[b] = line[b * n + i];
    }
}

}  // namespace lines
}  // namespace fluxskel
