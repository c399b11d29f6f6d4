// Gathering a block of neighbouring lines of a volume into contiguous scratch
// and scattering it back. Used by the separable transforms for their passes
// along y and z, whose lines are strided in memory: copying kBlock columns
// of each row at once reads and writes whole cache lines.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fluxskel {
namespace lines {

/// Lines per block: 16 ints fill one 64-byte cache line of a row.
constexpr int kBlock = 16;

#if defined(__SSE2__)
/// Transposes the 4 x 4 ints a..d (rows) in place.
inline void transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), ab1 = _mm_unpackhi_epi32(a, b);
    const __m128i cd0 = _mm_unpacklo_epi32(c, d), cd1 = _mm_unpackhi_epi32(c, d);
    a = _mm_unpacklo_epi64(ab0, cd0);
    b = _mm_unpackhi_epi64(ab0, cd0);
    c = _mm_unpacklo_epi64(ab1, cd1);
    d = _mm_unpackhi_epi64(ab1, cd1);
}
#endif

/// line[b*n + i] = rows[i][x0 + b] for b < nb, i < n.
inline void gather(int* const* rows, int x0, int nb, int n, int* line) {
    int i = 0;
#if defined(__SSE2__)
    if (nb == kBlock) {
        for (; i + 4 <= n; i += 4) {
            for (int b = 0; b < kBlock; b += 4) {
                __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i] + x0 + b));
                __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i + 1] + x0 + b));
                __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i + 2] + x0 + b));
                __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[i + 3] + x0 + b));
                transpose4(r0, r1, r2, r3);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + (b + 0) * n + i), r0);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + (b + 1) * n + i), r1);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + (b + 2) * n + i), r2);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + (b + 3) * n + i), r3);
            }
        }
    }
#endif
    for (; i < n; ++i) {
        const int* r = rows[i] + x0;
        for (int b = 0; b < nb; ++b) line[b * n + i] = r[b];
    }
}

/// rows[i][x0 + b] = line[b*n + i] for b < nb, i < n.
inline void scatter(int* const* rows, int x0, int nb, int n, const int* line) {
    int i = 0;
#if defined(__SSE2__)
    if (nb == kBlock) {
        for (; i + 4 <= n; i += 4) {
            for (int b = 0; b < kBlock; b += 4) {
                __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + (b + 0) * n + i));
                __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + (b + 1) * n + i));
                __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + (b + 2) * n + i));
                __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + (b + 3) * n + i));
                transpose4(c0, c1, c2, c3);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[i] + x0 + b), c0);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[i + 1] + x0 + b), c1);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[i + 2] + x0 + b), c2);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(rows[i + 3] + x0 + b), c3);
            }
        }
    }
#endif
    for (; i < n; ++i) {
        int* r = rows[i] + x0;
        for (int b = 0; b < nb; ++b) r[b] = line[b * n + i];
    }
}

}  // namespace lines
}  // namespace fluxskel
