// Anisotropic feature transform: nearest background voxel in physical
// distance, checked against a brute-force search with the same spacing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "distance/distance.h"
#include "distance/ft_3d_aniso.h"
#include "tests/distance_test_support.h"
#include "process/fatal.h"
#include "process/worker_threads.h"

namespace {

using namespace distance_test;
using fluxskel::GridSpacing;

struct Voxel {
    int x, y, z;
};

// Feature indices run with z fastest, then y, then x: f = (x * h + y) * d + z. With h = 3 and d =
// 4, f = 23 gives f / d = 5, so x = 1, y = 2, z = 3. This is not the x-fastest order in which the
// test loops visit voxels.
Voxel decode(int f, int h, int d) { return Voxel{(f / d) / h, (f / d) % h, f % d}; }

// Index differences are scaled per axis before squaring. With spacing 1, 1, 3 a voxel two steps
// away in x (4) is nearer than one a single step away in z (9).
double dist2(Voxel a, Voxel b, const GridSpacing& s) {
    const double dx = s.x * (a.x - b.x), dy = s.y * (a.y - b.y), dz = s.z * (a.z - b.z);
    return dx * dx + dy * dy + dz * dz;
}

/// Squared physical distance from every voxel to its nearest background
/// voxel by trying them all; -1 without background.
std::vector<double> bruteDistances(Volume<unsigned char>& v, const GridSpacing& s) {
    const int w = v.getWidth(), h = v.getHeight(), d = v.getDepth();
    std::vector<Voxel> bg;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (v(x, y, z) <= kT) bg.push_back({x, y, z});
    std::vector<double> out;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // No real squared distance is negative, so -1 can mark a volume without
                // background.
                double best = bg.empty() ? -1 : std::numeric_limits<double>::max();
                for (const Voxel& p : bg) best = std::min(best, dist2(Voxel{x, y, z}, p, s));
                out.push_back(best);
            }
    return out;
}

/// Checks that F names a background voxel at the brute-force distance of
/// every voxel and that dist holds that distance.
void expectNearest(Volume<unsigned char>& v, const GridSpacing& s) {
    const int w = v.getWidth(), h = v.getHeight(), d = v.getDepth();
    const std::vector<unsigned char> before = flat(v);
    Volume<int> F(w, h, d);
    fluxskel::ft_3d_aniso(F, v, kT, s);
    Volume<float> dist(w, h, d);
    // Returns the largest distance it wrote, which is checked after the loop.
    const float largest = fluxskel::featureDistance(dist, F, s);
    const std::vector<double> expected = bruteDistances(v, s);
    double expectedLargest = 0;
    std::size_t i = 0;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x, ++i) {
                SCOPED_TRACE("voxel " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z));
                // Without any background there is no feature to name, and F must hold -1. The
                // contents of dist are not checked then.
                if (expected[i] < 0) {
                    ASSERT_EQ(F(x, y, z), -1);
                    continue;
                }
                const int f = F(x, y, z);
                // Must come before the decoding, since the decoded voxel is used to read v.
                ASSERT_TRUE(f >= 0 && f < w * h * d);
                const Voxel p = decode(f, h, d);
                ASSERT_LE(v(p.x, p.y, p.z), kT) << "feature voxel is object";
                // The distance is compared, not the voxel, because several background voxels can
                // be equally near. The tolerance is absolute for small distances and relative for
                // large ones.
                ASSERT_NEAR(dist2(Voxel{x, y, z}, p, s), expected[i], 1e-9 * (1 + expected[i]));
                // Looser than the check above because dist holds floats.
                ASSERT_NEAR(dist(x, y, z), std::sqrt(expected[i]), 1e-5 * (1 + std::sqrt(expected[i])));
                expectedLargest = std::max(expectedLargest, std::sqrt(expected[i]));
            }
    // When there is no background, expectedLargest is still 0, so the returned maximum must be 0
    // too.
    EXPECT_NEAR(largest, expectedLargest, 1e-5 * (1 + expectedLargest));
    EXPECT_EQ(flat(v), before) << "input modified";
}

TEST(Ft3dAniso, MatchesBruteForceOnRandomVolumes) {
    // Covers equal spacing, one axis coarser or finer than the others, and three different
    // spacings.
    const GridSpacing spacings[] = {{1, 1, 1}, {1, 1, 3}, {0.3, 1, 1}, {1, 0.5, 1}, {2.5, 0.7, 1.3}};
    // Single voxel, lines along each axis, several blocks along x, unequal
    // sides, a full cube.
    const Size sizes[] = {{1, 1, 1}, {9, 1, 1}, {1, 9, 1}, {1, 1, 9}, {37, 3, 4}, {3, 4, 37}, {17, 20, 19}};
    // Sparse to dense object; the dense ones leave rows without background.
    const double fills[] = {0.0, 0.3, 0.8, 0.97, 1.0};
    for (const GridSpacing& s : spacings)
        for (const Size& size : sizes)
            for (double p : fills)
                for (unsigned seed = 1; seed <= 2; ++seed) {
                    if ((p == 0.0 || p == 1.0) && seed > 1) continue;
                    Volume<unsigned char> v = randomVolume(size, p, seed);
                    SCOPED_TRACE(describe(size, p, seed) + " spacing " + std::to_string(s.x) + " " +
                                 std::to_string(s.y) + " " + std::to_string(s.z));
                    expectNearest(v, s);
                }
}

TEST(Ft3dAniso, UnitSpacingGivesTheGridTransformsDistances) {
    // Same squared distance as ft_3d at every voxel (ties may pick another voxel).
    Volume<unsigned char> v = randomVolume(Size{40, 33, 29}, 0.9, 7);
    Volume<int> grid(40, 33, 29), aniso(40, 33, 29);
    ft_3d(grid, v, kT);
    fluxskel::ft_3d_aniso(aniso, v, kT, GridSpacing{});
    Volume<float> dg(40, 33, 29), da(40, 33, 29);
    // Both feature volumes go through the same function, so equal squared distances must give
    // identical floats, and the comparison below has no tolerance.
    fluxskel::featureDistance(dg, grid, GridSpacing{});
    fluxskel::featureDistance(da, aniso, GridSpacing{});
    std::vector<float> a, b;
    dg.toVector(a);
    da.toVector(b);
    EXPECT_EQ(a, b);
}

TEST(Ft3dAniso, SameResultWithWorkerThreads) {
    Volume<unsigned char> v = randomVolume(Size{45, 38, 31}, 0.85, 3);
    const GridSpacing s{1, 1, 3};
    Volume<int> one(45, 38, 31), four(45, 38, 31);
    fluxskel::ft_3d_aniso(one, v, kT, s);
    fluxskel::setWorkerThreads(4);
    fluxskel::ft_3d_aniso(four, v, kT, s);
    // Restores one thread for the tests that follow.
    fluxskel::setWorkerThreads(1);
    // Compares the feature indices themselves, so ties must be settled the same way whatever the
    // number of threads.
    EXPECT_EQ(flat(one), flat(four));
}

TEST(Ft3dAniso, RefusesBadSpacingAndSizes) {
    fluxskel::ScopedThrowingFatalHandler guard;
    Volume<unsigned char> v(4, 4, 4);
    // Only the width differs, which must be enough for a refusal.
    Volume<int> F(4, 4, 4), small(3, 4, 4);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero, negative, NaN and infinite spacings, each on one axis while the other two are valid.
    const GridSpacing bad[] = {{0, 1, 1}, {1, -2, 1}, {1, 1, nan}, {1, 1, HUGE_VAL}};
    for (const GridSpacing& s : bad) EXPECT_THROW(fluxskel::ft_3d_aniso(F, v, kT, s), fluxskel::FatalError);
    EXPECT_THROW(fluxskel::ft_3d_aniso(small, v, kT, GridSpacing{}), fluxskel::FatalError);
    Volume<float> dist(3, 4, 4);
    // F has the right size here; the distance volume is the one that does not match.
    EXPECT_THROW(fluxskel::featureDistance(dist, F, GridSpacing{}), fluxskel::FatalError);
}

}  // namespace
