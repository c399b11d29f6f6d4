// isSimple and isEndPoint: the classic configurations, and a large
// cross-check of isSimple against a plain breadth-first component count.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "skel_test_util.h"
#include "skeleton/collapseSkel3d.h"
#include "skeleton/topology_masks.h"

namespace {

struct Offset {
    int dx, dy, dz;
};

// A 5x5x5 volume with the centre (2,2,2) set to `centre` and the listed
// neighbours set to `value`.
Volume<unsigned char> blockVolume(const std::vector<Offset>& on, unsigned char value = 255,
                                  unsigned char centre = 255) {
    Volume<unsigned char> v(5, 5, 5);
    v[2][2][2] = centre;
    for (const Offset& o : on) v[2 + o.dz][2 + o.dy][2 + o.dx] = value;
    return v;
}

std::vector<Offset> allExcept(const std::vector<Offset>& off) {
    std::vector<Offset> r;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0 && dz == 0) continue;
                bool skip = false;
                for (const Offset& o : off) skip |= o.dx == dx && o.dy == dy && o.dz == dz;
                if (!skip) r.push_back({dx, dy, dz});
            }
    return r;
}

std::vector<Offset> where(bool (*pred)(int, int, int)) {
    std::vector<Offset> r;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (!(dx == 0 && dy == 0 && dz == 0) && pred(dx, dy, dz)) r.push_back({dx, dy, dz});
    return r;
}

struct Case {
    std::string name;
    std::vector<Offset> on;
    bool simple, endCurve, endSurface;
};

TEST(Topology, ClassicConfigurations) {
    const std::vector<Case> cases = {
        {"isolated", {}, false, false, true},
        {"one neighbour", {{1, 0, 0}}, true, true, true},
        {"line middle", {{-1, 0, 0}, {1, 0, 0}}, false, false, true},
        {"opposite corners", {{1, 1, 1}, {-1, -1, -1}}, false, false, true},
        {"26-adjacent pair", {{1, 0, 0}, {0, 1, 1}}, true, false, true},
        {"plate interior", where([](int, int, int dz) { return dz == 0; }), false, false, false},
        {"plate border", {{-1, 0, 0}, {1, 0, 0}, {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}}, true, false, true},
        {"all neighbours", allExcept({}), false, false, false},
        {"all but face (0,0,1)", allExcept({{0, 0, 1}}), true, false, false},
        {"lower half", where([](int, int, int dz) { return dz <= 0; }), true, false, false},
        // Two background face neighbours joined through an edge neighbour.
        {"bg joined by edge", allExcept({{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}), true, false, false},
        // Two background face neighbours not joined (only a corner between them).
        {"bg split", allExcept({{1, 0, 0}, {0, 1, 0}}), false, false, false},
        // A background edge neighbour alone does not count as a component.
        {"bg edge only", allExcept({{1, 1, 0}, {0, 0, 1}}), true, false, false},
    };
    collapseSkel3d s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Volume<unsigned char> v = blockVolume(c.on);
        EXPECT_EQ(s.isSimple(2, 2, 2, v), c.simple);
        EXPECT_EQ(s.isEndPoint(2, 2, 2, true, v), c.endCurve);
        EXPECT_EQ(s.isEndPoint(2, 2, 2, false, v), c.endSurface);
        // The centre's byte plays no part except in the curve count; any
        // non-zero value is object.
        Volume<unsigned char> empty = blockVolume(c.on, 1, 0);
        EXPECT_EQ(s.isSimple(2, 2, 2, empty), c.simple);
        EXPECT_EQ(s.isEndPoint(2, 2, 2, false, empty), c.endSurface);
        Volume<unsigned char> marks = blockVolume(c.on, 253, 254);
        EXPECT_EQ(s.isSimple(2, 2, 2, marks), c.simple);
        EXPECT_EQ(s.isEndPoint(2, 2, 2, true, marks), c.endCurve);
        EXPECT_EQ(s.isEndPoint(2, 2, 2, false, marks), c.endSurface);
        bool b[3][3][3];
        skeltest::blockOf(v, 2, 2, 2, b);
        EXPECT_EQ(skeltest::referenceSimple(b), c.simple) << "reference disagrees with the table";
    }
    // Background centre with two object neighbours: the centre is not counted.
    Volume<unsigned char> two = blockVolume({{1, 0, 0}, {-1, 0, 0}}, 255, 0);
    EXPECT_TRUE(s.isEndPoint(2, 2, 2, true, two));
}

TEST(Topology, EndPointPlanesAreThePlanesThroughTheCentre) {
    // Each plane must be the set of the 8 neighbours on it: an object made of
    // exactly one plane (plus nothing else) is no end point, and removing all
    // but one voxel of any single plane makes one.
    const skeltest::PlaneTest* planes = skeltest::kCentrePlanes;
    collapseSkel3d s;
    for (int r = 0; r < 9; ++r) {
        SCOPED_TRACE(r);
        for (int i = 0; i < 8; ++i) {
            const int* o = &collapseSkel3d::plan9[r * 24 + 3 * i];
            EXPECT_TRUE(planes[r](o[0], o[1], o[2]));
        }
        // Everything object except plane r, where only one voxel stays.
        std::vector<Offset> on = where([](int, int, int) { return true; });
        std::vector<Offset> kept;
        bool first = true;
        for (const Offset& o : on) {
            if (planes[r](o.dx, o.dy, o.dz)) {
                if (first) kept.push_back(o);
                first = false;
            } else {
                kept.push_back(o);
            }
        }
        Volume<unsigned char> v = blockVolume(kept);
        EXPECT_TRUE(s.isEndPoint(2, 2, 2, false, v));
    }
}

// Random volumes with mixed densities and mark values; every inner voxel is
// compared with the breadth-first reference.
TEST(Topology, IsSimpleMatchesBreadthFirstReferenceOnRandomVolumes) {
    std::mt19937 rng(12345);
    collapseSkel3d s;
    const unsigned char values[] = {1, 253, 254, 255};
    long checked = 0, simple = 0;
    for (int trial = 0; trial < 240; ++trial) {
        const double p = 0.05 + 0.9 * (trial % 24) / 23.0;
        std::bernoulli_distribution on(p);
        Volume<unsigned char> v(14, 14, 14);
        for (int z = 0; z < 14; ++z)
            for (int y = 0; y < 14; ++y)
                for (int x = 0; x < 14; ++x)
                    if (on(rng)) v[z][y][x] = values[rng() % 4];
        for (int z = 1; z < 13; ++z)
            for (int y = 1; y < 13; ++y)
                for (int x = 1; x < 13; ++x) {
                    bool b[3][3][3];
                    skeltest::blockOf(v, x, y, z, b);
                    const bool ref = skeltest::referenceSimple(b);
                    ASSERT_EQ(s.isSimple(x, y, z, v), ref) << "at " << x << "," << y << "," << z;
                    ++checked;
                    simple += ref;
                }
    }
    // The sample must exercise both answers in quantity.
    EXPECT_GT(simple, checked / 20);
    EXPECT_LT(simple, checked - checked / 20);
}

// The thinning drops neighbours whose six face neighbours are all object
// without testing them: every such block, over all 2^20 settings of the
// other neighbours, must be non-simple, whatever the centre bit.
TEST(Topology, EnclosedBlocksAreNeverSimple) {
    using namespace fluxskel::topo;
    int others[20], n = 0;
    for (int b = 0; b < 27; ++b)
        if (((kFaces | kCentre) >> b & 1u) == 0) others[n++] = b;
    ASSERT_EQ(n, 20);
    for (std::uint32_t i = 0; i < (1u << 20); ++i) {
        std::uint32_t m = kFaces;
        for (int k = 0; k < 20; ++k) m |= ((i >> k) & 1u) << others[k];
        ASSERT_FALSE(simpleMask(m)) << "mask " << m;
        ASSERT_FALSE(simpleMask(m | kCentre)) << "mask " << m;
    }
}

// All 2^26 neighbourhoods (minutes; run on demand with
// --gtest_also_run_disabled_tests).
TEST(Topology, DISABLED_IsSimpleMatchesReferenceExhaustively) {
    collapseSkel3d s;
    Volume<unsigned char> v(3, 3, 3);
    for (std::uint32_t m = 0; m < (1u << 26); ++m) {
        bool b[3][3][3];
        int bitIndex = 0;
        for (int i = 0; i < 27; ++i) {
            if (i == 13) {
                b[1][1][1] = false;
                v[1][1][1] = 0;
                continue;
            }
            const bool set = (m >> bitIndex++) & 1;
            b[i / 9][(i / 3) % 3][i % 3] = set;
            v[i / 9][(i / 3) % 3][i % 3] = set ? 255 : 0;
        }
        ASSERT_EQ(s.isSimple(1, 1, 1, v), skeltest::referenceSimple(b)) << "mask " << m;
    }
}

}  // namespace
