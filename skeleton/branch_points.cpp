// End points and junctions of a skeleton.
#include "skeleton/branch_points.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "skeleton/topology_masks.h"
#include "process/fatal.h"
#include "process/worker_threads.h"

namespace fluxskel {
namespace {

bool onOuterLayer(int x, int y, int z, int w, int h, int d) {
    return x == 0 || y == 0 || z == 0 || x == w - 1 || y == h - 1 || z == d - 1;
}

// The counts of slice z, its junction flags (the whole slice written) and
// its junction voxels in scan order; false when an object voxel lies on the
// outermost layer.
bool countSlice(Volume<unsigned char>& marks, int z, BranchPoints& p, unsigned char* junction,
                std::vector<std::array<int, 3>>& junctions) {
    const int d = marks.getDepth(), h = marks.getHeight(), w = marks.getWidth();
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = marks[z][y];
        unsigned char* flags = junction + std::size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            flags[x] = 0;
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
            if (flags[x]) junctions.push_back({x, y, z});
        }
    }
    return true;
}

}  // namespace

BranchPoints countBranchPoints(Volume<unsigned char>& marks) {
    const int d = marks.getDepth(), h = d ? marks.getHeight() : 0, w = d ? marks.getWidth() : 0;
    auto id = [&](int x, int y, int z) { return (std::size_t(z) * h + y) * w + x; };
    // The slices are counted over the worker threads (the counts are sums,
    // the same in any order), each writing its own flags: the junction
    // volume is first touched there, not in one sequential clearing.
    const std::size_t slice = std::size_t(w) * h;
    std::unique_ptr<unsigned char[]> junction(new unsigned char[slice * d]);
    std::vector<std::vector<std::array<int, 3>>> found(static_cast<std::size_t>(d));
    std::vector<BranchPoints> perSlice(static_cast<std::size_t>(d));
    bool inside = true;
    const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) reduction(&& : inside) if (threads > 1)
    for (int z = 0; z < d; ++z)
        inside = countSlice(marks, z, perSlice[std::size_t(z)], junction.get() + slice * z, found[std::size_t(z)]) &&
                 inside;
    FLUXSKEL_CHECK(inside, "branch_points", "countBranchPoints", "no object voxel on the outermost layer");
    BranchPoints p;
    for (const BranchPoints& s : perSlice) {
        p.voxels += s.voxels;
        p.ends += s.ends;
        p.simple += s.simple;
        p.simpleNotEnds += s.simpleNotEnds;
    }
    // Groups of junction voxels, grown from the junction voxels in scan order.
    std::vector<std::array<int, 3>> stack;
    for (const std::vector<std::array<int, 3>>& inSlice : found)
        for (const std::array<int, 3>& start : inSlice) {
            if (!junction[id(start[0], start[1], start[2])]) continue;
            ++p.junctions;
            junction[id(start[0], start[1], start[2])] = 0;
            stack.push_back(start);
            while (!stack.empty()) {
                const auto c = stack.back();
                stack.pop_back();
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const std::size_t n = id(c[0] + dx, c[1] + dy, c[2] + dz);
                            if (!junction[n]) continue;
                            junction[n] = 0;
                            stack.push_back({c[0] + dx, c[1] + dy, c[2] + dz});
                        }
            }
        }
    return p;
}

}  // namespace fluxskel
