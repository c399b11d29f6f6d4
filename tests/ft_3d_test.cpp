// Feature transform: exact nearest background voxel and its tie rules,
// checked against a brute-force search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "distance/distance.h"
#include "tests/distance_test_support.h"
#include "process/fatal.h"

namespace {

using namespace distance_test;

int encode(int x, int y, int z, int h, int d) { return z + d * (y + h * x); }

/// For every voxel: the index of the nearest background voxel, the smallest z
/// among the nearest, then the smallest y, then the smallest x; -1 if none.
std::vector<int> bruteFeatures(Volume<unsigned char>& v, int t) {
    const int w = v.getWidth(), h = v.getHeight(), d = v.getDepth();
    struct P {
        int x, y, z;
    };
    std::vector<P> bg;  // in (z, y, x) lexicographic order
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (v(x, y, z) <= t) bg.push_back({x, y, z});
    std::vector<int> out;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                long best = -1;
                int idx = -1;
                for (const P& p : bg) {
                    const long dd = long(p.x - x) * (p.x - x) + long(p.y - y) * (p.y - y) +
                                    long(p.z - z) * (p.z - z);
                    if (best < 0 || dd < best) {  // strict: the first in (z, y, x) order stays
                        best = dd;
                        idx = encode(p.x, p.y, p.z, h, d);
                    }
                }
                out.push_back(idx);
            }
    return out;
}

std::vector<int> runFt(Volume<unsigned char>& v, int t = kT) {
    Volume<int> F(v.getWidth(), v.getHeight(), v.getDepth());
    ft_3d(F, v, t);
    std::vector<int> out;
    F.toVector(out);
    return out;
}

TEST(Ft3d, MatchesBruteForceOnRandomVolumes) {
    // Sizes: single voxel, lines along each axis, several blocks along x,
    // long pillars, unequal sides, the full 20^3.
    const Size sizes[] = {{1, 1, 1},  {9, 1, 1},   {1, 9, 1},  {1, 1, 9},   {2, 2, 2},
                          {5, 7, 3},  {37, 3, 4},  {3, 4, 37}, {4, 37, 3},  {17, 20, 19},
                          {20, 20, 20}};
    // Object fractions from all background to all object; the high ones leave
    // many rows without any background voxel.
    const double fills[] = {0.0, 0.3, 0.7, 0.95, 1.0};
    for (const Size& s : sizes)
        for (double p : fills)
            for (unsigned seed = 1; seed <= 3; ++seed) {
                if ((p == 0.0 || p == 1.0) && seed > 1) continue;
                Volume<unsigned char> v = randomVolume(s, p, seed);
                const std::vector<unsigned char> before = flat(v);
                const std::vector<int> expected = bruteFeatures(v, kT);
                const std::vector<int> got = runFt(v);
                SCOPED_TRACE(describe(s, p, seed));
                ASSERT_EQ(got, expected);
                ASSERT_EQ(flat(v), before) << "input modified";
            }
}

TEST(Ft3d, TiesGoToTheSmallerCoordinateAlongEachAxis) {
    // A line of voxels along one axis ('0' background, '1' object) and the
    // expected coordinate of each voxel's feature along that axis.
    struct Case {
        const char* line;
        std::vector<int> feature;
    } cases[] = {
        {"0110", {0, 0, 3, 3}},
        {"010", {0, 0, 2}},
        {"1101", {2, 2, 2, 2}},
        {"10101", {1, 1, 1, 3, 3}},
    };
    for (const Case& c : cases)
        for (int axis = 0; axis < 3; ++axis) {
            const int n = int(std::string(c.line).size());
            const int w = axis == 0 ? n : 1, h = axis == 1 ? n : 1, d = axis == 2 ? n : 1;
            Volume<unsigned char> v(w, h, d);
            for (int i = 0; i < n; ++i) {
                const int x = axis == 0 ? i : 0, y = axis == 1 ? i : 0, z = axis == 2 ? i : 0;
                v(x, y, z) = c.line[i] == '1' ? 255 : 0;
            }
            // Along a single line the index reduces to the coordinate itself.
            EXPECT_EQ(runFt(v), c.feature) << c.line << " along axis " << axis;
        }
}

TEST(Ft3d, IndexEncodesZFastestAndXSlowest) {
    Volume<unsigned char> v(4, 3, 2);
    v.clearVolume(255);
    v(3, 1, 1) = 0;
    const std::vector<int> got = runFt(v);
    EXPECT_EQ(got, std::vector<int>(24, 1 + 2 * (1 + 3 * 3)));
}

TEST(Ft3d, RowsWithoutBackgroundStillGetTheExactNearestVoxel) {
    // Rows along x of 40 object voxels: in 32-bit arithmetic their squared
    // distances would overflow. Only two rows hold a background voxel.
    Volume<unsigned char> v(40, 6, 5);
    v.clearVolume(255);
    v(7, 2, 1) = 0;
    v(33, 5, 4) = 0;
    EXPECT_EQ(runFt(v), bruteFeatures(v, kT));

    Volume<unsigned char> one(40, 6, 5);
    one.clearVolume(255);
    one(39, 0, 4) = 0;
    EXPECT_EQ(runFt(one), std::vector<int>(40 * 6 * 5, encode(39, 0, 4, 6, 5)));
}

TEST(Ft3d, VolumeWithoutBackgroundGivesMinusOne) {
    Volume<unsigned char> v(6, 5, 4);
    v.clearVolume(kT + 1);
    EXPECT_EQ(runFt(v), std::vector<int>(6 * 5 * 4, -1));
}

TEST(Ft3d, WrongOutputSizeIsFatal) {
    fluxskel::ScopedThrowingFatalHandler guard;
    Volume<unsigned char> v(4, 4, 4);
    Volume<int> F(4, 3, 4);
    EXPECT_THROW(ft_3d(F, v, kT), fluxskel::FatalError);
}

}  // namespace
