// Skeleton voxels: the background sides of typical neighbourhoods, and the
// sheets found in a plate with a curve leaving it.
#include "graph/skeleton_voxels.h"

#include <gtest/gtest.h>

#include <functional>

#include "graph/graph_measures.h"

namespace {

// The mask of the offsets (dx, dy, dz) != 0 that `in` accepts.
std::uint32_t maskOf(const std::function<bool(int, int, int)>& in) {
    std::uint32_t m = 0;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx | dy | dz) != 0 && in(dx, dy, dz)) m |= 1u << fluxskel::neighbourBit(dx, dy, dz);
    return m;
}

TEST(BackgroundSides, TypicalNeighbourhoods) {
    struct Case {
        const char* name;
        std::function<bool(int, int, int)> in;
        int sides;
    };
    const Case cases[] = {
        {"isolated voxel", [](int, int, int) { return false; }, 1},
        {"curve end", [](int dx, int dy, int dz) { return dx == 1 && dy == 0 && dz == 0; }, 1},
        {"straight curve", [](int, int dy, int dz) { return dy == 0 && dz == 0; }, 1},
        {"diagonal curve", [](int dx, int dy, int dz) { return dx == dy && dy == dz; }, 1},
        {"plane z = 0", [](int, int, int dz) { return dz == 0; }, 2},
        {"slanted plane x + y = 0", [](int dx, int dy, int) { return dx + dy == 0; }, 2},
        // Every face neighbour is object: no side touches a face.
        {"two crossing planes", [](int dx, int, int dz) { return dz == 0 || dx == 0; }, 0},
        {"half plane (a sheet's rim)", [](int dx, int, int dz) { return dz == 0 && dx <= 0; }, 1},
        {"inside a solid", [](int, int, int) { return true; }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(fluxskel::backgroundSides(maskOf(c.in)), c.sides) << c.name;
}

TEST(FindSheets, PlateWithACurveLeavingIt) {
    Volume<unsigned char> marks(30, 30, 30);
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x) marks[10][y][x] = 255;
    for (int x = 15; x < 25; ++x) marks[10][10][x] = 255;  // the curve
    for (int z = 2; z < 8; ++z) marks[z][20][20] = 255;     // a separate curve
    const fluxskel::SkeletonVoxels v(marks, 2);
    ASSERT_EQ(v.size(), 100 + 10 + 6);
    const fluxskel::Sheets s = fluxskel::findSheets(v);
    ASSERT_EQ(s.pieces.size(), 1u);
    // The plate, rim included, and the curve's first voxel: it touches
    // three rim voxels, so it is no curve leaving the sheet yet.
    EXPECT_EQ(s.pieces[0].size(), 101u);
    for (int i = 0; i < v.size(); ++i) {
        const fluxskel::GraphVoxel& g = v.voxel(i);
        const bool plate = g.z == 10 && g.x <= 15 && g.y >= 5 && g.y < 15 && (g.x < 15 || g.y == 10);
        EXPECT_EQ(bool(s.sheet[i]), plate) << g.x << " " << g.y << " " << g.z;
    }
}

}  // namespace
