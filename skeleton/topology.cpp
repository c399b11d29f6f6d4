// Simple-point and end-point tests on the 3x3x3 block around a voxel.
//
// The block is packed into a 27-bit mask, bit b = (dx+1) + 3*(dy+1) + 9*(dz+1)
// (bit 13 is the centre). The simple-point test looks the 18-neighbourhood up
// in a precomputed table (skeleton/simple18_table.h) and checks the corners
// with a bit-parallel dilation: no labels, no loops over neighbour lists and
// no allocation are needed.
#include "skeleton/topology_masks.h"

#include "skeleton/collapseSkel3d.h"
#include "skeleton/simple18_table.h"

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

namespace {

// The 18-neighbourhood bits of a block mask packed into 18 bits (scan order).
inline std::uint32_t pack18(std::uint32_t m) {
    return ((m >> 1) & 0x1u) | ((m >> 2) & 0xEu) | ((m >> 3) & 0x10u) |         // dz = -1
           ((m >> 4) & 0x1E0u) | ((m >> 5) & 0x1E00u) |                        // dz = 0
           ((m >> 6) & 0x2000u) | ((m >> 7) & 0x1C000u) | ((m >> 8) & 0x20000u);  // dz = 1
}

}  // namespace

// A corner neighbour is 26-adjacent (within the block, centre excluded) to
// exactly the 3 face and 3 edge neighbours that share its octant, and these
// are pairwise 26-adjacent. So corners never join two object components of
// the 18-neighbourhood: the object of the 26-neighbourhood is one component
// exactly when the object of the 18-neighbourhood is one component and no
// object corner is isolated, or when the 18-neighbourhood holds no object and
// exactly one corner is object. The background test involves only the
// 18-neighbourhood. Hence a 2^18-bit table plus a corner check.
bool simpleMask(std::uint32_t m) {
    // Branch-free: the answer is close to a coin toss on boundary voxels.
    const std::uint32_t i = pack18(m);
    const std::uint32_t corners = m & kCorners;
    const std::uint32_t inTable = static_cast<std::uint32_t>(kSimple18[i >> 6] >> (i & 63)) & 1u;
    const std::uint32_t noLoneCorner = (corners & ~dilate26(m & kN18)) == 0;
    const std::uint32_t oneCorner = corners != 0 && (corners & (corners - 1)) == 0;
    return (i == 0) ? oneCorner : (inTable & noLoneCorner);
}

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
