// The object of a byte volume as rows of bits, for the topology counts.
//
// Row (y, z) is `words` 64-bit words; voxel x is bit x % 64 of word x / 64,
// and the bits past the width are 0. The object is the set of voxels with a
// value above `level`. Packed once, the object takes an eighth of the bytes'
// memory traffic, and the counts work on 64 voxels at a time and skip the
// empty rows (a skeleton is usually a few rows of a big volume). Large
// tables lie on 2 MiB pages (topology/large_table.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "volume/Volume.h"
#include "topology/large_table.h"

namespace fluxskel {

struct ObjectRows {
    int w = 0, h = 0, d = 0;
    int words = 0;                            ///< words per row, (w + 63) / 64
    LargeTable<std::uint64_t> bits;           ///< row y + h*z at words * (y + h*z)
    LargeTable<std::uint32_t> runs;           ///< runs of object voxels along x, per row
    long long voxels = 0;                     ///< object voxels
    long long totalRuns = 0;                  ///< sum of runs[]
    TableMemory memory = TableMemory::OwnPages;  ///< of these and the counts' tables

    std::size_t rowCount() const { return std::size_t(h) * std::size_t(d); }
    std::size_t rowIndex(int y, int z) const { return std::size_t(y) + std::size_t(h) * std::size_t(z); }
    const std::uint64_t* row(std::size_t r) const { return bits.get() + r * std::size_t(words); }
    std::uint64_t* row(std::size_t r) { return bits.get() + r * std::size_t(words); }
};

/// Rows of w x h x d bits whose run counts are all 0 and whose bits are not
/// set yet: a row's words must be written before its count is made non-zero
/// (the counts read only the rows with runs). The rows of a sparse set cost
/// no clearing of the whole table.
ObjectRows unwrittenObjectRows(int w, int h, int d, TableMemory memory);

/// The object of vol (value > level) packed into bit rows, with the run
/// counts and the voxel count. The worker threads share the slices out.
/// `memory` is where the tables come from (topology/large_table.h), those of
/// the counts on these rows too.
ObjectRows objectRows(const Volume<unsigned char>& vol, int level, TableMemory memory = TableMemory::OwnPages);

/// The set bits of v. Without the processor's popcnt instruction in the
/// build's baseline the compiler calls a library function, which took a
/// fifth of a pass over a sparse volume; the inline sum of bit fields takes
/// a dozen operations.
inline int bitCount(std::uint64_t v) {
#if defined(__POPCNT__)
    return __builtin_popcountll(v);
#else
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((v * 0x0101010101010101ull) >> 56);
#endif
}

/// The number of runs (maximal groups of consecutive set bits) of a row of
/// `words` words.
inline std::uint32_t rowRuns(const std::uint64_t* row, int words) {
    std::uint32_t n = 0;
    std::uint64_t carry = 0;
    for (int i = 0; i < words; ++i) {
        const std::uint64_t r = row[i];
        if (r == 0) {
            carry = 0;
            continue;
        }
        n += static_cast<std::uint32_t>(bitCount(r & ~((r << 1) | carry)));
        carry = r >> 63;
    }
    return n;
}

}  // namespace fluxskel
