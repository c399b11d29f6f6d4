/*
 * Checks hasBackgroundNeighbour, which tells whether any of the 26 voxels around a given one is at
 * or below a threshold. One test compares it with a plain loop over a random volume, the other
 * moves a single background voxel through a 3x3x3 block. Only inner voxels are asked about, as
 * neighbours are read one step out on each axis.
 */
#include "skeleton/background_neighbour.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The 26 neighbours one by one.
bool bruteForce(const Volume<unsigned char>& v, int x, int y, int z, int t) {
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx || dy || dz) && v(x + dx, y + dy, z + dz) <= t) return true;
    return false;
}

TEST(BackgroundNeighbour, MatchesTheNeighboursOneByOneForSeveralThresholds) {
    // Sparse background, so that both answers occur often.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> value(0, 255);
    Volume<unsigned char> v(9, 8, 7);
    for (int z = 0; z < 7; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x) {
                const int r = value(rng);
                // About one voxel in 32 becomes 0 or 1, the rest 250 to 255. Thresholds 0 and 1
                // thus find few background voxels, 252 many, and 255 takes in every voxel.
                v(x, y, z) = static_cast<unsigned char>(r < 8 ? r / 4 : 250 + r % 6);
            }
    int yes = 0, no = 0;
    for (int t : {0, 1, 252, 255})
        for (int z = 1; z < 6; ++z)
            for (int y = 1; y < 7; ++y)
                for (int x = 1; x < 8; ++x) {
                    const bool want = bruteForce(v, x, y, z, t);
                    ASSERT_EQ(fluxskel::hasBackgroundNeighbour(v, x, y, z, t), want) << x << y << z << " t " << t;
                    (want ? yes : no)++;
                }
    EXPECT_GT(yes, 0);
    EXPECT_GT(no, 0);
}

TEST(BackgroundNeighbour, IgnoresTheVoxelItselfAndSeesEveryNeighbour) {
    Volume<unsigned char> v(3, 3, 3);
    v.clearVolume(1);
    v(1, 1, 1) = 0;
    EXPECT_FALSE(fluxskel::hasBackgroundNeighbour(v, 1, 1, 1));
    v(1, 1, 1) = 1;
    for (int i = 0; i < 27; ++i) {
        // Index 13 is the centre: 13 % 3, 13 / 3 % 3 and 13 / 9 are all 1.
        if (i == 13) continue;
        v(i % 3, i / 3 % 3, i / 9) = 0;
        EXPECT_TRUE(fluxskel::hasBackgroundNeighbour(v, 1, 1, 1)) << i;
        v(i % 3, i / 3 % 3, i / 9) = 1;
    }
}

}  // namespace
