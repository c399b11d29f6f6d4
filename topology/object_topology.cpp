// The Euler number by counting runs along x. Group the cells of the cube
// complex by the lattice line along x they lie on or around: along a line,
// the points less the segments of a set of cells is its number of runs. So
// V - E + F - C = sum runs(R) - sum runs(Y) - sum runs(Z) + sum runs(YZ),
// with R the voxel rows (their x-faces less their cubes), Z = R(y, z-1) |
// R(y, z) (y-edges less z-faces), Y = R(y-1, z) | R(y, z) (z-edges less
// y-faces) and YZ the four rows around a lattice line (points less x-edges).
// On packed rows this reads 64 voxels at a time and skips the empty rows;
// it replaced a 2x2x2 configuration table read at every lattice point
// (0.084 -> 0.005 s for a ball at 256^3, one thread).
#include "topology/object_topology.h"

#include <cstdint>
#include <vector>

#include "process/worker_threads.h"

namespace fluxskel {
namespace {

// Runs of (b | d), (c | d) and (a | b | c | d) along one lattice line, the
// first two subtracted from the third.
long long latticeLine(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* c, const std::uint64_t* d,
                      int words) {
    long long n = 0;
    std::uint64_t cz = 0, cy = 0, cyz = 0;
    for (int i = 0; i < words; ++i) {
        const std::uint64_t z = b[i] | d[i], y = c[i] | d[i], yz = a[i] | z | c[i];
        if (yz == 0) {
            cz = cy = cyz = 0;
            continue;
        }
        n += bitCount(yz & ~((yz << 1) | cyz)) - bitCount(z & ~((z << 1) | cz)) - bitCount(y & ~((y << 1) | cy));
        cz = z >> 63;
        cy = y >> 63;
        cyz = yz >> 63;
    }
    return n;
}

}  // namespace

long long eulerNumber(const ObjectRows& rows) {
    const int h = rows.h, d = rows.d;
    if (rows.totalRuns == 0) return 0;
    const std::vector<std::uint64_t> zero(std::size_t(rows.words), 0);
    // The row (y, z), or a zero row outside the volume; empty rows too, as
    // a flag the caller can test.
    auto rowAt = [&](int y, int z, bool& any) -> const std::uint64_t* {
        if (y < 0 || y >= h || z < 0 || z >= d) return zero.data();
        const std::size_t r = rows.rowIndex(y, z);
        any |= rows.runs[r] != 0;
        return rows.row(r);
    };
    long long sum = 0;
    const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) reduction(+ : sum) if (threads > 1)
    for (int k = 0; k <= d; ++k)
        for (int j = 0; j <= h; ++j) {
            bool any = false;
            const std::uint64_t* a = rowAt(j - 1, k - 1, any);
            const std::uint64_t* b = rowAt(j, k - 1, any);
            const std::uint64_t* c = rowAt(j - 1, k, any);
            const std::uint64_t* e = rowAt(j, k, any);
            if (any) sum += latticeLine(a, b, c, e, rows.words);
        }
    return sum + rows.totalRuns;
}

long long eulerNumber(const Volume<unsigned char>& vol, int level) {
    if (vol.getDepth() == 0) return 0;
    return eulerNumber(objectRows(vol, level));
}

ObjectTopology objectTopology(const ObjectRows& rows) {
    ObjectTopology t;
    t.voxels = rows.voxels;
    t.components = components26(rows);
    t.euler = eulerNumber(rows);
    return t;
}

ObjectTopology objectTopology(const Volume<unsigned char>& vol, int level) {
    if (vol.getDepth() == 0) return ObjectTopology{};
    return objectTopology(objectRows(vol, level));
}

}  // namespace fluxskel
