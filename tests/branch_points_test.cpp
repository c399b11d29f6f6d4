// End points and junctions of a skeleton.
#include <gtest/gtest.h>

#include "skeleton/branch_points.h"
#include "process/fatal.h"

namespace {

TEST(BranchPointsTest, CountsEndsJunctionsAndSimpleVoxels) {
    struct Case {
        const char* name;
        void (*draw)(Volume<unsigned char>&);
        long long voxels, ends, junctions, simple, simpleNotEnds;
    };
    const Case cases[] = {
        {"empty", [](Volume<unsigned char>&) {}, 0, 0, 0, 0, 0},
        {"single voxel", [](Volume<unsigned char>& m) { m(5, 5, 5) = 255; }, 1, 0, 0, 0, 0},
        {"line of 5",
         [](Volume<unsigned char>& m) {
             for (int x = 3; x <= 7; ++x) m(x, 5, 5) = 255;
         },
         5, 2, 0, 2, 0},
        // A plus: four arms on a centre; the centre and its four neighbours
        // (which touch each other through the diagonals) form one junction.
        {"plus",
         [](Volume<unsigned char>& m) {
             for (int i = 2; i <= 8; ++i) m(i, 5, 5) = m(5, i, 5) = 255;
         },
         13, 4, 1, 4, 0},
        // A 2 x 2 square: every voxel has three neighbours and is simple.
        {"filled 2 x 2 x 1", [](Volume<unsigned char>& m) { m(4, 4, 4) = m(5, 4, 4) = m(4, 5, 4) = m(5, 5, 4) = 255; },
         4, 0, 1, 4, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Volume<unsigned char> m(11, 11, 11);
        k.draw(m);
        const fluxskel::BranchPoints p = fluxskel::countBranchPoints(m);
        EXPECT_EQ(p.voxels, k.voxels);
        EXPECT_EQ(p.ends, k.ends);
        EXPECT_EQ(p.junctions, k.junctions);
        EXPECT_EQ(p.simple, k.simple);
        EXPECT_EQ(p.simpleNotEnds, k.simpleNotEnds);
    }
}

TEST(BranchPointsTest, RefusesObjectOnTheOuterLayer) {
    fluxskel::ScopedThrowingFatalHandler throwing;
    Volume<unsigned char> m(5, 5, 5);
    m(0, 2, 2) = 255;
    EXPECT_THROW(fluxskel::countBranchPoints(m), fluxskel::FatalError);
}

}  // namespace
