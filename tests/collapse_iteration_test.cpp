// The collapse iteration: a distance front peels the object, the density of
// the removed voxels moves onto the object that remains.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "skeleton/collapseSkel3d.h"
#include "tests/test_util.h"
#include "tests/skel_test_util.h"
#include "tools/shapes.h"

namespace {

using coord3 = collapseSkel3d::coord3;
using Key = std::tuple<int, int, int>;

coord3 at(int x, int y, int z) {
    return coord3{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z)};
}
Key key(const coord3& c) { return Key(c.x, c.y, c.z); }


std::string lastLine(const std::string& s) {
    std::size_t end = s.size();
    if (end > 0 && s[end - 1] == '\n') --end;
    const std::size_t begin = s.rfind('\n', end == 0 ? 0 : end - 1);
    return s.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
}

struct Topology {
    int objects, holes;
    long chi;
    bool operator==(const Topology& o) const { return objects == o.objects && holes == o.holes && chi == o.chi; }
};
Topology topology(Volume<unsigned char>& v) {
    return {skeltest::countComponents(v, true), skeltest::countComponents(v, false), skeltest::eulerNumber(v)};
}

// --- state set-up ------------------------------------------------------------------------------

void initFrom(collapseSkel3d& skel, Volume<unsigned char>& V) { skel.init(V, 150, 0, nullptr, nullptr); }

// The unit direction away from the nearest background voxel at every object
// voxel (the velocity that points into the object).
void inwardVelocity(collapseSkel3d& s) {
    const int w = s.ft.getWidth(), h = s.ft.getHeight(), d = s.ft.getDepth();
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!s.thin_img[z][y][x]) continue;
                const int f = s.ft[z][y][x];
                const int fz = f % d, fy = (f / d) % h, fx = (f / d) / h;
                const float ex = static_cast<float>(x - fx), ey = static_cast<float>(y - fy),
                            ez = static_cast<float>(z - fz);
                const float l = std::sqrt(ex * ex + ey * ey + ez * ez);
                s.vx[z][y][x] = ex / l;
                s.vy[z][y][x] = ey / l;
                s.vz[z][y][x] = ez / l;
            }
}

double sumOf(const Volume<float>& v, const Volume<unsigned char>* only = nullptr) {
    double s = 0;
    for (int z = 0; z < v.getDepth(); ++z)
        for (int y = 0; y < v.getHeight(); ++y)
            for (int x = 0; x < v.getWidth(); ++x)
                if (!only || (*only)[z][y][x]) s += v[z][y][x];
    return s;
}

int countMark(Volume<unsigned char>& v, unsigned char m) {
    int n = 0;
    for (int z = 0; z < v.getDepth(); ++z)
        for (int y = 0; y < v.getHeight(); ++y)
            for (int x = 0; x < v.getWidth(); ++x) n += v[z][y][x] == m;
    return n;
}

// Non-zero voxels in the 3x3x3 block (the count the iteration sorts by).
int blockCount(Volume<unsigned char>& v, const coord3& c) {
    int n = 0;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) n += v[c.z + dz][c.y + dy][c.x + dx] != 0;
    return n;
}

// One call with its bookkeeping checked: density of both buffers conserved
// up to the raise of every removed voxel to unit density, the printed tdens
// equal to what left the source buffer, the moved voxels emptied in the
// source, and the queue marks consistent.
struct Step {
    bool result;
    int removed;
    std::string out;
    double stranded;  // density left on voxels that are not object
    double raised;    // density added by raising removed voxels to 1
};

// Density of both buffers at the voxels whose mark is 0.
double offObject(const Volume<float>& a, const Volume<float>& b, const Volume<unsigned char>& marks) {
    double s = 0;
    for (int z = 0; z < marks.getDepth(); ++z)
        for (int y = 0; y < marks.getHeight(); ++y)
            for (int x = 0; x < marks.getWidth(); ++x)
                if (!marks[z][y][x]) s += a[z][y][x] + b[z][y][x];
    return s;
}

Step checkedIteration(collapseSkel3d& s, float step) {
    const int p = s.iter % 2;
    Volume<float>& A = s.dens[p];
    Volume<float>& B = s.dens[1 - p];
    const Volume<unsigned char> marks = s.thin_img;
    const Volume<float> A0 = A, B0 = B;
    const std::deque<coord3> C = s.queue[p];
    const float front = s.curr_dst;

    Step r{};
    r.out = testutil::stdoutOf([&] { r.result = s.collapse_iteration(step); });

    double raised = 0, moved = 0;
    int removed = 0;
    for (const coord3& c : C) {
        const float a0 = A0[c.z][c.y][c.x], b0 = B0[c.z][c.y][c.x];
        EXPECT_EQ(B[c.z][c.y][c.x], 0.0f);
        if (s.thin_img[c.z][c.y][c.x] == 0) {
            ++removed;
            raised += std::max(0.0f, 1.0f - (a0 + b0));
            moved += std::max(1.0f, a0 + b0);
        } else {
            EXPECT_EQ(s.thin_img[c.z][c.y][c.x], 254);
            moved += b0;
        }
    }
    r.removed = removed;
    r.raised = raised;
    const double before = sumOf(A0) + sumOf(B0);
    const double after = sumOf(A) + sumOf(B);
    EXPECT_NEAR(after, before + raised, 1e-4 * (1 + after));
    // No density stays on a voxel that is not object, not even where the
    // operators' own rules find nowhere to deliver it.
    r.stranded = offObject(A, B, s.thin_img) - offObject(A0, B0, marks);
    EXPECT_NEAR(r.stranded, 0.0, 1e-4 * (1 + after)) << r.out;
    // Only the iteration's own voxels changed marks: removed ones (to 0) and
    // exposed ones (255 to 254).
    int exposed = 0;
    for (int z = 0; z < marks.getDepth(); ++z)
        for (int y = 0; y < marks.getHeight(); ++y)
            for (int x = 0; x < marks.getWidth(); ++x) {
                const unsigned char m0 = marks[z][y][x], m1 = s.thin_img[z][y][x];
                if (m0 == 255 && m1 == 254) {
                    ++exposed;
                } else if (m0 != m1) {
                    EXPECT_TRUE(m0 == 254 && m1 == 0) << x << " " << y << " " << z;
                }
            }
    // The next queue: every entry once, with mark 254, and nothing else marked 254.
    const std::deque<coord3>& N = s.queue[1 - p];
    std::set<Key> unique;
    for (const coord3& c : N) {
        EXPECT_EQ(s.thin_img[c.z][c.y][c.x], 254);
        unique.insert(key(c));
    }
    EXPECT_EQ(unique.size(), N.size());
    EXPECT_EQ(static_cast<int>(N.size()), countMark(s.thin_img, 254));
    EXPECT_EQ(static_cast<int>(N.size()), static_cast<int>(C.size()) - removed + exposed);

    char line[200];
    std::snprintf(line, sizeof line, "tdens: %%f curr_dst: %f max_dst: %f ipoints: %d tpoints: %d",
                  static_cast<double>(front), static_cast<double>(s.max_dst), static_cast<int>(C.size()), removed);
    const std::string last = lastLine(r.out);
    float tdens = -1;
    EXPECT_EQ(std::sscanf(last.c_str(), "tdens: %f", &tdens), 1) << last;
    char expect[200];
    std::snprintf(expect, sizeof expect, line, static_cast<double>(tdens));
    EXPECT_EQ(last, expect);
    // What left the source buffer.
    EXPECT_NEAR(tdens, moved, 1e-3 * (1 + moved)) << last;
    EXPECT_EQ(s.curr_dst, front + step);
    return r;
}

// --- orderings -------------------------------------------------------------------------------

TEST(CollapseOrderingTest, MinSortsAscendingAndKeepsTiesInOrder) {
    Volume<float> V(4, 1, 1);
    const float values[] = {0.5f, 0.1f, 0.1f, 0.3f};  // a, b, c, d
    for (int x = 0; x < 4; ++x) V(x, 0, 0) = values[x];
    std::vector<coord3> list = {at(0, 0, 0), at(1, 0, 0), at(2, 0, 0), at(3, 0, 0)};
    std::stable_sort(list.begin(), list.end(), collapseSkel3d::index_cmp_min(V));
    const int expected[] = {1, 2, 3, 0};  // b, c, d, a
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list[i].x, expected[i]) << i;
}

TEST(CollapseOrderingTest, MinbPutsFullerBlocksFirstAndKeepsTiesInOrder) {
    // Four separate blocks along x, filled with 12, 15, 20 and 15 non-zero voxels
    // (centre included); the marks' values do not matter.
    Volume<unsigned char> img(17, 5, 5);
    Volume<float> dist(17, 5, 5), dens(17, 5, 5);
    const int fill[] = {12, 15, 20, 15};
    const unsigned char value[] = {1, 253, 255, 254};
    std::vector<coord3> list;
    for (int b = 0; b < 4; ++b) {
        const int cx = 2 + 4 * b;
        int placed = 0;
        for (int dz = -1; dz <= 1 && placed < fill[b]; ++dz)
            for (int dy = -1; dy <= 1 && placed < fill[b]; ++dy)
                for (int dx = -1; dx <= 1 && placed < fill[b]; ++dx, ++placed) img(cx + dx, 2 + dy, 2 + dz) = value[b];
        list.push_back(at(cx, 2, 2));
        ASSERT_EQ(blockCount(img, list.back()), fill[b]);
    }
    std::stable_sort(list.begin(), list.end(), collapseSkel3d::index_cmp_minb(img, dist, dens));
    const int expected[] = {10, 6, 14, 2};  // 20, then the two 15s in list order, then 12
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list[i].x, expected[i]) << i;
}

// --- single calls on small solids ----------------------------------------------------------------

// A 4 x 4 x 4 box: every boundary voxel has dist exactly 1 and is simple.
struct BoxScene {
    collapseSkel3d skel;
    Volume<unsigned char> V{8, 8, 8};
    BoxScene() {
        for (int z = 2; z <= 5; ++z)
            for (int y = 2; y <= 5; ++y)
                for (int x = 2; x <= 5; ++x) V(x, y, z) = 255;
        initFrom(skel, V);
    }
};

TEST(CollapseIterationTest, FirstCallIsTrueEvenWhenNothingIsInsideTheFront) {
    BoxScene sc;
    collapseSkel3d& s = sc.skel;
    ASSERT_EQ(s.queue[0].size(), 56u);
    // The order the deferred voxels must come back in: the stable sort by block
    // count, reversed by the pushes at the front.
    std::vector<coord3> sorted(s.queue[0].begin(), s.queue[0].end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [&](const coord3& a, const coord3& b) { return blockCount(s.thin_img, a) > blockCount(s.thin_img, b); });

    Step r = checkedIteration(s, 0.5f);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(r.removed, 0);
    EXPECT_EQ(lastLine(r.out), "tdens: 0.000000 curr_dst: 0.000000 max_dst: 2.000000 ipoints: 56 tpoints: 0");
    EXPECT_EQ(s.iter, 1);
    // N = queue[1]: the 56 deferred voxels (last deferred first), then the 8
    // interior voxels exposed by them.
    ASSERT_EQ(s.queue[1].size(), 64u);
    for (int i = 0; i < 56; ++i) EXPECT_EQ(key(s.queue[1][i]), key(sorted[55 - i])) << i;
    for (int i = 56; i < 64; ++i) {
        const coord3 c = s.queue[1][i];
        EXPECT_TRUE(c.x >= 3 && c.x <= 4 && c.y >= 3 && c.y <= 4 && c.z >= 3 && c.z <= 4);
    }
    EXPECT_EQ(countMark(s.thin_img, 254), 64);

    // A later call that removes nothing is false; it prints the front reached so far.
    r = checkedIteration(s, 0.25f);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(lastLine(r.out), "tdens: 0.000000 curr_dst: 0.500000 max_dst: 2.000000 ipoints: 64 tpoints: 0");
    EXPECT_FLOAT_EQ(s.curr_dst, 0.75f);
}

TEST(CollapseIterationTest, FrontTestIsStrict) {
    struct Case {
        float step;
        bool removes;
    };
    for (const Case k : {Case{1.0f, false}, Case{1.0001f, true}}) {
        SCOPED_TRACE(k.step);
        BoxScene sc;
        const Step r = checkedIteration(sc.skel, k.step);
        EXPECT_TRUE(r.result);
        EXPECT_EQ(r.removed > 0, k.removes);
    }
}

TEST(CollapseIterationTest, EmptyQueueRemovesNothing) {
    Volume<unsigned char> V(6, 6, 6);
    collapseSkel3d s;
    initFrom(s, V);
    for (bool expected : {true, false}) {
        const Step r = checkedIteration(s, 1.0f);
        EXPECT_EQ(r.result, expected);
        EXPECT_NE(r.out.find("ipoints: 0 tpoints: 0"), std::string::npos);
    }
}

// A line of four voxels along x with its second voxel queued although it is
// not simple: it is deferred (mark 254, front of the next queue) and removed
// by the next call, once the end next to it is gone.
TEST(CollapseIterationTest, DeferredVoxelWaitsWithMark254UntilItIsSimple) {
    Volume<unsigned char> V(8, 5, 5);
    for (int x = 2; x <= 5; ++x) V(x, 2, 2) = 255;
    collapseSkel3d s;
    initFrom(s, V);
    ASSERT_EQ(s.queue[0].size(), 2u);  // the two ends
    s.queue[0].push_back(at(3, 2, 2));
    s.thin_img(3, 2, 2) = 254;

    Step r = checkedIteration(s, 10.0f);
    EXPECT_EQ(r.removed, 2);
    EXPECT_EQ(s.thin_img(2, 2, 2), 0);
    EXPECT_EQ(s.thin_img(5, 2, 2), 0);
    EXPECT_EQ(s.thin_img(3, 2, 2), 254);
    ASSERT_FALSE(s.queue[1].empty());
    EXPECT_EQ(key(s.queue[1].front()), key(at(3, 2, 2)));

    r = checkedIteration(s, 10.0f);
    EXPECT_TRUE(r.result);
    EXPECT_EQ(s.thin_img(3, 2, 2), 0);
    EXPECT_EQ(s.thin_img(4, 2, 2), 254);  // the last voxel is never simple
    EXPECT_FALSE(checkedIteration(s, 10.0f).result);
}

// Removed voxels with density of 2 or more get the importance
// max(b / (0.5 * dens_norm), 0); the others keep theirs.
TEST(CollapseIterationTest, ImportanceOfDenseRemovedVoxels) {
    struct Case {
        float dens_norm;
        float expected;
    };
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case k : {Case{0.0f, inf}, Case{4.0f, 1.5f}, Case{-4.0f, 0.0f}}) {
        SCOPED_TRACE(k.dens_norm);
        Volume<unsigned char> V(7, 5, 5);
        for (int x = 2; x <= 4; ++x) V(x, 2, 2) = 255;
        collapseSkel3d s;
        initFrom(s, V);
        s.dens_norm = k.dens_norm;
        s.dens[1](2, 2, 2) = 3.0f;  // the source buffer of the first call
        s.dens[1](4, 2, 2) = 1.5f;
        s.imp(2, 2, 2) = s.imp(4, 2, 2) = 0.7f;
        checkedIteration(s, 10.0f);
        ASSERT_EQ(s.thin_img(2, 2, 2), 0);
        ASSERT_EQ(s.thin_img(4, 2, 2), 0);
        EXPECT_EQ(s.imp(2, 2, 2), k.expected);
        EXPECT_EQ(s.imp(4, 2, 2), 0.7f);
    }
}

// A removed voxel whose density sits partly in the destination buffer (what a
// projection put on it two calls earlier) takes all of it along.
TEST(CollapseIterationTest, RemovedVoxelTakesTheDensityOfBothBuffers) {
    Volume<unsigned char> V(7, 5, 5);
    for (int x = 2; x <= 4; ++x) V(x, 2, 2) = 255;
    collapseSkel3d s;
    initFrom(s, V);
    s.dens[0](2, 2, 2) = 5.0f;  // destination of the first call
    s.dens[1](2, 2, 2) = 0.5f;  // its source
    s.vx(2, 2, 2) = 1.0f;
    s.vx(4, 2, 2) = -1.0f;
    const Step r = checkedIteration(s, 10.0f);
    EXPECT_EQ(r.removed, 2);
    EXPECT_EQ(r.stranded, 0.0);
    EXPECT_FLOAT_EQ(s.dens[0](3, 2, 2), 6.5f);
    EXPECT_EQ(s.dens[0](2, 2, 2) + s.dens[1](2, 2, 2), 0.0f);
    EXPECT_NE(r.out.find("tdens: 6.500000"), std::string::npos);
}

// --- full collapses ---------------------------------------------------------------------------------

struct Collapse {
    Topology before, after;
    int calls = 0;
    int remaining = 0;
    double mass = 0, onObject = 0, stranded = 0, raised = 0;
};

Collapse collapseShape(const std::string& name, int n, int threads) {
    Volume<unsigned char> V;
    EXPECT_TRUE(shapes::make(name, n, V));
    collapseSkel3d s;
    initFrom(s, V);
    inwardVelocity(s);
    if (threads > 1) omp_set_num_threads(threads);
    Collapse c;
    c.before = topology(s.thin_img);
    while (c.calls < 500) {
        ++c.calls;
        const Step r = checkedIteration(s, 1.0f);
        c.stranded += r.stranded;
        c.raised += r.raised;
        if (!r.result) break;
    }
    omp_set_num_threads(1);
    c.after = topology(s.thin_img);
    c.remaining = static_cast<int>(countMark(s.thin_img, 254) + countMark(s.thin_img, 255));
    c.mass = sumOf(s.dens[0]) + sumOf(s.dens[1]);
    c.onObject = sumOf(s.dens[0], &s.thin_img) + sumOf(s.dens[1], &s.thin_img);
    return c;
}

TEST(CollapseIterationTest, RepeatedCallsKeepTopologyAndMoveTheDensityOntoTheObject) {
    struct Case {
        const char* shape;
        int n;
        int threads;
    };
    const Case cases[] = {{"ball", 24, 1},     {"torus", 28, 1}, {"dumbbell", 28, 1}, {"tjunction", 28, 1},
                          {"blobs", 32, 1},    {"torus", 28, 4}, {"dumbbell", 24, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.shape) + " threads " + std::to_string(k.threads));
        const Collapse c = collapseShape(k.shape, k.n, k.threads);
        EXPECT_LT(c.calls, 500);
        EXPECT_EQ(c.after.objects, c.before.objects);
        EXPECT_EQ(c.after.holes, c.before.holes);
        EXPECT_EQ(c.after.chi, c.before.chi);
        EXPECT_GT(c.remaining, 0);
        // The density is what the removed voxels brought (starting from 0), and
        // all of it is on the remaining voxels.
        EXPECT_NEAR(c.mass, c.raised, 1e-4 * c.mass);
        EXPECT_GE(c.onObject, 0.999 * c.mass);
        EXPECT_NEAR(c.stranded, 0.0, 1e-4 * c.mass);
    }
}

}  // namespace
