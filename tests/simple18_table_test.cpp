// The 18-neighbourhood simple-point table, entry by entry, against a
// breadth-first component count; and the table's index order seen through
// isSimple on a volume.
#include <gtest/gtest.h>

#include <cstdint>

#include "skel_test_util.h"
#include "skeleton/collapseSkel3d.h"
#include "skeleton/simple18_table.h"

namespace {

using fluxskel::topo::kSimple18;

// The block of table index i: bit k of i is the k-th face or edge
// neighbour in scan order (z, then y, then x); corners and centre empty.
void blockOfIndex(std::uint32_t i, bool b[3][3][3]) {
    int k = 0;
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                const int off = (x != 1) + (y != 1) + (z != 1);
                const bool inN18 = off == 1 || off == 2;
                b[z][y][x] = inN18 && ((i >> k) & 1);
                k += inN18;
            }
}

bool tableBit(std::uint32_t i) { return (kSimple18[i >> 6] >> (i & 63)) & 1; }

TEST(Simple18Table, EveryEntryMatchesBreadthFirstReference) {
    long simple = 0;
    for (std::uint32_t i = 0; i < (1u << 18); ++i) {
        bool b[3][3][3];
        blockOfIndex(i, b);
        const bool ref = skeltest::referenceSimple(b);
        ASSERT_EQ(tableBit(i), ref) << "index " << i;
        simple += ref;
    }
    EXPECT_GT(simple, 0);
    EXPECT_LT(simple, 1L << 18);
}

// isSimple on a voxel whose neighbourhood is one table entry: the lookup
// packs the volume's block in the table's order (indices with one, two and
// many neighbours set, both answers).
TEST(Simple18Table, IsSimpleReadsTheEntryOfTheBlock) {
    collapseSkel3d s;
    const std::uint32_t indices[] = {1u, 1u << 17, 0x21u, 0x3FFFFu, 0x2AAAAu, 0x15555u, 0x0F0F0u, 12345u};
    int simple = 0;
    for (std::uint32_t i : indices) {
        bool b[3][3][3];
        blockOfIndex(i, b);
        Volume<unsigned char> v(5, 5, 5);
        v[2][2][2] = 255;
        for (int z = 0; z < 3; ++z)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 3; ++x)
                    if (b[z][y][x]) v[z + 1][y + 1][x + 1] = 255;
        EXPECT_EQ(s.isSimple(2, 2, 2, v), tableBit(i)) << "index " << i;
        simple += tableBit(i);
    }
    EXPECT_GT(simple, 0);
    EXPECT_LT(simple, 8);
}

}  // namespace
