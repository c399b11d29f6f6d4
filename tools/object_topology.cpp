#include "tools/object_topology.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "process/worker_threads.h"

namespace fluxskel {
namespace {

// Contribution of one lattice point to 8 * (V - E + F - C), from the 2x2x2
// voxels around it: bit a + 2b + 4c stands for voxel (i-1+a, j-1+b, k-1+c)
// around lattice point (i, j, k). Every cell of the complex that touches the
// point is counted with the share 1 / (its number of corners): vertices 1,
// edges 1/2, faces 1/4, cubes 1/8.
std::array<int, 256> makeEulerTable() {
    std::array<int, 256> t{};
    auto bit = [](int cfg, int a, int b, int c) { return (cfg >> (a + 2 * b + 4 * c)) & 1; };
    for (int cfg = 0; cfg < 256; ++cfg) {
        const int v = cfg != 0;
        int e = 0, f = 0, cubes = 0;
        for (int s = 0; s < 2; ++s) {  // the half-edges on either side of the point
            e += (bit(cfg, s, 0, 0) | bit(cfg, s, 1, 0) | bit(cfg, s, 0, 1) | bit(cfg, s, 1, 1));  // along x
            e += (bit(cfg, 0, s, 0) | bit(cfg, 1, s, 0) | bit(cfg, 0, s, 1) | bit(cfg, 1, s, 1));  // along y
            e += (bit(cfg, 0, 0, s) | bit(cfg, 1, 0, s) | bit(cfg, 0, 1, s) | bit(cfg, 1, 1, s));  // along z
        }
        for (int p = 0; p < 2; ++p)
            for (int q = 0; q < 2; ++q) {
                f += bit(cfg, 0, p, q) | bit(cfg, 1, p, q);  // faces in the plane normal to x
                f += bit(cfg, p, 0, q) | bit(cfg, p, 1, q);  // normal to y
                f += bit(cfg, p, q, 0) | bit(cfg, p, q, 1);  // normal to z
            }
        for (int b = 0; b < 8; ++b) cubes += (cfg >> b) & 1;
        t[cfg] = 8 * v - 4 * e + 2 * f - cubes;
    }
    return t;
}

struct Run {
    int x0, x1;  // inclusive
    std::uint32_t id;
};

std::uint32_t findRoot(std::vector<std::uint32_t>& parent, std::uint32_t a) {
    while (parent[a] != a) {
        parent[a] = parent[parent[a]];
        a = parent[a];
    }
    return a;
}

// 8 * the Euler contributions of the lattice points (i, j, k) of plane k;
// rows: 4 scratch rows of w + 2 flags.
long long eulerPlane(const Volume<unsigned char>& vol, int level, int k, std::vector<unsigned char>* rows) {
    static const std::array<int, 256> table = makeEulerTable();
    const int w = vol.getWidth(), h = vol.getHeight(), d = vol.getDepth();
    long long sum = 0;
    for (int j = 0; j <= h; ++j) {
        // rows[b + 2c] is voxel row (y = j-1+b, z = k-1+c).
        bool any = false;
        for (int c = 0; c < 2; ++c)
            for (int b = 0; b < 2; ++b) {
                std::vector<unsigned char>& r = rows[b + 2 * c];
                const int y = j - 1 + b, z = k - 1 + c;
                if (y < 0 || y >= h || z < 0 || z >= d) {
                    std::fill(r.begin(), r.end(), 0);
                    continue;
                }
                const unsigned char* src = vol[z][y];
                for (int x = 0; x < w; ++x) {
                    r[x + 1] = src[x] > level;
                    any |= r[x + 1] != 0;
                }
            }
        if (!any) continue;
        for (int i = 0; i <= w; ++i) {
            int cfg = 0;
            for (int q = 0; q < 4; ++q) cfg |= (rows[q][i] | (rows[q][i + 1] << 1)) << (2 * q);
            sum += table[cfg];
        }
    }
    return sum;
}

}  // namespace

long long eulerNumber(const Volume<unsigned char>& vol, int level) {
    const int d = vol.getDepth();
    if (d == 0) return 0;
    const int w = vol.getWidth();
    long long sum = 0;
    // The planes are independent (an integer sum): over the worker threads.
    const int threads = workerThreads();
#pragma omp parallel num_threads(threads) if (threads > 1) reduction(+ : sum)
    {
        // Object flags of one row, shifted by one so that x = -1 and x = w read 0.
        std::vector<unsigned char> rows[4];
        for (auto& r : rows) r.assign(std::size_t(w) + 2, 0);
#pragma omp for schedule(dynamic, 4)
        for (int k = 0; k <= d; ++k) sum += eulerPlane(vol, level, k, rows);
    }
    return sum / 8;
}

// The object as runs along x, row after row; rowStart[y + h*z] is the first
// run of the row, and run i has the id i, as in one scan.
struct RunTable {
    int h = 0;
    std::vector<std::size_t> rowStart;
    std::vector<Run> runs;

    void rowRuns(int y, int z, std::size_t& b, std::size_t& e) const {
        const std::size_t r = std::size_t(y) + std::size_t(h) * z;
        b = rowStart[r];
        e = rowStart[r + 1];
    }
};

// Counted, then filled, slice by slice over the worker threads.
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
    t.runs.resize(t.rowStart.back());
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

// Joins the touching runs of two rows: their x ranges overlap after widening
// one of them by a voxel.
void joinRows(const RunTable& t, std::size_t b, std::size_t e, std::size_t pb, std::size_t pe,
              std::vector<std::uint32_t>& parent) {
    std::size_t i = b, k = pb;
    while (i < e && k < pe) {
        const Run& a = t.runs[i];
        const Run& c = t.runs[k];
        if (a.x0 <= c.x1 + 1 && c.x0 <= a.x1 + 1) {
            const std::uint32_t ra = findRoot(parent, a.id), rc = findRoot(parent, c.id);
            if (ra != rc) parent[ra > rc ? ra : rc] = ra > rc ? rc : ra;
        }
        if (a.x1 < c.x1)
            ++i;
        else
            ++k;
    }
}

long long components26(const Volume<unsigned char>& vol, int level) {
    const int d = vol.getDepth();
    if (d == 0) return 0;
    const int h = vol.getHeight();
    const RunTable t = objectRuns(vol, level);
    std::vector<std::uint32_t> parent(t.runs.size());
    for (std::uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
    // Each row joins the 26-adjacent rows that come before it in scan order:
    // (y-1, z), (y-1, z-1), (y, z-1), (y+1, z-1).
    const int prev[4][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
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
                joinRows(t, b, e, pb, pe, parent);
            }
        }
    long long count = 0;
    for (std::uint32_t i = 0; i < parent.size(); ++i) count += parent[i] == i;
    return count;
}

ObjectTopology objectTopology(const Volume<unsigned char>& vol, int level) {
    ObjectTopology t;
    const int d = vol.getDepth();
    if (d == 0) return t;
    const int w = vol.getWidth(), h = vol.getHeight();
    long long voxels = 0;
    const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : voxels) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* src = vol[z][y];
            for (int x = 0; x < w; ++x) voxels += src[x] > level;
        }
    t.voxels = voxels;
    t.components = components26(vol, level);
    t.euler = eulerNumber(vol, level);
    return t;
}

}  // namespace fluxskel
