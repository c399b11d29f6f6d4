// End points and junctions of a skeleton.
#include "skeleton/branch_points.h"

#include <cstdint>
#include <vector>

#include "skeleton/topology_masks.h"
#include "volume/object_components.h"
#include "process/fatal.h"
#include "process/worker_threads.h"

namespace fluxskel {
namespace {

bool onOuterLayer(int x, int y, int z, int w, int h, int d) {
    return x == 0 || y == 0 || z == 0 || x == w - 1 || y == h - 1 || z == d - 1;
}

// The counts of slice z and its junction flags; false when an object voxel
// lies on the outermost layer.
bool countSlice(Volume<unsigned char>& marks, int z, BranchPoints& p, Volume<unsigned char>& junction) {
    const int d = marks.getDepth(), h = marks.getHeight(), w = marks.getWidth();
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = marks[z][y];
        unsigned char* flags = junction[z][y];
        for (int x = 0; x < w; ++x) {
            if (!row[x]) continue;
            if (onOuterLayer(x, y, z, w, h, d)) return false;
            ++p.voxels;
            const std::uint32_t m = topo::blockMask(x, y, z, marks);
            const int neighbours = __builtin_popcount(m & topo::kN26);
            const bool simple = topo::simpleMask(m);
            p.ends += neighbours == 1;
            p.simple += simple;
            p.simpleNotEnds += simple && neighbours != 1;
            flags[x] = neighbours >= 3;
        }
    }
    return true;
}

}  // namespace

BranchPoints countBranchPoints(Volume<unsigned char>& marks) {
    const int d = marks.getDepth(), h = d ? marks.getHeight() : 0, w = d ? marks.getWidth() : 0;
    // The slices are counted over the worker threads (the counts are sums,
    // the same in any order), each writing its own junction flags.
    Volume<unsigned char> junction(w, h, d);
    std::vector<BranchPoints> perSlice(static_cast<std::size_t>(d));
    bool inside = true;
    const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) reduction(&& : inside) if (threads > 1)
    for (int z = 0; z < d; ++z) inside = countSlice(marks, z, perSlice[std::size_t(z)], junction) && inside;
    FLUXSKEL_CHECK(inside, "branch_points", "countBranchPoints", "no object voxel on the outermost layer");
    BranchPoints p;
    for (const BranchPoints& s : perSlice) {
        p.voxels += s.voxels;
        p.ends += s.ends;
        p.simple += s.simple;
        p.simpleNotEnds += s.simpleNotEnds;
    }
    // Groups of junction voxels.
    p.junctions = components26(junction, 0);
    return p;
}

}  // namespace fluxskel
