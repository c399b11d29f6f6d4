// End points and junctions of a skeleton, on the skeleton packed into bit
// rows: only the rows that hold voxels are visited, and the junctions are
// counted on bit rows too (a skeleton is a few thousand voxels of a volume
// of millions; the byte scans of the volume were most of the time).
#include "skeleton/branch_points.h"

#include <cstdint>
#include <vector>

#include "graph/skeleton_voxels.h"
#include "skeleton/topology_masks.h"
#include "topology/object_components.h"
#include "process/fatal.h"
#include "process/worker_threads.h"

namespace fluxskel {
namespace {

// Bits x-1, x, x+1 of a row (0 < x < w - 1).
std::uint32_t threeBits(const std::uint64_t* row, int x) {
    const int b = x - 1, word = b >> 6, shift = b & 63;
    std::uint64_t v = row[word] >> shift;
    if (shift > 61) v |= row[word + 1] << (64 - shift);
    return static_cast<std::uint32_t>(v & 7u);
}

// Whether an object voxel lies on the outermost layer of the volume; the
// slices over the worker threads, as the run counts of every row are read.
bool touchesOuterLayer(const ObjectRows& rows) {
    const int w = rows.w, h = rows.h, d = rows.d;
    const int last = (w - 1) >> 6;
    const std::uint64_t lastBit = std::uint64_t(1) << ((w - 1) & 63);
    bool touches = false;
    const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(static) reduction(|| : touches) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const std::size_t r = rows.rowIndex(y, z);
            if (rows.runs[r] == 0) continue;
            const bool outer = y == 0 || z == 0 || y == h - 1 || z == d - 1;
            const std::uint64_t* row = rows.row(r);
            touches = touches || outer || (row[0] & 1u) || (row[last] & lastBit);
        }
    return touches;
}

// The counts of slice z and its junction bits (0 < z < d - 1): the junction
// rows of the slice's non-empty rows are written, with their run counts.
// Returns the slice's junction runs.
long long countSlice(const ObjectRows& rows, int z, BranchPoints& p, ObjectRows& junction) {
    long long junctionRuns = 0;
    for (int y = 1; y + 1 < rows.h; ++y) {
        const std::size_t r = rows.rowIndex(y, z);
        if (rows.runs[r] == 0) continue;
        const std::uint64_t* block[9];
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy) block[(dy + 1) + 3 * (dz + 1)] = rows.row(rows.rowIndex(y + dy, z + dz));
        std::uint64_t* flags = junction.row(r);
        const std::uint64_t* row = rows.row(r);
        for (int i = 0; i < rows.words; ++i) {
            flags[i] = 0;
            for (std::uint64_t bits = row[i]; bits; bits &= bits - 1) {
                const int x = 64 * i + __builtin_ctzll(bits);
                std::uint32_t m = 0;
                for (int q = 0; q < 9; ++q) m |= threeBits(block[q], x) << (3 * q);
                const int neighbours = bitCount(m & topo::kN26);
                const bool simple = topo::simpleMask(m);
                p.ends += neighbours == 1;
                p.simple += simple;
                p.simpleNotEnds += simple && neighbours != 1;
                p.sheets += neighbours >= 2 && backgroundSides(m) >= 2;
                if (neighbours >= 3) flags[i] |= std::uint64_t(1) << (x & 63);
            }
        }
        junction.runs[r] = rowRuns(flags, junction.words);
        junctionRuns += junction.runs[r];
    }
    return junctionRuns;
}

}  // namespace

BranchPoints countBranchPoints(Volume<unsigned char>& marks) {
    if (marks.getDepth() == 0) return BranchPoints{};
    return countBranchPoints(objectRows(marks, 0));
}

BranchPoints countBranchPoints(const ObjectRows& rows) {
    FLUXSKEL_CHECK(!touchesOuterLayer(rows), "branch_points", "countBranchPoints",
                   "no object voxel on the outermost layer");
    BranchPoints p;
    p.voxels = rows.voxels;
    if (rows.voxels == 0) return p;
    // The slices are counted over the worker threads (the counts are sums,
    // the same in any order), each writing the junction bits of its rows.
    const int d = rows.d;
    ObjectRows junction = unwrittenObjectRows(rows.w, rows.h, d, rows.memory);
    std::vector<BranchPoints> perSlice(static_cast<std::size_t>(d));
    long long junctionRuns = 0;
    const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) reduction(+ : junctionRuns) if (threads > 1)
    for (int z = 1; z < d - 1; ++z) junctionRuns += countSlice(rows, z, perSlice[std::size_t(z)], junction);
    for (const BranchPoints& s : perSlice) {
        p.ends += s.ends;
        p.simple += s.simple;
        p.simpleNotEnds += s.simpleNotEnds;
        p.sheets += s.sheets;
    }
    junction.totalRuns = junctionRuns;
    // Groups of junction voxels.
    p.junctions = components26(junction);
    return p;
}

}  // namespace fluxskel
