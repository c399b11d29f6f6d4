// Components as runs of object voxels along x, joined with a union-find.
#include "volume/object_components.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "process/fatal.h"
#include "process/worker_threads.h"

namespace fluxskel {
namespace {

struct Run {
    int x0, x1;  // inclusive
    std::uint32_t id;
};

// The object as runs along x, row after row; rowStart[y + h*z] is the first
// run of the row, and run i has the id i, as in one scan.
struct RunTable {
    int h = 0;
    std::vector<std::size_t> rowStart;
    std::unique_ptr<Run[]> runs;  // rowStart.back() of them
    std::size_t size() const { return rowStart.back(); }

    void rowRuns(int y, int z, std::size_t& b, std::size_t& e) const {
        const std::size_t r = std::size_t(y) + std::size_t(h) * z;
        b = rowStart[r];
        e = rowStart[r + 1];
    }
};

// Counted, then filled, slice by slice over the worker threads; the runs are
// first written there (no sequential clearing of a table of millions).
RunTable objectRuns(const Volume<unsigned char>& vol, int level) {
    const int w = vol.getWidth(), h = vol.getHeight(), d = vol.getDepth();
    RunTable t;
    t.h = h;
    const std::size_t rowCount = std::size_t(h) * d;
    t.rowStart.assign(rowCount + 1, 0);
    auto eachRun = [&](int y, int z, auto&& take) {
        const unsigned char* src = vol[z][y];
        for (int x = 0; x < w;) {
            if (src[x] <= level) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < w && src[x] > level) ++x;
            take(x0, x - 1);
        }
    };
    const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            eachRun(y, z, [&](int, int) { ++t.rowStart[std::size_t(y) + std::size_t(h) * z + 1]; });
    for (std::size_t r = 0; r < rowCount; ++r) t.rowStart[r + 1] += t.rowStart[r];
    t.runs.reset(new Run[t.rowStart.back()]);
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            std::size_t i = t.rowStart[std::size_t(y) + std::size_t(h) * z];
            eachRun(y, z, [&](int x0, int x1) {
                t.runs[i] = Run{x0, x1, static_cast<std::uint32_t>(i)};
                ++i;
            });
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
    explicit SharedForest(std::size_t n) : size_(n), parent_(new std::uint32_t[n]) {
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
    std::unique_ptr<std::uint32_t[]> parent_;
};

// Joins the touching runs of two rows: their x ranges overlap after widening
// one of them by a voxel.
void joinRows(const RunTable& t, std::size_t b, std::size_t e, std::size_t pb, std::size_t pe, SharedForest& forest) {
    std::size_t i = b, k = pb;
    while (i < e && k < pe) {
        const Run& a = t.runs[i];
        const Run& c = t.runs[k];
        if (a.x0 <= c.x1 + 1 && c.x0 <= a.x1 + 1) forest.join(a.id, c.id);
        if (a.x1 < c.x1)
            ++i;
        else
            ++k;
    }
}

}  // namespace

long long components26(const Volume<unsigned char>& vol, int level) {
    const int d = vol.getDepth();
    if (d == 0) return 0;
    const int h = vol.getHeight();
    const RunTable t = objectRuns(vol, level);
    FLUXSKEL_CHECK(t.size() <= 0xFFFFFFFFu, "object_components", "components26", "runs<=0xFFFFFFFF");
    SharedForest forest(t.size());
    // Each row joins the 26-adjacent rows that come before it in scan order:
    // (y-1, z), (y-1, z-1), (y, z-1), (y+1, z-1). The slices are shared out
    // over the worker threads.
    const int prev[4][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            std::size_t b, e;
            t.rowRuns(y, z, b, e);
            if (b == e) continue;
            for (const auto& o : prev) {
                const int yy = y + o[0], zz = z + o[1];
                if (yy < 0 || yy >= h || zz < 0) continue;
                std::size_t pb, pe;
                t.rowRuns(yy, zz, pb, pe);
                joinRows(t, b, e, pb, pe, forest);
            }
        }
    return forest.roots();
}

}  // namespace fluxskel
