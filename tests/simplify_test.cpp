// Skeleton post-processing: simplification by value, the threshold filter,
// gap filling along lines, loop importance and the removability test.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "skeleton/collapseSkel3d.h"
#include "tests/test_util.h"

extern bool first;

namespace {


// An initialised skeletonizer over an empty n^3 volume; tests set the marks.
struct Scene {
    collapseSkel3d skel;
    Volume<float> V;
    explicit Scene(int n, int depth = -1) : V(n, n, depth < 0 ? n : depth) {
        Volume<unsigned char> input(n, n, depth < 0 ? n : depth);
        skel.init(input, 150, 0, nullptr, nullptr);
    }
    unsigned char& mark(int x, int y, int z) { return skel.thin_img(x, y, z); }
    int idx(int x, int y, int z) const { return z + V.getDepth() * (y + V.getHeight() * x); }
    // inv_ft holds exactly the given feature voxels; `source` has importance
    // `value` and the first of them as its feature voxel.
    void features(std::array<int, 3> source, float value, std::vector<std::array<int, 3>> stored) {
        skel.inv_ft.clear();
        skel.inv_ft.resize(static_cast<std::size_t>(V.getWidth()) * V.getHeight() * V.getDepth());
        for (const auto& f : stored) skel.inv_ft.insert(idx(f[0], f[1], f[2]));
        skel.ft(source[0], source[1], source[2]) = idx(stored[0][0], stored[0][1], stored[0][2]);
        skel.imp(source[0], source[1], source[2]) = value;
    }
};

// --- simplify_skel ---------------------------------------------------------------------

TEST(SimplifySkelTest, FirstCallBuildsTheSkeletonFromTheThreshold) {
    // Threshold above every value: every inner mark becomes 0, the outer layer
    // keeps its marks, nothing is removed or changed in V.
    Scene sc(6);
    sc.V.clearVolume(0.5f);
    sc.mark(2, 2, 2) = 255;
    sc.mark(0, 3, 3) = 77;
    first = false;
    sc.skel.simplify_skel(sc.V, 1.0f, 0.0f);
    EXPECT_TRUE(first);
    EXPECT_EQ(sc.mark(2, 2, 2), 0);
    EXPECT_EQ(sc.mark(0, 3, 3), 77);
    for (int z = 0; z < 6; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_EQ(sc.V(x, y, z), 0.5f);

    // Fewer than three slices: nothing is listed, but the first call is used up.
    Scene flat(6, 2);
    flat.V.clearVolume(1.0f);
    first = false;
    flat.skel.simplify_skel(flat.V, 0.5f, 0.0f);
    EXPECT_TRUE(first);
    EXPECT_EQ(flat.mark(2, 2, 1), 0);
    EXPECT_EQ(flat.V(2, 2, 1), 1.0f);
}

// Two voxels, both simple at first: the one with the lower value (or the
// earlier one on a tie) goes; the other is then isolated, no longer simple,
// and is kept with a value of at least a + 1e-7.
TEST(SimplifySkelTest, LowestValueGoesFirstAndRemovalsAreRetested) {
    const float a = 0.5f, below = a - 1e-7f, above = a + 1e-7f;
    struct Case {
        float vp, vq;
        bool pRemoved;
        float vpAfter, vqAfter;
    };
    const Case cases[] = {
        {0.7f, 0.9f, true, below, 0.9f},
        {0.9f, 0.7f, false, 0.9f, below},
        {0.8f, 0.8f, true, below, 0.8f},   // tie: list order (p comes first in the scan)
        {0.5f, 0.5f, true, below, above},  // kept at exactly a: raised just above
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.vp) + " " + std::to_string(k.vq));
        Scene sc(7);
        sc.V(3, 3, 3) = k.vp;
        sc.V(4, 3, 3) = k.vq;
        sc.V(1, 1, 1) = 0.4f;  // below the threshold: background
        first = false;
        sc.skel.simplify_skel(sc.V, a, 0.0f);
        EXPECT_EQ(sc.mark(3, 3, 3) == 0, k.pRemoved);
        EXPECT_EQ(sc.mark(4, 3, 3) == 0, !k.pRemoved);
        EXPECT_EQ(sc.V(3, 3, 3), k.vpAfter);
        EXPECT_EQ(sc.V(4, 3, 3), k.vqAfter);
        EXPECT_EQ(sc.V(1, 1, 1), 0.4f);
        EXPECT_EQ(sc.mark(1, 1, 1), 0);
    }
}

TEST(SimplifySkelTest, SolidBlockLosesOnlyBoundaryVoxelsAndInteriorKeepsItsValue) {
    Scene sc(7);
    for (int z = 2; z <= 4; ++z)
        for (int y = 2; y <= 4; ++y)
            for (int x = 2; x <= 4; ++x) sc.V(x, y, z) = 1.0f + 0.01f * static_cast<float>(x + 3 * y + 9 * z);
    first = false;
    sc.skel.simplify_skel(sc.V, 0.5f, 0.0f);
    int removed = 0;
    for (int z = 2; z <= 4; ++z)
        for (int y = 2; y <= 4; ++y)
            for (int x = 2; x <= 4; ++x) {
                const float v0 = 1.0f + 0.01f * static_cast<float>(x + 3 * y + 9 * z);
                if (sc.mark(x, y, z) == 0) {
                    ++removed;
                    EXPECT_EQ(sc.V(x, y, z), 0.5f - 1e-7f);
                } else {
                    EXPECT_EQ(sc.mark(x, y, z), 255);
                    EXPECT_EQ(sc.V(x, y, z), v0);
                }
            }
    // The centre is interior (not simple) at the start, so no candidate of this
    // call; the boundary peels off around it, lowest value first.
    EXPECT_EQ(sc.mark(3, 3, 3), 255);
    EXPECT_EQ(sc.V(3, 3, 3), 1.0f + 0.01f * 39.0f);
    EXPECT_EQ(sc.mark(2, 2, 2), 0);
    EXPECT_GT(removed, 0);

    // A later call works on the marks as they are: the interior voxel of a
    // full block is raised to just above the threshold.
    Scene later(7);
    for (int z = 2; z <= 4; ++z)
        for (int y = 2; y <= 4; ++y)
            for (int x = 2; x <= 4; ++x) {
                later.mark(x, y, z) = 254;
                later.V(x, y, z) = 0.2f;
            }
    later.V(1, 1, 1) = 3.0f;  // not object: not touched, even though above a
    first = true;
    later.skel.simplify_skel(later.V, 0.5f, 0.0f);
    EXPECT_EQ(later.V(3, 3, 3), 0.5f + 1e-7f);
    EXPECT_EQ(later.mark(3, 3, 3), 254);
    EXPECT_EQ(later.V(1, 1, 1), 3.0f);
    EXPECT_EQ(later.mark(1, 1, 1), 0);
    int gone = 0;
    for (int z = 2; z <= 4; ++z)
        for (int y = 2; y <= 4; ++y)
            for (int x = 2; x <= 4; ++x) {
                if (x == 3 && y == 3 && z == 3) continue;
                const bool removedHere = later.mark(x, y, z) == 0;
                gone += removedHere;
                EXPECT_EQ(later.V(x, y, z), removedHere ? 0.5f - 1e-7f : 0.5f + 1e-7f);
            }
    EXPECT_GT(gone, 0);
}

// --- simplify_skel_filter ----------------------------------------------------------------

TEST(SimplifySkelFilterTest, RebuildsMarksAndFillsMostlySurroundedVoxels) {
    struct Case {
        int neighbours;
        float gain;  // 0.1 * mean value of the object neighbours
    };
    for (const Case k : {Case{8, 0.0f}, Case{9, 0.1f}, Case{12, 0.2f}}) {
        SCOPED_TRACE(k.neighbours);
        Scene sc(7);
        sc.V(3, 3, 3) = 0.25f;  // below a: background
        int placed = 0;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx | dy | dz) == 0 || placed == k.neighbours) continue;
                    sc.V(3 + dx, 3 + dy, 3 + dz) = k.neighbours == 12 ? 2.0f : 1.0f;
                    ++placed;
                }
        sc.mark(5, 5, 5) = 254;  // stale mark below the threshold
        sc.mark(0, 0, 0) = 9;    // outer layer: kept
        sc.skel.simplify_skel_filter(sc.V, 0.5f, 0.0f);
        EXPECT_FLOAT_EQ(sc.V(3, 3, 3), 0.25f + k.gain);
        EXPECT_EQ(sc.mark(3, 3, 3), 0);
        EXPECT_EQ(sc.mark(2, 2, 2), 255);
        EXPECT_EQ(sc.mark(5, 5, 5), 0);
        EXPECT_EQ(sc.mark(0, 0, 0), 9);
        EXPECT_EQ(sc.V(2, 2, 2), k.neighbours == 12 ? 2.0f : 1.0f);  // object voxels unchanged
    }
}

// --- fillGaps ---------------------------------------------------------------------------------

// One important voxel c = (4, 4, 4) with feature voxel f = (4, 4, 1); the
// feature voxels stored around f are f and f2 = (5, 4, 1); a third one far
// away is not collected.
TEST(FillGapsTest, PaintsFallingLinesTowardsTheNearbyFeatureVoxels) {
    Scene sc(9);
    sc.features({4, 4, 4}, 1.0f, {{4, 4, 1}, {5, 4, 1}, {4, 4, 7}});
    collapseSkel3d& s = sc.skel;
    // A second source on the first line, brighter than the line there: the
    // maximum wins. A voxel below thr is no source and ends at 0.
    s.imp(4, 4, 2) = 0.8f;
    s.ft(4, 4, 2) = sc.idx(4, 4, 1);
    s.imp(2, 2, 2) = 0.1f;
    const std::string out = testutil::stdoutOf([&] { s.fillGaps(0.5f); });
    EXPECT_EQ(out, "");
    // Lines (4,4,4)-(4,4,1) and (4,4,4)-(5,4,1), each 4 points: 1, 2/3, 1/3, 0.
    EXPECT_FLOAT_EQ(s.imp(4, 4, 4), 1.0f);
    EXPECT_FLOAT_EQ(s.imp(4, 4, 3), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(s.imp(5, 4, 2), 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(s.imp(4, 4, 2), 0.8f);
    int painted = 0;
    for (int z = 0; z < 9; ++z)
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) painted += s.imp(x, y, z) != 0.0f;
    EXPECT_EQ(painted, 4);

    // thr above every importance: everything becomes 0.
    s.fillGaps(2.0f);
    for (int z = 0; z < 9; ++z)
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x) ASSERT_EQ(s.imp(x, y, z), 0.0f);
}

TEST(FillGapsTest, ALineOfOnePointPrintsBlaAndLeavesNoTrace) {
    Scene sc(7);
    sc.features({3, 3, 3}, 1.0f, {{3, 3, 3}});
    collapseSkel3d& s = sc.skel;
    EXPECT_EQ(testutil::stdoutOf([&] { s.fillGaps(0.5f); }), "bla\n");
    EXPECT_EQ(s.imp(3, 3, 3), 0.0f);
}

// Feature voxels on a face of the volume: the positions of their
// neighbourhood outside the volume hold nothing and are not read.
TEST(FillGapsTest, FeatureVoxelNeighbourhoodOutsideTheVolumeIsSkipped) {
    Scene sc(6);
    sc.features({1, 2, 2}, 1.0f, {{0, 2, 2}, {0, 3, 2}});
    collapseSkel3d& s = sc.skel;
    s.imp(0, 0, 0) = 1.0f;  // a corner voxel that is its own feature voxel
    s.fillGaps(0.5f);
    EXPECT_EQ(s.imp(1, 2, 2), 1.0f);
    EXPECT_EQ(s.imp(0, 2, 2), 0.0f);
    EXPECT_FLOAT_EQ(s.imp(0, 3, 2), 0.0f);
    EXPECT_EQ(s.imp(0, 0, 0), 0.0f);  // nothing stored around it

    // With thr = 0 every voxel is a source, the outer layer included.
    const std::string out = testutil::stdoutOf([&] { s.fillGaps(0.0f); });
    EXPECT_EQ(s.imp(1, 2, 2), 1.0f);
    EXPECT_NE(out.find("bla"), std::string::npos);
}

// --- assignImpLoops and isRemovable -------------------------------------------------------------

TEST(AssignImpLoopsTest, MarksAbove128GetImportanceOne) {
    Scene sc(5);
    const unsigned char marks[] = {0, 1, 128, 129, 253, 254, 255};
    for (int i = 0; i < 7; ++i) {
        sc.mark(i % 5, i / 5, 1) = marks[i];
        sc.skel.imp(i % 5, i / 5, 1) = 0.25f;
    }
    sc.skel.assignImpLoops();
    for (int i = 0; i < 7; ++i) EXPECT_EQ(sc.skel.imp(i % 5, i / 5, 1), marks[i] > 128 ? 1.0f : 0.25f) << int(marks[i]);
}

TEST(IsRemovableTest, ObjectOneStepAlongTheVelocity) {
    struct Case {
        const char* name;
        int cx;               // the voxel tested is (cx, 3, 3)
        float vx, v;          // velocity (vx, 0, 0) and V(c)
        std::vector<std::array<int, 3>> object;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"near corner of the cell", 3, 1, 0, {{4, 3, 3}}, true},
        {"far corner of the cell", 3, 1, 0, {{5, 4, 4}}, true},
        {"beside the cell", 3, 1, 0, {{4, 2, 3}}, false},
        {"beyond the cell", 3, 1, 0, {{6, 3, 3}}, false},
        {"the voxel itself", 3, 1, 0, {{3, 3, 3}}, false},
        {"zero velocity", 3, 0, 0, {{4, 3, 3}, {3, 3, 3}}, false},
        {"V(c) = -1e-7 leaves no direction", 3, 1, -1e-7f, {{4, 3, 3}, {2, 3, 3}, {3, 3, 3}}, false},
        {"negative V reverses the step", 3, 1, -1, {{2, 3, 3}}, true},
        {"step leaves the volume", 8, 1, 0, {{0, 4, 3}, {1, 4, 3}, {0, 4, 4}}, false},
        {"half the cell outside", 7, 1, 0, {{8, 3, 3}}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Scene sc(9);
        for (const auto& o : k.object) sc.mark(o[0], o[1], o[2]) = 255;
        sc.skel.vx(k.cx, 3, 3) = k.vx;
        sc.V(k.cx, 3, 3) = k.v;
        EXPECT_EQ(sc.skel.isRemovable(k.cx, 3, 3, sc.V), k.expected);
    }
    // Every voxel of the landing cell counts.
    for (int i = 0; i < 8; ++i) {
        Scene sc(9);
        sc.mark(4 + (i & 1), 3 + ((i >> 1) & 1), 3 + (i >> 2)) = 255;
        sc.skel.vx(3, 3, 3) = 2.0f;
        EXPECT_TRUE(sc.skel.isRemovable(3, 3, 3, sc.V)) << i;
    }
}

}  // namespace
