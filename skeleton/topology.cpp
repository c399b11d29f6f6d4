// Simple-point and end-point tests on the 3x3x3 block around a voxel.
//
// The block is packed into a 27-bit mask, bit b = (dx+1) + 3*(dy+1) + 9*(dz+1)
// (bit 13 is the centre), and the components are counted by bit-parallel
// flood fills: a dilation of the whole block is a handful of shifts and masks,
// so no labels, no loops over neighbour lists and no allocation are needed.
#include "skeleton/topology_masks.h"

#include "skeleton/collapseSkel3d.h"

namespace {

using namespace fluxskel::topo;

// Row masks of plan9.
struct PlaneMasks {
    std::uint32_t row[9];
};

constexpr PlaneMasks makePlaneMasks() {
    PlaneMasks m{};
    for (int r = 0; r < 9; ++r) {
        std::uint32_t bits = 0;
        for (int i = 0; i < 8; ++i) {
            const int* o = &collapseSkel3d::plan9[r * 24 + i * 3];
            bits |= bit(o[0], o[1], o[2]);
        }
        m.row[r] = bits;
    }
    return m;
}

constexpr PlaneMasks kPlanes = makePlaneMasks();

}  // namespace

namespace fluxskel {
namespace topo {

bool simpleMask(std::uint32_t m) {
    // Background: the 6-connected background component of the 18-neighbourhood
    // that holds the first background face neighbour must hold all of them.
    const std::uint32_t bg = ~m & kN18;
    const std::uint32_t bgFaces = bg & kFaces;
    if (bgFaces == 0) return false;  // interior voxel (or no face background)
    std::uint32_t comp = bgFaces & (0u - bgFaces);
    for (;;) {
        const std::uint32_t next = dilate6(comp) & bg;
        if (next == comp) break;
        comp = next;
    }
    if ((bgFaces & ~comp) != 0) return false;

    // Object: one 26-connected component in the 26-neighbourhood.
    const std::uint32_t obj = m & kN26;
    if (obj == 0) return false;  // isolated voxel
    comp = obj & (0u - obj);
    for (;;) {
        const std::uint32_t next = dilate26(comp) & obj;
        if (next == comp) break;
        comp = next;
    }
    return comp == obj;
}

bool endPointMask(std::uint32_t m, bool curve) {
    if (curve) return __builtin_popcount(m) == 2;
    for (int r = 0; r < 9; ++r)
        if (__builtin_popcount(m & kPlanes.row[r]) <= 1) return true;
    return false;
}

}  // namespace topo
}  // namespace fluxskel

bool collapseSkel3d::isSimple(int x, int y, int z, Volume<unsigned char>& vol) {
    return fluxskel::topo::simpleMask(fluxskel::topo::blockMask(x, y, z, vol));
}

bool collapseSkel3d::isEndPoint(int x, int y, int z, bool curve, Volume<unsigned char>& vol) {
    std::uint32_t m = fluxskel::topo::blockMask(x, y, z, vol);
    if (!curve) m &= fluxskel::topo::kN26;  // the centre is not read
    return fluxskel::topo::endPointMask(m, curve);
}
