#include "topology/object_components.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/components_reference.h"
#include "process/worker_threads.h"

namespace {

// Random volumes around the density at which 26-connected clusters start to
// span the volume: components that wind through many slices, joined by
// threads working on different slices at the same time.
TEST(ObjectComponents, MatchesTheFloodFillWithAnyThreadCount) {
    std::mt19937 rng(11);
    for (const double density : {0.05, 0.1, 0.14, 0.3}) {
        Volume<unsigned char> v(37, 29, 61);
        std::bernoulli_distribution on(density);
        for (int z = 0; z < v.getDepth(); ++z)
            for (int y = 0; y < v.getHeight(); ++y)
                for (int x = 0; x < v.getWidth(); ++x) v(x, y, z) = on(rng) ? 255 : 0;
        const long long expected = testref::components26(v, 0);
        for (int threads : {1, 2, 6}) {
            fluxskel::setWorkerThreads(threads);
            EXPECT_EQ(fluxskel::components26(v, 0), expected)
                << "density " << density << ", " << threads << " threads";
        }
    }
    fluxskel::setWorkerThreads(1);
}

TEST(ObjectComponents, EdgeCases) {
    EXPECT_EQ(fluxskel::components26(Volume<unsigned char>(), 0), 0);
    Volume<unsigned char> v(6, 5, 4);
    EXPECT_EQ(fluxskel::components26(v, 0), 0);
    v.clearVolume(200);
    EXPECT_EQ(fluxskel::components26(v, 0), 1);
    EXPECT_EQ(fluxskel::components26(v, 200), 0);  // the level is exclusive
    // Voxels that touch only at a corner across slices are one component;
    // one voxel apart they are two.
    Volume<unsigned char> corner(5, 5, 5);
    corner(1, 1, 1) = corner(2, 2, 2) = 255;
    EXPECT_EQ(fluxskel::components26(corner, 0), 1);
    corner(4, 4, 4) = 255;
    EXPECT_EQ(fluxskel::components26(corner, 0), 2);
}

// The threads take blocks of slices of about equal runs: an object in a
// few slices leaves blocks empty, and one chain of voxels meanders across
// every block's first slice.
TEST(ObjectComponents, BlocksOfSlicesEmptyOrCrossed) {
    std::mt19937 rng(23);
    for (const int slices : {1, 2, 5, 40}) {
        Volume<unsigned char> v(70, 9, 40);
        std::bernoulli_distribution on(0.12);
        for (int z = 20 - slices / 2; z < 20 - slices / 2 + slices; ++z)
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 70; ++x) v(x, y, z) = on(rng) ? 255 : 0;
        for (int z = 0; z < 40; ++z) v(z % 2 ? 69 : 0, z % 9, z) = 255;  // corner to corner over the slices
        const long long expected = testref::components26(v, 0);
        for (int threads : {1, 6, 15}) {
            fluxskel::setWorkerThreads(threads);
            EXPECT_EQ(fluxskel::components26(v, 0), expected) << slices << " slices, " << threads << " threads";
        }
    }
    fluxskel::setWorkerThreads(1);
}

}  // namespace
