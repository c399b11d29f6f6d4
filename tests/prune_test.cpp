// Topology-safe pruning: simple voxels below an importance go, lowest first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <tuple>

#include "skeleton/prune.h"
#include "skeleton/topology_masks.h"
#include "tests/skel_test_util.h"
#include "tools/shapes.h"
#include "process/fatal.h"

namespace {

// The end of a curve: exactly one object neighbour.
bool curveEnd(const bool b[3][3][3]) {
    int n = 0;
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) n += (x != 1 || y != 1 || z != 1) && b[z][y][x];
    return n == 1;
}

// An end whose importance is matched by a voxel within 4 voxels along each
// axis that lies more than 12 steps away along the object.
bool detachedEnd(Volume<unsigned char>& m, const Volume<float>& imp, int x, int y, int z) {
    const int w = m.getWidth(), h = m.getHeight(), d = m.getDepth();
    std::map<std::tuple<int, int, int>, int> steps{{{x, y, z}, 0}};
    std::vector<std::tuple<int, int, int>> open{{x, y, z}};
    for (std::size_t k = 0; k < open.size(); ++k) {
        const auto [a, b, c] = open[k];
        const int s = steps[open[k]];
        if (s == 12) continue;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const auto n = std::make_tuple(a + dx, b + dy, c + dz);
                    if (a + dx < 0 || b + dy < 0 || c + dz < 0 || a + dx >= w || b + dy >= h || c + dz >= d) continue;
                    if (!m[c + dz][b + dy][a + dx] || steps.count(n)) continue;
                    steps[n] = s + 1;
                    open.push_back(n);
                }
    }
    for (int c = z - 4; c <= z + 4; ++c)
        for (int b = y - 4; b <= y + 4; ++b)
            for (int a = x - 4; a <= x + 4; ++a)
                if (a >= 0 && b >= 0 && c >= 0 && a < w && b < h && c < d && m[c][b][a] &&
                    !steps.count({a, b, c}) && imp[c][b][a] >= imp[z][y][x])
                    return true;
    return false;
}

// A plain reference: scan the whole volume for the lowest (importance, order,
// scan index) simple voxel that is below the value (or, with curve, not the
// end of a curve), remove it, start again; when none is left, take the
// detached ends as below the value and go on.
long long referencePrune(Volume<unsigned char>& m, const Volume<float>& impIn, const Volume<float>& order,
                         float value, bool curve) {
    const int w = m.getWidth(), h = m.getHeight(), d = m.getDepth();
    Volume<float> below = impIn;  // -1: demoted
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) below[z][y][x] = 0;
    const Volume<float>& imp = impIn;
    long long removed = 0;
    for (;;) {
        bool found = false;
        std::tuple<float, float, int, int, int> best;
        for (int z = 1; z < d - 1; ++z)
            for (int y = 1; y < h - 1; ++y)
                for (int x = 1; x < w - 1; ++x) {
                    if (!m[z][y][x]) continue;
                    bool b[3][3][3];
                    skeltest::blockOf(m, x, y, z, b);
                    if (!skeltest::referenceSimple(b)) continue;
                    if (imp[z][y][x] >= value && below[z][y][x] == 0 && !(curve && !curveEnd(b))) continue;
                    const auto key = std::make_tuple(imp[z][y][x], order[z][y][x], z, y, x);
                    if (!found || key < best) best = key, found = true;
                }
        if (!found) {
            int demoted = 0;
            for (int z = 1; z < d - 1; ++z)
                for (int y = 1; y < h - 1; ++y)
                    for (int x = 1; x < w - 1; ++x) {
                        if (!m[z][y][x] || !(imp[z][y][x] >= value) || below[z][y][x] != 0) continue;
                        bool b[3][3][3];
                        skeltest::blockOf(m, x, y, z, b);
                        if (curveEnd(b) && detachedEnd(m, imp, x, y, z)) below[z][y][x] = -1, ++demoted;
                    }
            if (demoted == 0) return removed;
            continue;
        }
        m[std::get<2>(best)][std::get<3>(best)][std::get<4>(best)] = 0;
        ++removed;
    }
}

struct Pruned {
    Volume<unsigned char> marks;
    Volume<float> imp, order;
};

// A shape with a random importance of a few distinct levels (many ties) and
// the distance to the centre plane as the order.
Pruned makeCase(const std::string& shape, int n, unsigned seed) {
    Pruned p;
    EXPECT_TRUE(shapes::make(shape, n, p.marks));
    p.imp = Volume<float>(n, n, n);
    p.order = Volume<float>(n, n, n);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> level(0, 9);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                p.imp[z][y][x] = 0.1f * float(level(rng));
                p.order[z][y][x] = std::fabs(float(z) - 0.5f * float(n));
            }
    return p;
}

TEST(PruneTest, MatchesThePlainReferenceAndKeepsTopology) {
    struct Case {
        const char* shape;
        int n;
        float value;
        bool curve;
    };
    const Case cases[] = {{"ball", 12, 0.55f, false},     {"torus", 14, 0.35f, false}, {"tjunction", 14, 0.75f, false},
                          {"twoballs", 14, 2.0f, false},  {"plate", 12, 0.45f, false}, {"ball", 10, -1.0f, false},
                          {"plate", 12, 0.45f, true},     {"torus", 14, 0.35f, true},  {"tjunction", 14, -1.0f, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.shape) + " value " + std::to_string(k.value) + (k.curve ? " curve" : ""));
        Pruned p = makeCase(k.shape, k.n, 7);
        Volume<unsigned char> expected = p.marks;
        const int components = skeltest::countComponents(p.marks, true);
        const long euler = skeltest::eulerNumber(p.marks);
        const long long want = referencePrune(expected, p.imp, p.order, k.value, k.curve);
        const long long got = fluxskel::pruneSkeleton(p.marks, p.imp, p.order, k.value, k.curve);
        EXPECT_EQ(got, want);
        EXPECT_EQ(got > 0, k.value > 0.0f || k.curve);
        EXPECT_TRUE(skeltest::sameVolume(p.marks, expected));
        EXPECT_EQ(skeltest::countComponents(p.marks, true), components);
        EXPECT_EQ(skeltest::eulerNumber(p.marks), euler);
        // Every voxel left is a connector, or at or above the value (and, with
        // curve, the end of a curve).
        for (int z = 1; z < k.n - 1; ++z)
            for (int y = 1; y < k.n - 1; ++y)
                for (int x = 1; x < k.n - 1; ++x) {
                    if (!p.marks[z][y][x]) continue;
                    bool b[3][3][3];
                    skeltest::blockOf(p.marks, x, y, z, b);
                    if (!skeltest::referenceSimple(b)) continue;
                    EXPECT_GE(p.imp[z][y][x], k.value);
                    if (k.curve) {
                        EXPECT_TRUE(curveEnd(b));
                    }
                }
    }
}

// A tooth: a voxel that holds the importance of the line beside it but hangs
// on the line's far end by a long path of low importance. Its importance
// went on to the line, so it goes with its path; the line and its ends stay.
TEST(PruneTest, RemovesAnEndWhoseImportanceWentOn) {
    const int n = 24;
    Volume<unsigned char> m(n, n, n);
    Volume<float> imp(n, n, n), order(n, n, n);
    for (int x = 3; x <= 20; ++x) m(x, 5, 5) = 255, imp(x, 5, 5) = 1.0f;
    // Path from the line's end (20, 5, 5) up to y = 15, back along x to 6 and
    // down to the tooth at (6, 8, 5), three voxels above the line.
    for (int y = 6; y <= 15; ++y) m(20, y, 5) = 255;
    for (int x = 6; x <= 19; ++x) m(x, 15, 5) = 255;
    for (int y = 9; y <= 14; ++y) m(6, y, 5) = 255;
    m(6, 8, 5) = 255;
    imp(6, 8, 5) = 0.9f;
    const long long removed = fluxskel::pruneSkeleton(m, imp, order, 0.5f);
    EXPECT_EQ(removed, 10 + 14 + 6 + 1);
    EXPECT_EQ(skeltest::countObject(m), 18);
    for (int x = 3; x <= 20; ++x) EXPECT_TRUE(m(x, 5, 5));
}

// A straight spur of low importance on a line of high importance goes
// completely; the line stays, its simple end included; a NaN importance
// counts as below.
TEST(PruneTest, RemovesALowSpurAndKeepsTheImportantLine) {
    const int n = 12;
    Volume<unsigned char> m(n, n, n);
    Volume<float> imp(n, n, n), order(n, n, n);
    for (int x = 2; x <= 9; ++x) m(x, 5, 5) = 255, imp(x, 5, 5) = 1.0f;
    for (int y = 6; y <= 9; ++y) m(5, y, 5) = 255, imp(5, y, 5) = 0.01f * float(y);
    imp(5, 9, 5) = std::nanf("");
    EXPECT_EQ(fluxskel::pruneSkeleton(m, imp, order, 0.5f), 4);
    for (int x = 2; x <= 9; ++x) EXPECT_TRUE(m(x, 5, 5));
    for (int y = 6; y <= 9; ++y) EXPECT_FALSE(m(5, y, 5));
    // A value below every importance removes nothing.
    EXPECT_EQ(fluxskel::pruneSkeleton(m, imp, order, 0.0f), 0);
}

TEST(PruneTest, RefusesMismatchedVolumesAndObjectOnTheOuterLayer) {
    fluxskel::ScopedThrowingFatalHandler throwing;
    Volume<unsigned char> m(6, 6, 6);
    Volume<float> imp(6, 6, 6), small(6, 6, 5);
    EXPECT_THROW(fluxskel::pruneSkeleton(m, imp, small, 0.0f), fluxskel::FatalError);
    m(0, 3, 3) = 255;
    EXPECT_THROW(fluxskel::pruneSkeleton(m, imp, imp, 0.0f), fluxskel::FatalError);
}

}  // namespace
