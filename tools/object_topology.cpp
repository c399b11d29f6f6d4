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
