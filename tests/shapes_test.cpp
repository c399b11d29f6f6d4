/*
 * Builds the sample volumes by name and scans them voxel by voxel, checking properties that hold
 * whatever the exact shape: values used, empty margin, thickness. Seeds and label volumes get the
 * same treatment. Each test makes its own volumes, so the order of the tests does not matter.
 */
#include "tools/shapes.h"

#include <gtest/gtest.h>

namespace {

TEST(Shapes, EveryShapeHasObjectAndAnEmptyMargin) {
    constexpr int n = 24, margin = 2;
    for (const std::string& name : shapes::names()) {
        Volume<unsigned char> v;
        ASSERT_TRUE(shapes::make(name, n, v)) << name;
        ASSERT_EQ(v.getWidth(), n);
        ASSERT_EQ(v.getDepth(), n);
        long objects = 0;
        bool marginEmpty = true;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    const unsigned char value = v(x, y, z);
                    EXPECT_TRUE(value == 0 || value == shapes::kObject);
                    if (!value) continue;
                    ++objects;
                    // With n = 24 and margin = 2, object voxels may have coordinates 2 to 21 on
                    // each axis.
                    const bool inner = x >= margin && x < n - margin && y >= margin && y < n - margin &&
                                       z >= margin && z < n - margin;
                    marginEmpty = marginEmpty && inner;
                }
        // Without this check an empty volume would pass, since marginEmpty starts true and only
        // object voxels can clear it.
        EXPECT_GT(objects, 0) << name;
        EXPECT_TRUE(marginEmpty) << name;
    }
}

TEST(Shapes, UnknownNameOrTooSmallSizeIsRefused) {
    Volume<unsigned char> v;
    EXPECT_FALSE(shapes::make("cube-ish", 16, v));
    EXPECT_FALSE(shapes::make("ball", shapes::kMinSize - 1, v));
}

TEST(Shapes, PlateIsOneVoxelThick) {
    Volume<unsigned char> v;
    ASSERT_TRUE(shapes::make("plate", 20, v));
    for (int z = 0; z < 20; ++z) {
        long count = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) count += v(x, y, z) != 0;
        // Slice 10 must hold object voxels and every other slice none, so a missing plate fails as
        // well as a thick one.
        EXPECT_EQ(count > 0, z == 10) << z;
    }
}

TEST(Shapes, SeedsSitOnObjectVoxelsOfTheBorderedVolume) {
    Volume<unsigned char> v;
    ASSERT_TRUE(shapes::make("torus", 20, v));
    const auto seeds = shapes::pickSeeds(v, 4, 2);
    ASSERT_EQ(seeds.size(), 4u);
    // Seed positions are stored z, y, x and include the border of 2, while v is indexed x, y, z
    // without it; hence the reversed order and the subtraction.
    for (const shapes::Seed& s : seeds) EXPECT_EQ(v(s.pos[2] - 2, s.pos[1] - 2, s.pos[0] - 2), shapes::kObject);
}

TEST(Shapes, LabelsArePackedTouchingAndInsideTheMargin) {
    const fluxskel::LabelVolume v = shapes::makeLabels(64, 30, 3);
    const fluxskel::LabelVolume again = shapes::makeLabels(64, 30, 3);
    EXPECT_EQ(v.labels, again.labels);
    long long object = 0, touching = 0;
    for (int z = 0; z < v.d; ++z)
        for (int y = 0; y < v.h; ++y)
            for (int x = 0; x < v.w; ++x) {
                const std::uint32_t l = v.at(x, y, z);
                if (l == 0) continue;
                ++object;
                EXPECT_LE(l, 30u);
                EXPECT_TRUE(x >= 2 && y >= 2 && z >= 2 && x < 62 && y < 62 && z < 62);
                // Looking only towards +x counts a touching pair once; the bound is tested first
                // so that the last column reads nothing outside.
                if (x + 1 < v.w && v.at(x + 1, y, z) != 0 && v.at(x + 1, y, z) != l) ++touching;
            }
    // More than a tenth of the 262144 voxels must be labelled, that is, over 26214.
    EXPECT_GT(object, 64LL * 64 * 64 / 10);
    EXPECT_GT(touching, 0);
}

}  // namespace
