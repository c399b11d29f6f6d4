// Bit masks of the 3x3x3 block around a voxel, used by the topology tests.
//
// Bit b = (dx+1) + 3*(dy+1) + 9*(dz+1) for dx, dy, dz in {-1, 0, 1}; bit 13 is
// the centre. A set bit is a non-zero (object) voxel.
#pragma once

#include <cstdint>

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

/// The 27-bit mask of the block around (x, y, z), centre included.
inline std::uint32_t blockMask(int x, int y, int z, Volume<unsigned char>& vol) {
    std::uint32_t m = 0;
    int b = 0;
    for (int dz = -1; dz <= 1; ++dz) {
        unsigned char* const* rows = vol.slices[z + dz].pixels;
        for (int dy = -1; dy <= 1; ++dy, b += 3) {
            const unsigned char* r = rows[y + dy] + (x - 1);
            m |= (std::uint32_t(r[0] != 0) | (std::uint32_t(r[1] != 0) << 1) |
                  (std::uint32_t(r[2] != 0) << 2))
                 << b;
        }
    }
    return m;
}

/// isSimple on a block mask (the centre bit is ignored).
bool simpleMask(std::uint32_t m);
/// isEndPoint on a block mask: curve true counts every bit, curve false the
/// planes of plan9 (the centre bit must be clear for curve false).
bool endPointMask(std::uint32_t m, bool curve);

}  // namespace topo
}  // namespace fluxskel
