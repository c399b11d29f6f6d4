// End points and junctions of a skeleton.
#include <gtest/gtest.h>

#include <string>

#include "skeleton/branch_points.h"
#include "process/fatal.h"
#include "process/worker_threads.h"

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
        // Six arms along the three axes: one junction across three slices.
        {"3D cross",
         [](Volume<unsigned char>& m) {
             for (int i = 2; i <= 8; ++i) m(i, 5, 5) = m(5, i, 5) = m(5, 5, i) = 255;
         },
         19, 6, 1, 6, 0},
        // Two plus signs in slices far apart: two junctions.
        {"two plus signs",
         [](Volume<unsigned char>& m) {
             for (int i = 2; i <= 8; ++i) m(i, 5, 2) = m(5, i, 2) = m(i, 5, 8) = m(5, i, 8) = 255;
         },
         26, 8, 2, 8, 0},
    };
    // The slices are counted over the worker threads: any count gives the same.
    for (int threads : {1, 3}) {
        fluxskel::setWorkerThreads(threads);
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(threads) + " threads");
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
    fluxskel::setWorkerThreads(1);
}

TEST(BranchPointsTest, RefusesObjectOnTheOuterLayer) {
    fluxskel::ScopedThrowingFatalHandler throwing;
    for (int threads : {1, 3}) {
        fluxskel::setWorkerThreads(threads);
        Volume<unsigned char> m(5, 5, 5);
        m(2, 2, 2) = 255;
        m(0, 2, 2) = 255;
        EXPECT_THROW(fluxskel::countBranchPoints(m), fluxskel::FatalError) << threads << " threads";
    }
    fluxskel::setWorkerThreads(1);
}

}  // namespace
