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

namespace {

// The simple-point test by flood fills on a block mask (centre ignored).
bool simpleMaskFlood(std::uint32_t m) {
    // Background: the 6-connected background component of the 18-neighbourhood
    // that holds the first background face neighbour must hold all of them.
    const std::uint32_t bg = ~m & kN18;
    const std::uint32_t bgFaces = bg & kFaces;
    if (bgFaces == 0) return false;  // interior voxel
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

// Bit i of the table: the packed 18-neighbourhood i, without corner
// neighbours, is simple.
struct Table18 {
    std::uint64_t words[(1u << 18) / 64];

    Table18() : words() {
        // Positions of the 18 packed bits in the block mask.
        int pos[18];
        int n = 0;
        for (int b = 0; b < 27; ++b)
            if ((kN18 >> b) & 1) pos[n++] = b;
        for (std::uint32_t i = 0; i < (1u << 18); ++i) {
            std::uint32_t m = 0;
            for (int k = 0; k < 18; ++k)
                if ((i >> k) & 1) m |= std::uint32_t(1) << pos[k];
            if (simpleMaskFlood(m)) words[i >> 6] |= std::uint64_t(1) << (i & 63);
        }
    }
};

}  // namespace

const std::uint64_t* simpleTable() {
    static const Table18 table;  // built once, thread-safe, about 32 KiB
    return table.words;
}

bool simpleMask(std::uint32_t m) { return simpleMaskIn(simpleTable(), m); }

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
