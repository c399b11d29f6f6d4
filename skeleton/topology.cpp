// Simple-point and end-point tests on the 3x3x3 block around a voxel.
//
// The block is packed into a 27-bit mask, bit b = (dx+1) + 3*(dy+1) + 9*(dz+1)
// (bit 13 is the centre). The simple-point test (inline in topology_masks.h)
// looks the 18-neighbourhood up in a precomputed table
// (skeleton/simple18_table.h) and checks the corners with a bit-parallel
// dilation: no labels, no loops over neighbour lists and no allocation.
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

bool endPointMask(std::uint32_t m, bool curve) {
    // "At most one bit" is x & (x - 1) == 0; exactly two bits: clearing the
    // lowest leaves exactly one.
    if (curve) {
        const std::uint32_t rest = m & (m - 1);
        return m != 0 && rest != 0 && (rest & (rest - 1)) == 0;
    }
    for (int r = 0; r < 9; ++r) {
        const std::uint32_t onPlane = m & kPlanes.row[r];
        if ((onPlane & (onPlane - 1)) == 0) return true;
    }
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
