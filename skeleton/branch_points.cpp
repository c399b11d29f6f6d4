// End points and junctions of a skeleton.
#include "skeleton/branch_points.h"

#include <array>
#include <vector>

#include "skeleton/topology_masks.h"
#include "process/fatal.h"

namespace fluxskel {
namespace {

bool onOuterLayer(int x, int y, int z, int w, int h, int d) {
    return x == 0 || y == 0 || z == 0 || x == w - 1 || y == h - 1 || z == d - 1;
}

}  // namespace

BranchPoints countBranchPoints(Volume<unsigned char>& marks) {
    BranchPoints p;
    const int d = marks.getDepth(), h = d ? marks.getHeight() : 0, w = d ? marks.getWidth() : 0;
    auto id = [&](int x, int y, int z) { return (std::size_t(z) * h + y) * w + x; };
    std::vector<unsigned char> junction(std::size_t(w) * h * d, 0);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!marks[z][y][x]) continue;
                FLUXSKEL_CHECK(!onOuterLayer(x, y, z, w, h, d), "branch_points", "countBranchPoints",
                               "no object voxel on the outermost layer");
                ++p.voxels;
                const std::uint32_t m = topo::blockMask(x, y, z, marks);
                const int neighbours = __builtin_popcount(m & topo::kN26);
                const bool simple = topo::simpleMask(m);
                p.ends += neighbours == 1;
                p.simple += simple;
                p.simpleNotEnds += simple && neighbours != 1;
                junction[id(x, y, z)] = neighbours >= 3;
            }
    // Groups of junction voxels.
    std::vector<std::array<int, 3>> stack;
    for (int z = 1; z < d - 1; ++z)
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x) {
                if (!junction[id(x, y, z)]) continue;
                ++p.junctions;
                junction[id(x, y, z)] = 0;
                stack.push_back({x, y, z});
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
