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

    /// Sets the bits of row (y, z) of a plane where values[x] != 0, for
    /// 0 <= x < n (n at most the width); returns how many values are not 0.
    std::size_t setRow(int y, int z, int plane, const std::uint8_t* values, int n) {
        std::uint8_t* out = rowMut(y, z, plane) + 1;  // voxels 0 .. 7
        std::size_t count = 0;
        int x = 0;
        for (; x + 8 <= n; x += 8) {
            std::uint64_t v;
            std::memcpy(&v, values + x, sizeof v);
            const std::uint8_t bits = nonZeroBytes(v);
            out[x >> 3] |= bits;
            count += static_cast<std::size_t>(__builtin_popcount(bits));
        }
        for (; x < n; ++x)
            if (values[x] != 0) set(x, y, z, plane), ++count;
        return count;
    }

    /// Bit j: voxel (x0 + j, y, z) of a plane, for x0 a multiple of 8 inside
    /// the grid (bits past the width are clear).
    std::uint64_t bits64(int x0, int y, int z, int plane = 0) const {
        std::uint64_t v;
        std::memcpy(&v, row(y, z, plane) + (x0 >> 3) + 1, sizeof v);
        return v;
    }

    /// Bit j: the whole 3x3x3 block of voxel (x0 + j, y, z) is set in a
    /// plane, for x0 as in bits64().
    std::uint64_t filledBlocks(int x0, int y, int z, int plane = 0) const {
        std::uint64_t filled = ~std::uint64_t(0);
        const std::size_t byte = static_cast<std::size_t>(x0 >> 3);
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy) {
                const std::uint8_t* p = row(y + dy, z + dz, plane) + byte;  // voxels x0 - 8 .. x0 - 1
                std::uint64_t v;
                std::memcpy(&v, p + 1, sizeof v);
                const std::uint64_t left = (v << 1) | (p[0] >> 7);                     // bit j: x0 + j - 1
                const std::uint64_t right = (v >> 1) | (std::uint64_t(p[9] & 1u) << 63);  // bit j: x0 + j + 1
                filled &= v & left & right;
            }
        return filled;
    }

    /// Address of the byte that holds (x, y, z), for prefetching.
    const std::uint8_t* address(int x, int y, int z, int plane = 0) const {
        return row(y, z, plane) + ((x + 8) >> 3);
    }

private:
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the words of a row are read little-endian");

    // Bit j: byte j of v is not 0. Bit 7 of each byte of `high` is set where
    // the byte is not 0 (no sum carries into the next byte), and the
    // multiplication moves bit 8j to bit 56 + j, no two products overlapping.
    static std::uint8_t nonZeroBytes(std::uint64_t v) {
        const std::uint64_t low7 = 0x7f7f7f7f7f7f7f7fULL;
        const std::uint64_t high = (((v & low7) + low7) | v) & ~low7;
        return static_cast<std::uint8_t>(((high >> 7) * 0x0102040810204080ULL) >> 56);
    }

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
