// Morphology, resampling, gradient, ball, 3D line and point-list operations
// of Volume<T>.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "volume/Volume.h"
#include "process/fatal.h"

namespace {

// Each TYPED_TEST on this fixture runs once per type in ElementTypes, so the values used in such a
// body must fit a signed byte.
template <class T>
class VolumeTypes : public ::testing::Test {};
using ElementTypes = ::testing::Types<unsigned char, char, float, int>;
TYPED_TEST_SUITE(VolumeTypes, ElementTypes);

template <class T>
Volume<T> filled(int n, T v) {
    Volume<T> vol(n, n, n);
    vol.clearVolume(v);
    return vol;
}

// --- erode / dilate -----------------------------------------------------------

TYPED_TEST(VolumeTypes, SingleVoxelSpreadsToItsCube) {
    using T = TypeParam;
    // With n = 9 and the voxel at 5, radius 1 reaches indices 4 to 6. That stays clear of index 0,
    // whose special rule has its own tests below, and of the far face at 8.
    const int n = 9;
    Volume<T> er = filled<T>(n, T(1));
    er(5, 5, 5) = T(0);
    er.erode(1);
    Volume<T> di = filled<T>(n, T(0));
    di(5, 5, 5) = T(1);
    di.dilate(1);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const bool cube = std::abs(x - 5) <= 1 && std::abs(y - 5) <= 1 && std::abs(z - 5) <= 1;
                ASSERT_EQ(er(x, y, z), cube ? T(0) : T(1)) << x << "," << y << "," << z;
                ASSERT_EQ(di(x, y, z), cube ? T(1) : T(0)) << x << "," << y << "," << z;
            }
}

TEST(VolumeErode, IndexZeroIsNeverPropagated) {
    // A 0 on each face of index 0 stays where it is.
    for (int axis = 0; axis < 3; ++axis) {
        Volume<float> vol = filled<float>(6, 1.0f);
        int p[3] = {3, 3, 3};
        p[axis] = 0;
        vol(p[0], p[1], p[2]) = 0.0f;
        vol.erode(2);
        for (int z = 0; z < 6; ++z)
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 6; ++x) {
                    const bool at = x == p[0] && y == p[1] && z == p[2];
                    ASSERT_EQ(vol(x, y, z), at ? 0.0f : 1.0f) << "axis " << axis << " at " << x << "," << y << "," << z;
                }
    }
}

TEST(VolumeErode, NeighbourOfIndexZeroFollowsTheBorderRule) {
    // A 0 at (1, 1, 1), r = 1: it reaches index 0 along an axis only in that
    // axis's own pass, and voxels with a zero coordinate pass nothing on.
    Volume<unsigned char> vol = filled<unsigned char>(6, 1);
    vol(1, 1, 1) = 0;
    vol.erode(1);
    int zeros = 0;
    for (int z = 0; z < 6; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                // The expected set follows passes along x, then y, then z. The x pass clears (0,
                // 1, 1) and (2, 1, 1). The y pass spreads from x = 1 and 2 to y = 0 and 2, but not
                // from x = 0. The z pass copies the 2 x 2 block with x, y >= 1 to z = 0 and 2.
                const bool inner = z <= 2 && x >= 1 && x <= 2 && y >= 1 && y <= 2;
                // These three voxels are not symmetric in x and y, which ties the test to x being
                // processed before y. With those passes swapped, (0, 2, 1) would be 0 instead of
                // (2, 0, 1).
                const bool edge = z == 1 && ((x == 0 && y == 1) || (y == 0 && (x == 1 || x == 2)));
                EXPECT_EQ(vol(x, y, z), inner || edge ? 0 : 1) << x << "," << y << "," << z;
                zeros += vol(x, y, z) == 0;
            }
    EXPECT_EQ(zeros, 15);
}

TEST(VolumeErode, InteriorMatchesTheCubeMinimumAndMaximum) {
    // Random values; voxels whose whole window avoids index 0 and the far
    // faces see the plain minimum (maximum) over the cube.
    const int w = 9, h = 8, d = 7, r = 2;
    Volume<char> src(w, h, d);
    std::srand(12345);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) src(x, y, z) = static_cast<char>(std::rand() % 256 - 128);
    Volume<char> er = src, di = src;
    er.erode(r);
    di.dilate(r);
    // The lowest index a window touches is (r + 1) - r = 1. With r = 2 this leaves x in 3..6, y in
    // 3..5 and z in 3..4, 24 voxels to compare.
    for (int z = r + 1; z + r < d; ++z)
        for (int y = r + 1; y + r < h; ++y)
            for (int x = r + 1; x + r < w; ++x) {
                char lo = src(x, y, z), hi = lo;
                for (int k = -r; k <= r; ++k)
                    for (int j = -r; j <= r; ++j)
                        for (int i = -r; i <= r; ++i) {
                            lo = std::min(lo, src(x + i, y + j, z + k));
                            hi = std::max(hi, src(x + i, y + j, z + k));
                        }
                ASSERT_EQ(er(x, y, z), lo);
                ASSERT_EQ(di(x, y, z), hi);
            }
}

TEST(VolumeErode, NonPositiveRadiusLeavesTheVolume) {
    Volume<float> vol(5, 5, 5);
    vol(2, 2, 2) = 3.0f;
    vol(0, 4, 1) = -1.0f;
    for (int r : {0, -1}) {
        Volume<float> e = vol, g = vol;
        e.erode(r);
        g.dilate(r);
        for (int z = 0; z < 5; ++z) {
            EXPECT_TRUE(e[z] == vol[z]);
            EXPECT_TRUE(g[z] == vol[z]);
        }
    }
    Volume<float> empty;
    empty.erode(1);
    EXPECT_EQ(empty.getDepth(), 0);
}

TEST(VolumeErode, RadiusBeyondTheVolumeActsLikeTheWholeVolume) {
    Volume<int> vol(4, 5, 3);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 4; ++x) vol(x, y, z) = 7 * x - 3 * y + 11 * z;
    for (bool dilation : {false, true}) {
        Volume<int> huge = vol, whole = vol;
        // 2147483647 is the largest 32-bit int, so adding a positive position to it would
        // overflow. The result has to equal that of radius 5, the longest side, whose window
        // already spans each axis from any voxel.
        dilation ? huge.dilate(2147483647) : huge.erode(2147483647);
        dilation ? whole.dilate(5) : whole.erode(5);
        for (int z = 0; z < 3; ++z) EXPECT_TRUE(huge[z] == whole[z]) << "slice " << z;
    }
}

// --- downsample ------------------------------------------------------------------

TEST(VolumeDownsample, SamplesEveryFthVoxel) {
    // The decimal digits of each value spell z, y and x, so a wrong sample shows where it came
    // from: two(1, 2, 2) must be 442, the value at (2, 4, 4).
    Volume<int> vol(5, 6, 7);
    for (int z = 0; z < 7; ++z)
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 5; ++x) vol(x, y, z) = 100 * z + 10 * y + x;
    Volume<int> two = vol;
    // Sizes are divided with the remainder dropped: 5, 6, 7 become 2, 3, 3. The samples at x = 4
    // and z = 6 therefore have no place in the result.
    two.downsample(2);
    ASSERT_EQ(two.getWidth(), 2);
    ASSERT_EQ(two.getHeight(), 3);
    ASSERT_EQ(two.getDepth(), 3);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 2; ++x) EXPECT_EQ(two(x, y, z), 100 * 2 * z + 10 * 2 * y + 2 * x);
    Volume<int> same = vol;
    same.downsample(1);
    EXPECT_EQ(same.getDepth(), 7);
    EXPECT_EQ(same(4, 5, 6), 654);

    // While guard is alive, a failed fatal check arrives as a FatalError that the catch below can
    // inspect. Returning normally from downsample(0) is itself a failure.
    fluxskel::ScopedThrowingFatalHandler guard;
    try {
        vol.downsample(0);
        ADD_FAILURE() << "downsample(0) did not stop";
    } catch (const fluxskel::FatalError& e) {
        EXPECT_EQ(e.condition(), "f>=1");
    }
}

// --- grad_order6 -------------------------------------------------------------------

// The numerators n of the weights n / 2520.
const int kK1[5][5] = {{0, 0, 1, 0, 0}, {0, 8, 16, 8, 0}, {1, 16, 50, 16, 1}, {0, 8, 16, 8, 0}, {0, 0, 1, 0, 0}};
// Used for the one-step differences, while kK1 weights the two-step ones. The entries sum to 960
// here and to 150 in kK1. On a ramp of slope 1 the differences are 2 and 4, and 960 * 2 + 150 * 4
// = 2520, so dividing by 2520 gives back the slope.
const int kK2[5][5] = {{0, 4, 8, 4, 0}, {4, 48, 120, 48, 4}, {8, 120, 224, 120, 8}, {4, 48, 120, 48, 4}, {0, 4, 8, 4, 0}};

TYPED_TEST(VolumeTypes, GradientOfRampsAndParabolas) {
    using T = TypeParam;
    const int w = 8, h = 7, d = 6;
    for (int axis = 0; axis < 3; ++axis)
        for (int power = 1; power <= 2; ++power) {
            Volume<T> vol(w, h, d);
            for (int z = 0; z < d; ++z)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const int c = axis == 0 ? x : axis == 1 ? y : z;
                        vol(x, y, z) = static_cast<T>(power == 1 ? c : c * c);
                    }
            // Outputs of the right size keep what is not written.
            Volume<float> g[3] = {Volume<float>(w, h, d), Volume<float>(w, h, d), Volume<float>(w, h, d)};
            for (auto& v : g) v.clearVolume(-7.0f);
            vol.grad_order6(g[0], g[1], g[2]);
            for (int z = 0; z < d; ++z)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        // A voxel is computed when it has two neighbours on both sides along each
                        // axis, because the cross plane is 5 x 5 too. Here that is x in 2..5, y in
                        // 2..4 and z in 2..3; elsewhere the -7 must survive.
                        const bool written = x >= 2 && x <= w - 3 && y >= 2 && y <= h - 3 && z >= 2 && z <= d - 3;
                        const int c = axis == 0 ? x : axis == 1 ? y : z;
                        for (int k = 0; k < 3; ++k) {
                            // For c * c the differences are 4c over one step and 8c over two,
                            // giving (960 * 4c + 150 * 8c) / 2520 = 2c. Along the other axes the
                            // function is constant, so those components are 0.
                            const float want = !written ? -7.0f : k != axis ? 0.0f : power == 1 ? 1.0f : 2.0f * c;
                            ASSERT_NEAR(g[k](x, y, z), want, 1e-5f * std::max(1.0f, std::fabs(want)))
                                << "axis " << axis << " power " << power << " component " << k << " at " << x << ","
                                << y << "," << z;
                        }
                    }
        }
}

TEST(VolumeGradient, ImpulseResponseShowsBothWeightTables) {
    // A single 1 at the centre of 9^3: each component, at the voxels one and
    // two steps before and after it along its axis, holds -/+ the weights of
    // k2 and k1 over the cross plane.
    const int n = 9, c = 4;
    // The written region of a 9^3 volume is 2..6 on each axis, just what centre 4 with offsets up
    // to 2 reaches, so the voxels read below are computed ones.
    Volume<unsigned char> vol(n, n, n);
    vol(c, c, c) = 1;
    Volume<float> gx, gy, gz;
    vol.grad_order6(gx, gy, gz);
    Volume<float>* g[3] = {&gx, &gy, &gz};
    for (int axis = 0; axis < 3; ++axis)
        for (int a = 0; a < 5; ++a)
            for (int b = 0; b < 5; ++b)
                for (int s : {-2, -1, 1, 2}) {
                    int p[3];
                    p[axis] = c + s;
                    // The two cross axes in increasing order take the offsets.
                    const int u = axis == 0 ? 1 : 0, v = axis == 2 ? 1 : 2;
                    // For axis 0, s = -1 and a = b = 2 this reads gx at (3, 4, 4), where want is
                    // 224 / 2520; s = 2 reads (6, 4, 4) and wants -50 / 2520. Both tables are
                    // symmetric, so it does not matter which cross axis takes a.
                    p[u] = c + b - 2;
                    p[v] = c + a - 2;
                    const int num = std::abs(s) == 1 ? kK2[a][b] : kK1[a][b];
                    // f(x+s') - f(x-s') is 1 at x = c - s' and -1 at x = c + s'.
                    const float want = (s < 0 ? 1.0f : -1.0f) * (static_cast<float>(num) / 2520.0f);
                    EXPECT_EQ((*g[axis])(p[0], p[1], p[2]), want)
                        << "axis " << axis << " a " << a << " b " << b << " s " << s;
                }
}

TEST(VolumeGradient, SmallVolumesOnlyResizeTheOutputs) {
    // Depth 4 has no voxel with two neighbours on both sides along z, so no gradient is computed.
    // gx has the wrong size and gy is empty, so both are remade with zeros; gz already fits and
    // keeps its 8.
    Volume<float> vol(6, 6, 4);
    vol.clearVolume(3.0f);
    Volume<float> gx(2, 2, 1), gy, gz(6, 6, 4);
    gx.clearVolume(5.0f);
    gz.clearVolume(8.0f);
    vol.grad_order6(gx, gy, gz);
    for (Volume<float>* g : {&gx, &gy}) {
        ASSERT_EQ(g->getDepth(), 4);
        ASSERT_EQ(g->getWidth(), 6);
        ASSERT_EQ(g->getHeight(), 6);
        float lo, hi;
        g->getMinMax(lo, hi);
        EXPECT_EQ(lo, 0.0f);
        EXPECT_EQ(hi, 0.0f);
    }
    float lo, hi;
    gz.getMinMax(lo, hi);
    EXPECT_EQ(lo, 8.0f);
    EXPECT_EQ(hi, 8.0f);

    // An output with the right depth but other slices is remade too.
    Volume<float> big(7, 7, 7);
    // Unlike the case above, 7^3 has voxels to compute, at x up to 4, so 3 x 3 slices left in ox
    // would be written past their ends.
    Volume<float> ox(3, 3, 7), oy(7, 7, 7), oz(7, 7, 7);
    big.grad_order6(ox, oy, oz);
    EXPECT_EQ(ox.getWidth(), 7);
    EXPECT_EQ(ox.getHeight(), 7);
}

// --- getSphere ------------------------------------------------------------------

TEST(VolumeSphere, BallsOfRadiusZeroOneAndThree) {
    // Radius 0 marks just the centre, radius 1 adds its 6 face neighbours, and radius 3 gives 123
    // voxels, reaching 1..7 inside the 9^3 volume.
    for (int r : {0, 1, 3}) {
        Volume<unsigned char> vol(9, 9, 9);
        vol.getSphere(4, 4, 4, r, 200.0f);
        int count = 0, expected = 0;
        for (int z = 0; z < 9; ++z)
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 9; ++x) {
                    const int dd = (x - 4) * (x - 4) + (y - 4) * (y - 4) + (z - 4) * (z - 4);
                    EXPECT_EQ(vol(x, y, z), dd <= r * r ? 200 : 0);
                    count += vol(x, y, z) != 0;
                    expected += dd <= r * r;
                }
        EXPECT_EQ(count, r == 0 ? 1 : r == 1 ? 7 : expected);
    }
}

TEST(VolumeSphere, ValueIsTruncatedTowardZero) {
    Volume<unsigned char> u(3, 3, 3);
    u.getSphere(1, 1, 1, 0, 3.9f);
    EXPECT_EQ(u(1, 1, 1), 3);
    Volume<char> c(3, 3, 3);
    // Truncating -2.7 gives -2, while rounding down or to nearest would give -3. The float volume
    // further down keeps the fraction.
    c.getSphere(1, 1, 1, 0, -2.7f);
    EXPECT_EQ(c(1, 1, 1), -2);
    Volume<float> f(3, 3, 3);
    f.getSphere(1, 1, 1, 0, -2.7f);
    EXPECT_EQ(f(1, 1, 1), -2.7f);
    Volume<int> i(3, 3, 3);
    i.getSphere(1, 1, 1, 0, 1e6f + 0.5f);
    EXPECT_EQ(i(1, 1, 1), 1000000);
}

// --- bresenham_linie_3D ------------------------------------------------------------

using Points = std::vector<Volume<float>::point3>;

std::vector<std::tuple<float, float, float>> asTuples(const Points& p) {
    std::vector<std::tuple<float, float, float>> t;
    for (const auto& q : p) t.emplace_back(q.x, q.y, q.z);
    return t;
}

TEST(VolumeLine3D, KnownLinesAppend) {
    Volume<float> vol;
    Points pts = {{9, 9, 9}};
    // x drives with L = 3, and y has m = 1. After one step 2 * 1 < 3 keeps y at 0; after two, 2 *
    // 2 > 3 moves it to 1.
    vol.bresenham_linie_3D(0, 0, 0, 3, 1, 0, pts);
    EXPECT_EQ(asTuples(pts), (std::vector<std::tuple<float, float, float>>{
                                 {9, 9, 9}, {0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}}));
    // A tie of the error (2m = L) does not step yet.
    Points tie;
    // After the first step 2 * 1 equals L = 2 and y waits; after the second, 4 > 2 moves it, so
    // the end point is still reached.
    vol.bresenham_linie_3D(0, 0, 0, 2, 1, 0, tie);
    EXPECT_EQ(asTuples(tie), (std::vector<std::tuple<float, float, float>>{{0, 0, 0}, {1, 0, 0}, {2, 1, 0}}));
    Points one;
    vol.bresenham_linie_3D(2, -1, 5, 2, -1, 5, one);
    EXPECT_EQ(asTuples(one), (std::vector<std::tuple<float, float, float>>{{2, -1, 5}}));
    Points zline;
    vol.bresenham_linie_3D(1, 1, 4, 0, 2, 0, zline);
    ASSERT_EQ(zline.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(zline[i].z, 4.0f - i);
}

TEST(VolumeLine3D, EveryDirectionStepsOnceAlongTheDrivingAxis) {
    Volume<unsigned char> vol;
    for (int dx = -4; dx <= 4; ++dx)
        for (int dy = -3; dy <= 3; ++dy)
            for (int dz = -4; dz <= 4; ++dz) {
                Volume<unsigned char>::point3 start{1, -2, 3};
                std::vector<Volume<unsigned char>::point3> pts;
                vol.bresenham_linie_3D(1, -2, 3, 1 + dx, -2 + dy, 3 + dz, pts);
                // The axis with the largest displacement advances by one at each step, hence L
                // steps and L + 1 points with both ends. A zero displacement gives the start point
                // alone.
                const int L = std::max({std::abs(dx), std::abs(dy), std::abs(dz)});
                ASSERT_EQ(static_cast<int>(pts.size()), L + 1);
                EXPECT_EQ(pts.front().x, start.x);
                EXPECT_EQ(pts.front().y, start.y);
                EXPECT_EQ(pts.front().z, start.z);
                EXPECT_EQ(pts.back().x, 1.0f + dx);
                EXPECT_EQ(pts.back().y, -2.0f + dy);
                EXPECT_EQ(pts.back().z, 3.0f + dz);
                // Consecutive points are 26-neighbours and never step back.
                for (std::size_t i = 1; i < pts.size(); ++i) {
                    const float sx = pts[i].x - pts[i - 1].x, sy = pts[i].y - pts[i - 1].y,
                                sz = pts[i].z - pts[i - 1].z;
                    ASSERT_LE(std::fabs(sx), 1.0f);
                    ASSERT_LE(std::fabs(sy), 1.0f);
                    ASSERT_LE(std::fabs(sz), 1.0f);
                    ASSERT_GE(sx * dx, 0.0f);
                    ASSERT_GE(sy * dy, 0.0f);
                    ASSERT_GE(sz * dz, 0.0f);
                    ASSERT_EQ(std::fabs(sx) + std::fabs(sy) + std::fabs(sz) > 0, true);
                }
            }
}

// --- UniformSample -------------------------------------------------------------------

Points numbered(int count) {
    Points p;
    // x is the index, y is twice the index and z is 1. A point copied in part breaks these
    // relations, and z = 1 tells input point 0 from the padding point (0, 0, 0).
    for (int i = 0; i < count; ++i) p.push_back({static_cast<float>(i), 2.0f * i, 1.0f});
    return p;
}

TEST(VolumeUniformSample, SizesAndMessage) {
    struct Case {
        int count;
        float percent;
        int n;
    };
    // n is count * percent / 100 rounded to nearest: 1.4 gives 1 and the half in 2.5 goes up to 3.
    // A negative percentage gives an empty list, and 150 % of 4 asks for 6, two more than the
    // input has.
    const Case cases[] = {{10, 0, 0}, {10, 100, 10}, {10, 50, 5}, {10, 14, 1}, {10, 25, 3},
                          // In float, 15 * 0.01 * 10 falls just below 1.5.
                          {10, 15, 1},
                          {4, 150, 6}, {0, 50, 0}, {10, -20, 0}};
    Volume<float> vol;
    for (const Case& c : cases) {
        Points p = numbered(c.count);
        ::testing::internal::CaptureStdout();
        vol.UniformSample(p, c.percent);
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "UniformSample: sampled " + std::to_string(c.n) + " points.\n");
        ASSERT_EQ(static_cast<int>(p.size()), c.n) << c.count << " at " << c.percent;
        // Distinct input points; (0, 0, 0) pads a sample larger than the input.
        std::set<float> seen;
        for (int i = 0; i < c.n; ++i) {
            if (i >= c.count) {
                EXPECT_EQ(std::make_tuple(p[i].x, p[i].y, p[i].z), std::make_tuple(0.0f, 0.0f, 0.0f));
                continue;
            }
            EXPECT_EQ(p[i].y, 2.0f * p[i].x);
            EXPECT_EQ(p[i].z, 1.0f);
            EXPECT_TRUE(seen.insert(p[i].x).second);
        }
    }
    // All points: the list is kept in order.
    Points all = numbered(7);
    ::testing::internal::CaptureStdout();
    vol.UniformSample(all, 100.0f);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(asTuples(all), asTuples(numbered(7)));
}

TEST(VolumeUniformSample, ReservoirFollowsThePlatformGenerator) {
    // Replays the draws: r = rand() % (j + 1) for every later point j, which
    // replaces entry r when r < n.
    Volume<float> vol;
    Points p = numbered(50);
    std::srand(99);
    ::testing::internal::CaptureStdout();
    vol.UniformSample(p, 20.0f);
    ::testing::internal::GetCapturedStdout();
    std::srand(99);
    Points want = numbered(10);
    for (int j = 10; j < 50; ++j) {
        // One number is drawn for each j, even when it is 10 or more and replaces nothing.
        // Skipping such a draw would shift the rest of the sequence.
        const int r = std::rand() % (j + 1);
        if (r < 10) want[r] = numbered(50)[j];
    }
    EXPECT_EQ(asTuples(p), asTuples(want));
}

TEST(VolumeUniformSample, LaterPointsGetChosen) {
    // A reservoir keeps the first n only until later points replace them.
    Volume<float> vol;
    Points p = numbered(1000);
    ::testing::internal::CaptureStdout();
    vol.UniformSample(p, 10.0f);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(p.size(), 100u);
    int late = 0;
    // About 50 of the 100 points kept should come from the upper half of the indices. The limit of
    // 20 leaves wide room, as this test sets no seed of its own.
    for (const auto& q : p) late += q.x >= 500.0f;
    EXPECT_GT(late, 20);
}

// --- writePointsCrust / readPoints ------------------------------------------------

class PointFiles : public ::testing::Test {
protected:
    // mkdtemp overwrites the six X in place, so the name has to be a writable array. If it fails,
    // the fatal assertion keeps the test body from running.
    void SetUp() override {
        char tmpl[] = "/tmp/fluxskel-volops-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // rmdir removes only an empty folder, so the files go first. Removing a registered name that
    // was never created just fails without effect.
    void TearDown() override {
        for (const std::string& f : files_) std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    // Registers the path for TearDown but creates nothing, which also suits files that the volume
    // itself writes.
    std::string file(const std::string& name) {
        files_.push_back(dir_ + "/" + name);
        return files_.back();
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = file(name);
        // The temporary stream is closed at the end of this statement, so the text is complete
        // before a reader opens the path.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

private:
    std::string dir_;
    std::vector<std::string> files_;
};

TEST_F(PointFiles, WriteThenReadBack) {
    Volume<float> vol;
    // These values are exact in binary and need no more than six decimals, so the text loses
    // nothing and reading it back gives equal floats.
    Points pts = {{1.5f, -2.0f, 0.25f}, {0, 0, 0}, {1e3f, 7, -8}};
    const std::string path = file("pts.txt");
    vol.writePointsCrust(path.c_str(), pts);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "1.500000 -2.000000 0.250000\n0.000000 0.000000 0.000000\n1000.000000 7.000000 -8.000000\n");
    Points back = {{4, 4, 4}};
    vol.readPoints(path.c_str(), back);
    EXPECT_EQ(asTuples(back), (std::vector<std::tuple<float, float, float>>{
                                  {4, 4, 4}, {1.5f, -2.0f, 0.25f}, {0, 0, 0}, {1e3f, 7, -8}}));
}

TEST_F(PointFiles, ReadAppendsOnlyCompletePoints) {
    struct Case {
        std::string text;
        std::size_t points;
        std::string message;
    };
    const std::string stop2 = "readPoints: point 2 is not three numbers; reading stops.\n";
    // Reaching the end of the text between points is silent, even after blank lines. An end or a
    // word inside a point gives the message, drops that point and leaves the rest unread, like 7 8
    // 9 in the sixth case.
    const Case cases[] = {
        {"", 0, ""},
        {"\n  \n", 0, ""},
        {"1 2 3", 1, ""},
        {"1 2 3\n4 5 6\n\n", 2, ""},
        {"1 2 3\n4 5\n", 1, stop2},
        {"1 2 3\nx y z\n7 8 9\n", 1, stop2},
        {"1 2 3\n4 5 six\n", 1, stop2},
    };
    Volume<float> vol;
    int i = 0;
    for (const Case& c : cases) {
        const std::string path = write("case" + std::to_string(i++) + ".txt", c.text);
        Points pts;
        ::testing::internal::CaptureStdout();
        vol.readPoints(path.c_str(), pts);
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message) << c.text;
        ASSERT_EQ(pts.size(), c.points) << c.text;
        if (!pts.empty()) {
            EXPECT_EQ(std::make_tuple(pts[0].x, pts[0].y, pts[0].z), std::make_tuple(1.f, 2.f, 3.f));
        }
    }
}

TEST_F(PointFiles, MissingFilesAreSilent) {
    Volume<float> vol;
    Points pts = {{1, 2, 3}};
    // The folder no/such/dir is never created, so opening fails for reading as well as for
    // writing.
    const std::string nowhere = file("no/such/dir/p.txt");
    ::testing::internal::CaptureStdout();
    vol.readPoints(nowhere.c_str(), pts);
    vol.writePointsCrust(nowhere.c_str(), pts);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(pts.size(), 1u);
}

}  // namespace
