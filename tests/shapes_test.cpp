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
                    const bool inner = x >= margin && x < n - margin && y >= margin && y < n - margin &&
                                       z >= margin && z < n - margin;
                    marginEmpty = marginEmpty && inner;
                }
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
        EXPECT_EQ(count > 0, z == 10) << z;
    }
}

TEST(Shapes, SeedsSitOnObjectVoxelsOfTheBorderedVolume) {
    Volume<unsigned char> v;
    ASSERT_TRUE(shapes::make("torus", 20, v));
    const auto seeds = shapes::pickSeeds(v, 4, 2);
    ASSERT_EQ(seeds.size(), 4u);
    for (const shapes::Seed& s : seeds) EXPECT_EQ(v(s.pos[2] - 2, s.pos[1] - 2, s.pos[0] - 2), shapes::kObject);
}

}  // namespace
