/*
 * Checks the Volume container on small grids whose expected values are worked out by hand:
 * construction, indexing, copying, resizing, flattening, and the whole-volume operations. Most
 * tests write a few voxels through v(x, y, z), run one operation and read the result back.
 * Resizing is the part with state to watch, because makeVolume may leave the existing slices in
 * place while makeUnfilledVolume replaces them. Several checks run on more than one element type,
 * since ordering and overflow depend on it.
 */
#include "volume/Volume.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Volume, SizedConstructorMakesZeroedIndependentSlices) {
    Volume<unsigned char> v(4, 3, 2);
    EXPECT_EQ(v.getWidth(), 4);
    EXPECT_EQ(v.getHeight(), 3);
    EXPECT_EQ(v.getDepth(), 2);
    for (int z = 0; z < 2; ++z) {
        EXPECT_STREQ(v[z].getName(), "");
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) EXPECT_EQ(v[z][y][x], 0);
    }
    // Each slice owns its own pixel buffer, so a pointer into one slice cannot be walked into the
    // next.
    EXPECT_NE(v[0].getPixels(), v[1].getPixels());
}

// The three sides and the three indices all differ, so swapping any two coordinates would reach
// another voxel.
TEST(Volume, CallOperatorIsColumnRowSlice) {
    Volume<int> v(3, 4, 5);
    v(1, 2, 3) = 17;
    EXPECT_EQ(v[3][2][1], 17);
    EXPECT_EQ(&v(1, 2, 3), &v[3][2][1]);
}

TEST(Volume, CopyAndAssignmentAreDeep) {
    Volume<float> a(2, 2, 2);
    a(1, 1, 1) = 3.0f;
    Volume<float> b(a);
    Volume<float> c;
    c = a;
    a(1, 1, 1) = 4.0f;
    EXPECT_EQ(b(1, 1, 1), 3.0f);
    EXPECT_EQ(c(1, 1, 1), 3.0f);
    // Self-assignment through an alias: an operator= that released its slices before copying would
    // lose the depth and the 3.0 checked below.
    Volume<float>& self = c;
    c = self;
    EXPECT_EQ(c.getDepth(), 2);
    EXPECT_EQ(c(1, 1, 1), 3.0f);
}

TEST(Volume, MakeVolumeKeepsAVolumeOfTheSameDepth) {
    Volume<char> v(4, 3, 2);
    v(0, 0, 0) = 5;
    // The depth is already 2, so the requested 5 x 5 is ignored and the old voxels survive.
    // Callers cannot rely on this call to resize or to clear.
    v.makeVolume(5, 5, 2);
    EXPECT_EQ(v.getWidth(), 4);
    EXPECT_EQ(v.getHeight(), 3);
    EXPECT_EQ(v(0, 0, 0), 5);
    v.makeVolume(5, 5, 3);
    EXPECT_EQ(v.getWidth(), 5);
    EXPECT_EQ(v.getHeight(), 5);
    EXPECT_EQ(v.getDepth(), 3);
    EXPECT_EQ(v(0, 0, 0), 0);
}

// Unlike makeVolume, the unfilled form always replaces the slices, even at
// the same depth, with rows laid out as in a zeroed volume.
TEST(Volume, MakeUnfilledVolumeAlwaysReplacesTheSlices) {
    Volume<int> v(4, 3, 2);
    // The first size keeps depth 2, the case in which makeVolume would do nothing; the second
    // changes the depth as well.
    const int sizes[][3] = {{5, 6, 2}, {2, 2, 7}};
    for (const auto& size : sizes) {
        v.makeUnfilledVolume(size[0], size[1], size[2]);
        ASSERT_EQ(v.getWidth(), size[0]);
        ASSERT_EQ(v.getHeight(), size[1]);
        ASSERT_EQ(v.getDepth(), size[2]);
        for (int z = 0; z < size[2]; ++z)
            for (int y = 0; y < size[1]; ++y) EXPECT_EQ(v[z][y], v[z].getPixels() + y * size[0]);
    }
}

TEST(Volume, ToVectorFlattensXFastestAndResizes) {
    Volume<int> v(2, 3, 4);
    // The value spells out the coordinates: voxel (1, 2, 3) holds 321 and must land at 1 + 2 * (2
    // + 3 * 3) = 23, the last of 24 entries.
    for (int z = 0; z < 4; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) v(x, y, z) = 100 * z + 10 * y + x;
    // A larger buffer is cut down; an empty or smaller one (with stale
    // values) is replaced by a fresh one.
    for (std::size_t initial : {100u, 0u, 5u}) {
        std::vector<int> out(initial, -1);
        v.toVector(out);
        ASSERT_EQ(out.size(), 24u) << initial;
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 2; ++x) EXPECT_EQ(out[x + 2 * (y + 3 * z)], 100 * z + 10 * y + x) << initial;
    }
}

TEST(Volume, RangeCountsIndexZeroAsOutside) {
    struct Case {
        int x, y, z;
        bool inside;
    };
    // With sides of 4 the accepted indices run from 1 to 3: index 0 is rejected on each axis
    // although it is a valid voxel.
    const Case cases[] = {{0, 1, 1, false}, {3, 3, 3, true}, {4, 1, 1, false},
                          {1, 0, 1, false}, {1, 1, 0, false}, {1, 1, 4, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Volume<float>::range(c.x, c.y, c.z, 4, 4, 4), c.inside) << c.x << "," << c.y << "," << c.z;
}

TEST(Volume, GetMinMaxUsesTheElementOrder) {
    Volume<char> v(2, 2, 2);
    v.clearVolume(3);
    v(1, 0, 1) = -5;  // signed for char
    v(0, 1, 0) = 100;
    char mn = 0, mx = 0;
    v.getMinMax(mn, mx);
    EXPECT_EQ(mn, -5);
    EXPECT_EQ(mx, 100);

    Volume<unsigned char> same(3, 1, 1);
    same.clearVolume(7);
    // Starting from 0, a minimum that took the caller's value into account would stay 0 instead of
    // becoming 7.
    unsigned char a = 0, b = 0;
    same.getMinMax(a, b);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 7);
}

TEST(Volume, ScaleWrapsIntegerTypes) {
    Volume<unsigned char> bytes(1, 1, 1);
    bytes(0, 0, 0) = 200;
    // 200 * 2 = 400, which wraps modulo 256 to 144 rather than saturating at 255.
    bytes.scale(2);
    EXPECT_EQ(bytes(0, 0, 0), 144);
    Volume<float> reals(1, 1, 1);
    reals(0, 0, 0) = 1.5f;
    reals.scale(-2.0f);
    EXPECT_EQ(reals(0, 0, 0), -3.0f);
}

TEST(Volume, ClearVolumeSetsEveryVoxel) {
    Volume<int> v(3, 2, 2);
    v.clearVolume(9);
    EXPECT_EQ(v(2, 1, 1), 9);
    v.clearVolume();
    EXPECT_EQ(v(2, 1, 1), 0);
}

TEST(Volume, SameShapeComparesAllThreeSidesAcrossElementTypes) {
    struct Case {
        int w, h, d;
        bool same;
    };
    // Against a 4 x 3 x 2 byte volume.
    const Case cases[] = {{4, 3, 2, true}, {5, 3, 2, false}, {4, 2, 2, false},
                          {4, 3, 3, false}, {3, 4, 2, false}, {0, 0, 0, false}};
    const Volume<unsigned char> ref(4, 3, 2);
    // The 3 x 4 x 2 case has the same 24 voxels as the reference, so comparing counts would not be
    // enough. Both argument orders are tried.
    for (const Case& c : cases) {
        const Volume<float> v(c.w, c.h, c.d);
        EXPECT_EQ(sameShape(v, ref), c.same) << c.w << " x " << c.h << " x " << c.d;
        EXPECT_EQ(sameShape(ref, v), c.same) << c.w << " x " << c.h << " x " << c.d;
    }
    // Without slices only the depth counts.
    EXPECT_TRUE(sameShape(Volume<int>(), Volume<char>()));
}

}  // namespace
