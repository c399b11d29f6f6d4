// Components as runs of object voxels along x, joined with a union-find.
#include "topology/object_components.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "process/fatal.h"
#include "process/worker_threads.h"
#include "topology/large_table.h"

namespace fluxskel {
namespace {

struct Run {
    int x0, x1;  // inclusive
};

// The object as runs along x, row after row; rowStart[r] is the first run of
// row r (written and read for the rows with runs only), sliceStart[z] that
// of slice z, and a run's index is its id in the union-find (below 2^32).
struct RunTable {
    LargeTable<std::uint32_t> rowStart;  // rowCount of them
    std::vector<std::size_t> sliceStart;  // d + 1 of them
    LargeTable<Run> runs;
    std::size_t size = 0;
};

// The runs of one row of bits: a run starts at a set bit whose left
// neighbour is clear and ends at a set bit whose right neighbour is clear.
void rowRunsOf(const std::uint64_t* row, int words, Run* out) {
    std::uint64_t carry = 0;
    int open = 0;
    for (int i = 0; i < words; ++i) {
        const std::uint64_t r = row[i];
        if (r == 0) {
            carry = 0;
            continue;
        }
        const std::uint64_t next = i + 1 < words ? row[i + 1] : 0;
        std::uint64_t starts = r & ~((r << 1) | carry);
        std::uint64_t ends = r & ~((r >> 1) | (next << 63));
        // Starts and ends alternate along the row: a start, then its end.
        while (starts | ends) {
            const int s = starts ? __builtin_ctzll(starts) : 64;
            const int e = ends ? __builtin_ctzll(ends) : 64;
            if (s <= e && starts) {
                open = 64 * i + s;
                starts &= starts - 1;
            } else {
                *out++ = Run{open, 64 * i + e};
                ends &= ends - 1;
            }
        }
        carry = r >> 63;
    }
}

// Placed by a prefix sum of the slices' run counts (the rows' sums within a
// slice are the threads' own), then filled slice by slice.
RunTable objectRuns(const ObjectRows& rows) {
    RunTable t;
    const int d = rows.d, h = rows.h;
    t.rowStart = LargeTable<std::uint32_t>(rows.rowCount(), rows.memory);
    t.sliceStart.assign(std::size_t(d) + 1, 0);
    const int threads = workerThreads();
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
#pragma omp for schedule(static)
        for (int z = 0; z < d; ++z) {
            std::size_t sum = 0;
            for (int y = 0; y < h; ++y) sum += rows.runs[rows.rowIndex(y, z)];
            t.sliceStart[std::size_t(z) + 1] = sum;
        }
#pragma omp single
        {
            for (int z = 0; z < d; ++z) t.sliceStart[std::size_t(z) + 1] += t.sliceStart[std::size_t(z)];
            t.size = t.sliceStart.back();
            t.runs = LargeTable<Run>(t.size, rows.memory);
        }
#pragma omp for schedule(static)
        for (int z = 0; z < d; ++z) {
            std::size_t at = t.sliceStart[std::size_t(z)];
            for (int y = 0; y < h; ++y) {
                const std::size_t r = rows.rowIndex(y, z);
                if (rows.runs[r] == 0) continue;
                t.rowStart[r] = static_cast<std::uint32_t>(at);
                rowRunsOf(rows.row(r), rows.words, &t.runs[at]);
                at += rows.runs[r];
            }
        }
    }
    return t;
}

// Union-find over the runs that the threads share: a root's entry changes
// only by a compare-and-swap that links it under the smaller root, and the
// path halving of find writes ancestors only, so a concurrent find always
// ends at a root. Whatever order the links take, the roots left at the end
// are one per component.
class SharedForest {
public:
    SharedForest(std::size_t n, TableMemory memory) : size_(n), parent_(n, memory) {
        const std::int64_t count = static_cast<std::int64_t>(n);
        const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
        for (std::int64_t i = 0; i < count; ++i) parent_[std::size_t(i)] = static_cast<std::uint32_t>(i);
    }
    std::uint32_t find(std::uint32_t a) {
        for (;;) {
            const std::uint32_t p = load(a);
            if (p == a) return a;
            const std::uint32_t g = load(p);
            if (g != p) __atomic_store_n(&parent_[a], g, __ATOMIC_RELAXED);
            a = p;
        }
    }
    void join(std::uint32_t a, std::uint32_t b) {
        for (;;) {
            a = find(a);
            b = find(b);
            if (a == b) return;
            if (a < b) std::swap(a, b);
            std::uint32_t expected = a;
            if (__atomic_compare_exchange_n(&parent_[a], &expected, b, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED))
                return;
        }
    }
    /// The roots, once no thread joins any more.
    long long roots() const {
        long long count = 0;
        const std::int64_t n = static_cast<std::int64_t>(size_);
        const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : count) if (threads > 1)
        for (std::int64_t i = 0; i < n; ++i) count += parent_[std::size_t(i)] == std::uint32_t(i);
        return count;
    }

private:
    std::uint32_t load(std::uint32_t a) const { return __atomic_load_n(&parent_[a], __ATOMIC_RELAXED); }
    std::size_t size_;
    LargeTable<std::uint32_t> parent_;
};

// Joins the touching runs of two rows: their x ranges overlap after widening
// one of them by a voxel.
void joinRows(const RunTable& t, std::size_t b, std::size_t e, std::size_t pb, std::size_t pe, SharedForest& forest) {
    std::size_t i = b, k = pb;
    while (i < e && k < pe) {
        const Run& a = t.runs[i];
        const Run& c = t.runs[k];
        if (a.x0 <= c.x1 + 1 && c.x0 <= a.x1 + 1)
            forest.join(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k));
        if (a.x1 < c.x1)
            ++i;
        else
            ++k;
    }
}

// Joins row (y, z) to the 26-adjacent rows before it in scan order: in its
// own slice (y-1, z), in the slice before (y-1, z-1), (y, z-1), (y+1, z-1).
void joinRow(const ObjectRows& rows, const RunTable& t, int y, int z, bool ownSlice, bool sliceBefore,
             SharedForest& forest) {
    const std::size_t r = rows.rowIndex(y, z);
    if (rows.runs[r] == 0) return;
    const int prev[4][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    for (const auto& o : prev) {
        const int yy = y + o[0], zz = z + o[1];
        if (yy < 0 || yy >= rows.h || zz < 0 || !(zz < z ? sliceBefore : ownSlice)) continue;
        const std::size_t q = rows.rowIndex(yy, zz);
        if (rows.runs[q] == 0) continue;
        joinRows(t, t.rowStart[r], t.rowStart[r] + rows.runs[r], t.rowStart[q], t.rowStart[q] + rows.runs[q], forest);
    }
}

// The first slice of each of `blocks` runs of slices that hold about as many
// runs each; first[blocks] = d.
std::vector<int> balancedBlocks(const RunTable& t, int d, int blocks) {
    std::vector<int> first(std::size_t(blocks) + 1, d);
    first[0] = 0;
    int z = 0;
    for (int b = 1; b < blocks; ++b) {
        const std::size_t goal = t.size / std::size_t(blocks) * std::size_t(b);
        while (z < d && t.sliceStart[std::size_t(z)] < goal) ++z;
        first[std::size_t(b)] = z;
    }
    return first;
}

}  // namespace

long long components26(const Volume<unsigned char>& vol, int level) {
    if (vol.getDepth() == 0) return 0;
    return components26(objectRows(vol, level));
}

long long components26(const ObjectRows& rows) {
    const int d = rows.d, h = rows.h;
    if (rows.totalRuns == 0) return 0;
    FLUXSKEL_CHECK(rows.totalRuns <= 0xFFFFFFFFll, "object_components", "components26", "runs<=0xFFFFFFFF");
    const RunTable t = objectRuns(rows);
    SharedForest forest(t.size, rows.memory);
    // One block of slices per thread, of about equal runs: inside a block the
    // links meet only the block's own runs, so the threads do not compete
    // for the roots of a big component (with the slices dealt out in turn,
    // 6 threads were barely 3 times as fast as one on a ball); the joins of
    // each block's first slice to the slice before follow.
    const int threads = workerThreads();
    const int blocks = std::max(1, std::min(threads, d));
    const std::vector<int> first = balancedBlocks(t, d, blocks);
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
#pragma omp for schedule(static, 1)
        for (int b = 0; b < blocks; ++b)
            for (int z = first[std::size_t(b)]; z < first[std::size_t(b) + 1]; ++z)
                for (int y = 0; y < h; ++y) joinRow(rows, t, y, z, true, z > first[std::size_t(b)], forest);
#pragma omp for schedule(static, 1)
        for (int b = 1; b < blocks; ++b) {
            const int z = first[std::size_t(b)];
            if (z == 0 || z >= first[std::size_t(b) + 1]) continue;  // an empty block
            for (int y = 0; y < h; ++y) joinRow(rows, t, y, z, false, true, forest);
        }
    }
    return forest.roots();
}

}  // namespace fluxskel
