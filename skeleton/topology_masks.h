// Bit masks of the 3x3x3 block around a voxel, used by the topology tests.
//
// Bit b = (dx+1) + 3*(dy+1) + 9*(dz+1) for dx, dy, dz in {-1, 0, 1}; bit 13 is
// the centre. A set bit is a non-zero (object) voxel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "skeleton/simple18_table.h"
#include "volume/Volume.h"

namespace fluxskel {
namespace topo {

constexpr std::uint32_t bit(int dx, int dy, int dz) {
    return std::uint32_t(1) << ((dx + 1) + 3 * (dy + 1) + 9 * (dz + 1));
}

constexpr std::uint32_t maskWhere(int kind) {
    // kind: 0..2 dx = -1,0,1; 3..5 dy; 6..8 dz; 9 faces; 10 18-neighbourhood;
    // 11 26-neighbourhood; 12 whole block.
    std::uint32_t m = 0;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int nz = (dx != 0) + (dy != 0) + (dz != 0);
                bool in = false;
                if (kind < 3) in = dx == kind - 1;
                else if (kind < 6) in = dy == kind - 4;
                else if (kind < 9) in = dz == kind - 7;
                else if (kind == 9) in = nz == 1;
                else if (kind == 10) in = nz == 1 || nz == 2;
                else if (kind == 11) in = nz != 0;
                else in = true;
                if (in) m |= bit(dx, dy, dz);
            }
    return m;
}

constexpr std::uint32_t kX0 = maskWhere(0), kX2 = maskWhere(2);
constexpr std::uint32_t kY0 = maskWhere(3), kY2 = maskWhere(5);
constexpr std::uint32_t kZ0 = maskWhere(6), kZ2 = maskWhere(8);
constexpr std::uint32_t kFaces = maskWhere(9);
constexpr std::uint32_t kN18 = maskWhere(10);
constexpr std::uint32_t kN26 = maskWhere(11);
constexpr std::uint32_t kCorners = kN26 & ~kN18;
constexpr std::uint32_t kBlock = maskWhere(12);
constexpr std::uint32_t kCentre = bit(0, 0, 0);

/// m grown by one step along x, y and z separately (6-adjacency).
inline std::uint32_t dilate6(std::uint32_t m) {
    return m | ((m & ~kX2) << 1) | ((m & ~kX0) >> 1) | ((m & ~kY2) << 3) | ((m & ~kY0) >> 3) |
           ((m & ~kZ2) << 9) | ((m & ~kZ0) >> 9);
}

/// m grown by the 3x3x3 box (26-adjacency).
inline std::uint32_t dilate26(std::uint32_t m) {
    m |= ((m & ~kX2) << 1) | ((m & ~kX0) >> 1);
    m |= ((m & ~kY2) << 3) | ((m & ~kY0) >> 3);
    m |= ((m & ~kZ2) << 9) | ((m & ~kZ0) >> 9);
    return m;
}

/// Bits 0..2: whether r[0], r[1], r[2] are non-zero.
inline std::uint32_t rowBits(const unsigned char* r) {
    return std::uint32_t(r[0] != 0) | (std::uint32_t(r[1] != 0) << 1) | (std::uint32_t(r[2] != 0) << 2);
}

/// The 27-bit mask of the block around (x, y, z), centre included. Rows of a
/// slice are contiguous, so one row pointer per slice suffices.
inline std::uint32_t blockMask(int x, int y, int z, Volume<unsigned char>& vol) {
    const std::ptrdiff_t w = vol.slices[z].width;
    const unsigned char* a = vol.slices[z - 1].pixels[y - 1] + (x - 1);
    const unsigned char* b = vol.slices[z].pixels[y - 1] + (x - 1);
    const unsigned char* c = vol.slices[z + 1].pixels[y - 1] + (x - 1);
#if defined(__SSE2__)
    // Four bytes per row (the fourth is ignored) are inside the slice unless
    // the last row of the block is the slice's last row and x+2 == w.
    if (y + 2 < vol.slices[z].height || x + 2 < w) {
        auto load4 = [](const unsigned char* p) {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return v;
        };
        const __m128i zero = _mm_setzero_si128();
        const __m128i r0 = _mm_set_epi32(load4(b), load4(a + 2 * w), load4(a + w), load4(a));
        const __m128i r1 = _mm_set_epi32(load4(c), load4(b + 2 * w), load4(b + w), 0);
        const __m128i r2 = _mm_set_epi32(0, 0, load4(c + 2 * w), load4(c + w));
        // A set bit per zero byte; four bits per row, the low three used.
        const std::uint32_t z0 = ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(r0, zero)));
        const std::uint32_t z1 = ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(r1, zero)));
        const std::uint32_t z2 = ~static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(r2, zero)));
        auto pack4 = [](std::uint32_t m) {  // rows at bits 0, 4, 8, 12 -> 0, 3, 6, 9
            return (m & 0x7u) | ((m >> 1) & 0x38u) | ((m >> 2) & 0x1C0u) | ((m >> 3) & 0xE00u);
        };
        // Lanes: r0 rows 0..3, r1 rows 4..6 in lanes 1..3, r2 rows 7, 8.
        return pack4(z0) | ((pack4(z1) >> 3) << 12) | (pack4(z2) << 21);
    }
#endif
    return rowBits(a) | (rowBits(a + w) << 3) | (rowBits(a + 2 * w) << 6) |  //
           (rowBits(b) << 9) | (rowBits(b + w) << 12) | (rowBits(b + 2 * w) << 15) |
           (rowBits(c) << 18) | (rowBits(c + w) << 21) | (rowBits(c + 2 * w) << 24);
}

/// The 18-neighbourhood bits of a block mask packed into 18 bits (scan order).
inline std::uint32_t pack18(std::uint32_t m) {
    return ((m >> 1) & 0x1u) | ((m >> 2) & 0xEu) | ((m >> 3) & 0x10u) |         // dz = -1
           ((m >> 4) & 0x1E0u) | ((m >> 5) & 0x1E00u) |                        // dz = 0
           ((m >> 6) & 0x2000u) | ((m >> 7) & 0x1C000u) | ((m >> 8) & 0x20000u);  // dz = 1
}

/// isSimple on a block mask (the centre bit is ignored), inline for the loops
/// that test millions of blocks. A corner neighbour is 26-adjacent (within the block,
/// centre excluded) to exactly the 3 face and 3 edge neighbours that share
/// its octant, and these are pairwise 26-adjacent. So corners never join two
/// object components of the 18-neighbourhood: the object of the
/// 26-neighbourhood is one component exactly when the object of the
/// 18-neighbourhood is one component and no object corner is isolated, or
/// when the 18-neighbourhood holds no object and exactly one corner is
/// object. The background test involves only the 18-neighbourhood. Hence a
/// 2^18-bit table plus a corner check.
inline bool simpleMask(std::uint32_t m) {
    // Branch-free: the answer is close to a coin toss on boundary voxels.
    const std::uint32_t i = pack18(m);
    const std::uint32_t corners = m & kCorners;
    const std::uint32_t inTable = static_cast<std::uint32_t>(kSimple18[i >> 6] >> (i & 63)) & 1u;
    const std::uint32_t noLoneCorner = (corners & ~dilate26(m & kN18)) == 0;
    const std::uint32_t oneCorner = corners != 0 && (corners & (corners - 1)) == 0;
    return (i == 0) ? oneCorner : (inTable & noLoneCorner);
}
/// isEndPoint on a block mask: curve true counts every bit, curve false the
/// planes of plan9 (the centre bit must be clear for curve false).
bool endPointMask(std::uint32_t m, bool curve);

}  // namespace topo
}  // namespace fluxskel
