// BitVolume: bits per plane, the block gathers against voxel-by-voxel reads,
// and the enclosed-voxel mask against a direct count of face neighbours.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "skeleton/bit_volume.h"

namespace {

using fluxskel::BitVolume;

// A random two-plane volume; plane 1 is the complement of plane 0, so a
// gather that reads the wrong plane cannot pass. Density p for plane 0.
BitVolume randomVolume(int w, int h, int d, double p, std::mt19937& rng) {
    BitVolume v(w, h, d, 2);
    std::bernoulli_distribution on(p);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (on(rng)) v.set(x, y, z, 0);
                else v.set(x, y, z, 1);
            }
    return v;
}

// What the gathers must give, read bit by bit; voxels outside the grid are
// clear.
bool at(const BitVolume& v, int w, int h, int d, int x, int y, int z, int plane) {
    if (x < 0 || y < 0 || z < 0 || x >= w || y >= h || z >= d) return false;
    return v.get(x, y, z, plane);
}

TEST(BitVolume, SetClearAndPlanesAreIndependent) {
    BitVolume v(17, 5, 3, 3);
    v.set(16, 4, 2, 1);
    v.set(0, 0, 0, 2);
    EXPECT_TRUE(v.get(16, 4, 2, 1));
    EXPECT_FALSE(v.get(16, 4, 2, 0));
    EXPECT_FALSE(v.get(16, 4, 2, 2));
    EXPECT_TRUE(v.get(0, 0, 0, 2));
    v.clear(16, 4, 2, 1);
    EXPECT_FALSE(v.get(16, 4, 2, 1));
    EXPECT_TRUE(v.get(0, 0, 0, 2));
}

// Every voxel of odd-sized grids, at the borders too (the margins read as
// clear), for both planes and densities from sparse to full.
TEST(BitVolume, GathersMatchBitByBitReads) {
    std::mt19937 rng(7);
    const int w = 13, h = 6, d = 5;
    for (double p : {0.1, 0.5, 0.9}) {
        const BitVolume v = randomVolume(w, h, d, p, rng);
        for (int plane = 0; plane < 2; ++plane)
            for (int z = 0; z < d; ++z)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        std::uint32_t block = 0;
                        for (int dz = -1; dz <= 1; ++dz)
                            for (int dy = -1; dy <= 1; ++dy)
                                for (int dx = -1; dx <= 1; ++dx)
                                    if (at(v, w, h, d, x + dx, y + dy, z + dz, plane))
                                        block |= fluxskel::topo::bit(dx, dy, dz);
                        ASSERT_EQ(v.blockMask(x, y, z, plane), block) << x << "," << y << "," << z;
                        std::uint32_t around[5];
                        v.block5(x, y, z, plane, around);
                        for (int s = 0; s < 5; ++s)
                            for (int t = 0; t < 5; ++t)
                                for (int u = 0; u < 5; ++u)
                                    ASSERT_EQ((around[s] >> (u + 5 * t)) & 1u,
                                              std::uint32_t(at(v, w, h, d, x + u - 2, y + t - 2, z + s - 2, plane)));
                    }
    }
}

// maskIn5 and enclosedIn5 on random 5x5x5 gathers against direct reads of
// the gather; the densities make both answers of enclosedIn5 common.
TEST(BitVolume, MasksOfAGatherMatchDirectReads) {
    std::mt19937 rng(11);
    auto get = [](const std::uint32_t g[5], int u, int t, int s) { return (g[s] >> (u + 5 * t)) & 1u; };
    long enclosed = 0, open = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        std::bernoulli_distribution on(trial % 2 ? 0.95 : 0.7);
        std::uint32_t g[5] = {};
        for (int s = 0; s < 5; ++s)
            for (int i = 0; i < 25; ++i) g[s] |= std::uint32_t(on(rng)) << i;
        std::uint32_t expectEnclosed = 0;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int u = dx + 2, t = dy + 2, s = dz + 2;
                    const bool faces = get(g, u - 1, t, s) && get(g, u + 1, t, s) && get(g, u, t - 1, s) &&
                                       get(g, u, t + 1, s) && get(g, u, t, s - 1) && get(g, u, t, s + 1);
                    if (faces) expectEnclosed |= fluxskel::topo::bit(dx, dy, dz);
                    (faces ? enclosed : open) += 1;
                    std::uint32_t block = 0;
                    for (int ez = -1; ez <= 1; ++ez)
                        for (int ey = -1; ey <= 1; ++ey)
                            for (int ex = -1; ex <= 1; ++ex)
                                if (get(g, u + ex, t + ey, s + ez)) block |= fluxskel::topo::bit(ex, ey, ez);
                    ASSERT_EQ(BitVolume::maskIn5(g, dx, dy, dz), block);
                }
        ASSERT_EQ(BitVolume::enclosedIn5(g), expectEnclosed) << "trial " << trial;
    }
    EXPECT_GT(enclosed, 20000);
    EXPECT_GT(open, 20000);
}

// The row and word reads against bit-by-bit reads, on widths around the
// byte and word sizes (where the margins are read), sparse to full.
TEST(BitVolume, RowsAndWordsMatchBitByBitReads) {
    std::mt19937 rng(5);
    for (int w : {1, 7, 8, 9, 63, 64, 65, 130}) {
        for (double p : {0.05, 0.6, 1.0}) {
            SCOPED_TRACE(testing::Message() << "w " << w << " p " << p);
            const int h = 4, d = 3;
            std::bernoulli_distribution on(p);
            std::uniform_int_distribution<int> mark(1, 255);
            BitVolume v(w, h, d, 2);
            std::vector<std::uint8_t> values(std::size_t(w) * h * d);
            for (int z = 0; z < d; ++z)
                for (int y = 0; y < h; ++y) {
                    std::uint8_t* row = values.data() + (std::size_t(z) * h + y) * w;
                    std::size_t expected = 0;
                    for (int x = 0; x < w; ++x) {
                        row[x] = on(rng) ? std::uint8_t(mark(rng)) : 0;
                        expected += row[x] != 0;
                    }
                    ASSERT_EQ(v.setRow(y, z, 1, row, w), expected);
                }
            for (int z = 0; z < d; ++z)
                for (int y = 0; y < h; ++y)
                    for (int x0 = 0; x0 < w; x0 += 8) {
                        std::uint64_t word = 0, filled = 0;
                        for (int j = 0; j < 64; ++j) {
                            const int x = x0 + j;
                            if (at(v, w, h, d, x, y, z, 1)) word |= std::uint64_t(1) << j;
                            if (x < w && v.blockMask(x, y, z, 1) == fluxskel::topo::kBlock)
                                filled |= std::uint64_t(1) << j;
                            if (x < w) {
                                ASSERT_EQ(v.get(x, y, z, 1), values[(std::size_t(z) * h + y) * w + x] != 0);
                                ASSERT_FALSE(v.get(x, y, z, 0));
                            }
                        }
                        ASSERT_EQ(v.bits64(x0, y, z, 1), word) << x0 << "," << y << "," << z;
                        // Past the width the blocks are never full.
                        ASSERT_EQ(v.filledBlocks(x0, y, z, 1), filled) << x0 << "," << y << "," << z;
                    }
        }
    }
}

}  // namespace
