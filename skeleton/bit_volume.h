// A volume of one bit per voxel, x fastest, for the thinning's working state.
//
// At an eighth of a byte volume's size the object of a 256^3 model fits in the
// processor's caches, which matters for the thinning's spatially random order
// of visits. Every row has a margin of 8 bits on the left and enough bytes on
// the right for an unaligned 8-byte read at any voxel, and the volume has two
// empty rows and slices on every side, so the 3x3x3 block of any voxel of the
// grid can be read without bounds checks.
//
// A BitVolume may hold several planes (several bits per voxel); the rows of
// the planes at one (y, z) lie next to each other, so that the planes of a
// neighbourhood share cache lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "skeleton/topology_masks.h"

namespace fluxskel {

class BitVolume {
public:
    BitVolume(int w, int h, int d, int planes = 1)
        : planeBytes_(static_cast<std::size_t>((w + 8 + 7) / 8 + 8)),
          rowBytes_(planeBytes_ * static_cast<std::size_t>(planes)),
          sliceBytes_(rowBytes_ * static_cast<std::size_t>(h + 4)),
          bytes_(sliceBytes_ * static_cast<std::size_t>(d + 4), 0) {}

    bool get(int x, int y, int z, int plane = 0) const {
        return (row(y, z, plane)[(x + 8) >> 3] >> ((x + 8) & 7)) & 1;
    }
    void set(int x, int y, int z, int plane = 0) {
        rowMut(y, z, plane)[(x + 8) >> 3] |= static_cast<std::uint8_t>(1u << ((x + 8) & 7));
    }
    void clear(int x, int y, int z, int plane = 0) {
        rowMut(y, z, plane)[(x + 8) >> 3] &= static_cast<std::uint8_t>(~(1u << ((x + 8) & 7)));
    }

    /// The 27-bit block mask of a plane around (x, y, z), bit
    /// (dx+1) + 3*(dy+1) + 9*(dz+1).
    std::uint32_t blockMask(int x, int y, int z, int plane = 0) const {
        const std::size_t byte = static_cast<std::size_t>((x + 7) >> 3);
        const unsigned shift = static_cast<unsigned>((x + 7) & 7);
        std::uint32_t m = 0;
        const std::uint8_t* p = row(y - 1, z - 1, plane) + byte;
        for (int k = 0; k < 9; k += 3, p += sliceBytes_) {
            m |= ((load(p) >> shift) & 7u) << (3 * k);
            m |= ((load(p + rowBytes_) >> shift) & 7u) << (3 * k + 3);
            m |= ((load(p + 2 * rowBytes_) >> shift) & 7u) << (3 * k + 6);
        }
        return m;
    }

    /// The 5 x 5 x 5 block of a plane around (x, y, z): slice[s] holds the
    /// slice z-2+s with bit (dx+2) + 5*(dy+2) for voxel (x+dx, y+dy).
    void block5(int x, int y, int z, int plane, std::uint32_t slice[5]) const {
        const std::size_t byte = static_cast<std::size_t>((x + 6) >> 3);
        const unsigned shift = static_cast<unsigned>((x + 6) & 7);
        const std::uint8_t* p = row(y - 2, z - 2, plane) + byte;
        for (int s = 0; s < 5; ++s, p += sliceBytes_) {
            const std::uint8_t* r = p;
            std::uint32_t v = 0;
            for (int t = 0; t < 5; ++t, r += rowBytes_) v |= ((load(r) >> shift) & 31u) << (5 * t);
            slice[s] = v;
        }
    }

    /// The 27-bit block mask of the voxel at offset (dx, dy, dz) from the
    /// centre of a block5() gather, |dx|, |dy|, |dz| <= 1.
    static std::uint32_t maskIn5(const std::uint32_t slice[5], int dx, int dy, int dz) {
        std::uint32_t m = 0;
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t v = slice[dz + 1 + e] >> (5 * (dy + 1) + (dx + 1));
            m |= ((v & 7u) | ((v >> 2) & 0x38u) | ((v >> 4) & 0x1C0u)) << (9 * e);
        }
        return m;
    }

    /// The 27-bit block mask (as blockMask) of the voxels of the centre's
    /// 3 x 3 x 3 block whose six face neighbours are all set in a block5()
    /// gather; whether the voxels themselves are set is not looked at.
    static std::uint32_t enclosedIn5(const std::uint32_t slice[5]) {
        std::uint32_t m = 0;
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t s = slice[e + 1];
            // Only the inner 3 x 3 of the slice is read, so the shifts wrap no row into another.
            const std::uint32_t v = (slice[e] & slice[e + 2] & (s >> 1) & (s << 1) & (s >> 5) & (s << 5)) >> 6;
            m |= ((v & 7u) | ((v >> 2) & 0x38u) | ((v >> 4) & 0x1C0u)) << (9 * e);
        }
        return m;
    }

    /// Address of the byte that holds (x, y, z), for prefetching.
    const std::uint8_t* address(int x, int y, int z, int plane = 0) const {
        return row(y, z, plane) + ((x + 8) >> 3);
    }

private:
    static std::uint32_t load(const std::uint8_t* p) {
        std::uint32_t v;  // the 3 bits start at most 7 bits in: 16 bits would do
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    std::size_t offset(int y, int z, int plane) const {
        return static_cast<std::size_t>(z + 2) * sliceBytes_ + static_cast<std::size_t>(y + 2) * rowBytes_ +
               static_cast<std::size_t>(plane) * planeBytes_;
    }
    const std::uint8_t* row(int y, int z, int plane) const { return bytes_.data() + offset(y, z, plane); }
    std::uint8_t* rowMut(int y, int z, int plane) { return bytes_.data() + offset(y, z, plane); }

    std::size_t planeBytes_, rowBytes_, sliceBytes_;
    std::vector<std::uint8_t> bytes_;
};

}  // namespace fluxskel
