// Branch pruning: whole end branches kept or removed on hand-made curve
// skeletons (a kept branch keeps its tip voxel, loops stay, the topology
// stays), and the default --curve road on tube shapes of known graphs at
// two resolutions, on a ball, and with --prune per branch.
#include "skeleton/branch_pruning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "graph/skeleton_graph.h"
#include "pipeline/pipeline.h"
#include "skeleton/collapseSkel3d.h"
#include "skeleton/prune.h"
#include "tests/skel_test_util.h"
#include "tests/test_util.h"
#include "tools/shapes.h"

namespace {

namespace pipeline = fluxskel::pipeline;
using fluxskel::NodeKind;

constexpr int kBorder = 2;

// A hand-made curve skeleton with its radii.
struct Curves {
    Volume<unsigned char> marks;
    Volume<float> dist;
    explicit Curves(int n) : marks(n, n, n), dist(n, n, n) {}
    void set(int x, int y, int z, float r) {
        marks[z][y][x] = 255;
        dist[z][y][x] = r;
    }
    bool has(int x, int y, int z) { return marks[z][y][x] != 0; }
};

// A trunk along x (radius 6 in the middle, 2 at the tips) with a spur of 3
// voxels and a limb of 30 voxels leaving it.
Curves trunkSpurAndLimb() {
    Curves c(80);
    for (int x = 10; x <= 70; ++x) c.set(x, 40, 40, 6.0f - 4.0f * std::abs(x - 40) / 30.0f);
    for (int i = 1; i <= 3; ++i) c.set(30, 40 + i, 40, 2.0f);
    for (int i = 1; i <= 30; ++i) c.set(50, 40 - i, 40, 2.0f);
    return c;
}

TEST(BranchPruning, SpursGoWholeAndKeptBranchesKeepTheirTips) {
    Curves c = trunkSpurAndLimb();
    const long before = skeltest::countObject(c.marks);
    fluxskel::BranchSelection how;
    how.border = kBorder;
    const long long removed = fluxskel::selectBranches(c.marks, c.dist, how);
    EXPECT_EQ(skeltest::countObject(c.marks), before - removed);
    // The trunk's voxels under the spur and the limb are simple (the side
    // branch's first voxel joins their neighbours): they go first, and the
    // spur's first voxel stays in the trunk's place.
    EXPECT_EQ(removed, 4);
    EXPECT_FALSE(c.has(30, 40, 40));
    EXPECT_FALSE(c.has(50, 40, 40));
    for (int i = 2; i <= 3; ++i) EXPECT_FALSE(c.has(30, 40 + i, 40)) << "the spur, whole";
    EXPECT_EQ(skeltest::countComponents(c.marks, true), 1);
    EXPECT_TRUE(c.has(10, 40, 40) && c.has(70, 40, 40)) << "the trunk's tips stay";
    EXPECT_TRUE(c.has(50, 10, 40)) << "the limb's tip stays";

    // Strength 0 keeps every branch; a strength so large that the root
    // covers everything leaves its voxel alone.
    Curves keep = trunkSpurAndLimb();
    how.strength = 0;
    EXPECT_EQ(fluxskel::selectBranches(keep.marks, keep.dist, how), 0);
    Curves all = trunkSpurAndLimb();
    how.strength = 100;
    fluxskel::selectBranches(all.marks, all.dist, how);
    EXPECT_EQ(skeltest::countObject(all.marks), 1);
    EXPECT_TRUE(all.has(40, 40, 40));
}

TEST(BranchPruning, TailsInsideTheirCapsBallGoAndTaperedTipsStay) {
    // Two limbs leave the trunk, 30 voxels long. The first, of radius 4,
    // runs on in a hook of 4 voxels along its cap, whose balls lie inside
    // the ball of the limb's last voxel (each a step further out and a step
    // thinner); the second narrows from 4 to 1 and then tapers to its tip
    // in 7 voxels, each ball reaching 0.7 of a step beyond the one before.
    Curves c = trunkSpurAndLimb();
    for (int i = 1; i <= 30; ++i) c.set(50, 40 - i, 40, 4.0f);
    for (int j = 1; j <= 4; ++j) c.set(50 + j, 10, 40, 4.3f - float(j));
    for (int i = 1; i <= 30; ++i) c.set(20, 40 - i, 40, 4.0f - 0.1f * float(i));
    for (int i = 1; i <= 7; ++i) c.set(20, 10 - i, 40, 2.2f - 0.3f * float(i));
    fluxskel::BranchSelection how;
    how.border = kBorder;
    fluxskel::selectBranches(c.marks, c.dist, how);
    for (int j = 1; j <= 4; ++j) EXPECT_FALSE(c.has(50 + j, 10, 40)) << "hook voxel " << j;
    // (The limb's last voxel is a corner beside the hook's first: simple, it
    // goes before the selection.)
    EXPECT_TRUE(c.has(50, 11, 40)) << "the limb stays up to its cap's centre";
    EXPECT_TRUE(c.has(20, 3, 40)) << "the tapered limb keeps its tip";
    EXPECT_TRUE(c.has(10, 40, 40) && c.has(70, 40, 40)) << "the trunk's tips stay";
    EXPECT_EQ(skeltest::countComponents(c.marks, true), 1);
}

TEST(BranchPruning, LoopsStayAndTheTopologyIsKept) {
    // A ring of radius 20 (a digital circle, radius 5 at every voxel) with
    // a spur of 4 voxels inside it and a second component, a short line.
    Curves c(64);
    std::vector<std::array<int, 2>> ring;
    for (int i = 0; i < 360; ++i) {
        const int x = int(std::lround(32 + 20 * std::cos(i * M_PI / 180))),
                  y = int(std::lround(32 + 20 * std::sin(i * M_PI / 180)));
        if (!c.has(x, y, 32)) c.set(x, y, 32, 5.0f), ring.push_back({x, y});
    }
    for (int i = 1; i <= 4; ++i) c.set(52 - i, 32, 32, 2.0f);
    for (int x = 20; x <= 30; ++x) c.set(x, 32, 10, 3.0f);
    const long components = skeltest::countComponents(c.marks, true), euler = skeltest::eulerNumber(c.marks);
    fluxskel::BranchSelection how;
    how.border = kBorder;
    for (const double s : {2.0, 8.0}) {
        how.strength = s;
        fluxskel::selectBranches(c.marks, c.dist, how);
        // (The spur's first voxel may take the place of a ring voxel.)
        for (int i = 2; i <= 4; ++i) EXPECT_FALSE(c.has(52 - i, 32, 32)) << "spur voxel " << i;
        // The ring's redundant corner voxels may go; the loop stays.
        long left = 0;
        for (const auto& v : ring) left += c.has(v[0], v[1], 32);
        EXPECT_GE(left, long(2 * M_PI * 20 * 0.7));
        EXPECT_EQ(skeltest::countComponents(c.marks, true), components);
        EXPECT_EQ(skeltest::eulerNumber(c.marks), euler);
    }
}

TEST(BranchPruning, ByImportanceKeepsWholeBranchesAndNothingGoesAtZero) {
    // Importance 1 on the trunk, rising from 0.1 at the limb's tip to 0.5,
    // 0.05 on the spur.
    Curves c = trunkSpurAndLimb();
    Volume<float> imp(80, 80, 80);
    for (int x = 10; x <= 70; ++x) imp[40][40][x] = 1.0f;
    for (int i = 1; i <= 3; ++i) imp[40][40 + i][30] = 0.05f;
    for (int i = 1; i <= 30; ++i) imp[40][40 - i][50] = 0.5f - 0.4f * float(i) / 30.0f;
    for (const float value : {0.0f, -1.0f})
        EXPECT_EQ(fluxskel::pruneBranchesByImportance(c.marks, imp, value, kBorder), 0) << value;
    // The spur, and the trunk's corner voxel under the limb (then simple).
    EXPECT_EQ(fluxskel::pruneBranchesByImportance(c.marks, imp, 0.3f, kBorder), 4);
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(c.has(30, 40 + i, 40));
    EXPECT_TRUE(c.has(50, 10, 40)) << "a branch with an important voxel stays whole";
    // The limb, whole but its first voxel, which stands in the trunk now.
    EXPECT_EQ(fluxskel::pruneBranchesByImportance(c.marks, imp, 0.9f, kBorder), 29);
    for (int i = 2; i <= 30; ++i) EXPECT_FALSE(c.has(50, 40 - i, 40));
    EXPECT_TRUE(c.has(10, 40, 40) && c.has(70, 40, 40));
}

TEST(BranchPruning, PruneAtZeroOrBelowRemovesNothing) {
    // A hairpin: two lines 3 voxels apart joined 20 voxels away, so that
    // each end sees the other's importance close by but far along the
    // skeleton; the ends' jump rule must not fire below the value.
    for (const bool curve : {true, false})
        for (const float value : {0.0f, -1.0f}) {
            Volume<unsigned char> marks(40, 40, 8);
            Volume<float> imp(40, 40, 8), order(40, 40, 8);
            for (int x = 10; x <= 30; ++x) marks[4][20][x] = marks[4][23][x] = 255;
            for (int y = 21; y <= 22; ++y) marks[4][y][31] = 255;
            for (int z = 0; z < 8; ++z)
                for (int y = 0; y < 40; ++y)
                    for (int x = 0; x < 40; ++x) imp[z][y][x] = 0.5f;
            EXPECT_EQ(fluxskel::pruneSkeleton(marks, imp, order, value, curve), 0) << value << " " << curve;
            EXPECT_GT(fluxskel::pruneSkeleton(marks, imp, order, 0.4f, curve), 0) << "the rule fires above 0";
        }
}

// --- the road on tube shapes -------------------------------------------------------

struct Expected {
    const char* shape;
    int ends, junctions, branches, loops;
    std::vector<double> lengths;  // shares of n, sorted
    double less;                  // voxel steps off every length
    std::vector<double> radii;    // shares of n, in the order of the lengths
};

// The shapes of tools/shapes.cpp and their graphs: the lengths run along
// the tubes' axes between the centres of the caps and the points where the
// axes meet. The T junction's tubes end flat at the grid's margin (2 empty
// voxels), half a step beyond the last voxel centre, so its medial axis ends
// a radius inside: 0.4 n - 2 from the middle.
std::vector<Expected> tubeShapes() {
    return {
        {"tjunction", 3, 1, 3, 0, {0.4, 0.4, 0.4}, 2.0, {0.1, 0.1, 0.1}},
        {"torus", 0, 0, 1, 1, {2 * M_PI * 0.3}, 0.0, {0.12}},
        {"tubetree", 3, 1, 3, 0, {0.33, 0.3 * std::sqrt(2.0), 0.5}, 0.0, {0.07, 0.05, 0.05}},
        {"looptree", 1, 1, 2, 1, {0.3, 2 * M_PI * 0.2}, 0.0, {0.05, 0.05}},
    };
}

struct Road {
    pipeline::Model model;
    collapseSkel3d skel;
    fluxskel::SkeletonGraph graph;
};

// The default --curve road; a threshold "qS" is the quantile at share S.
void curveRoad(const testutil::TempDir& dir, const std::string& shape, int n, std::string threshold, Road& r,
               double strength = fluxskel::kDefaultBranchStrength) {
    const bool quantile = threshold[0] == 'q';
    Volume<unsigned char> v;
    ASSERT_TRUE(shapes::make(shape, n, v));
    const std::string path = dir.file(shape + ".vtk");
    ASSERT_TRUE(shapes::writeVTK(path, v));
    std::string error;
    ASSERT_TRUE(pipeline::load(path, fluxskel::LoadOptions(), r.model, error)) << error;
    pipeline::RunOptions options;
    options.threshold = quantile ? 0.0f : std::stof(threshold);
    options.thresholdShare = quantile ? std::stod(threshold.substr(1)) : -1;
    options.thinning.curve = true;
    options.branchStrength = strength;
    pipeline::StageTimes times;
    pipeline::run(r.model, options, r.skel, times);
    r.graph = fluxskel::buildSkeletonGraph(r.skel.thin_img, r.skel.dist, r.skel.imp, kBorder,
                                           fluxskel::GridGeometry{});
}

int countKind(const fluxskel::SkeletonGraph& g, NodeKind k) {
    return int(std::count_if(g.nodes.begin(), g.nodes.end(), [&](const fluxskel::GraphNode& nd) { return nd.kind == k; }));
}

// Every tube shape at 64^3 and 128^3 at one threshold. Lengths within 5 %,
// radii within 10 %, each give or take what the voxels allow: a node's
// voxel (the thinning's junction, the end) lies up to about a step from the
// point it stands for, and a tube centred between voxel centres has its
// curve half a step off the axis, its distances half a step short.
class TubeShapes : public ::testing::TestWithParam<const char*> {};

TEST_P(TubeShapes, GiveTheirGraphs) {
    testutil::TempDir dir;
    for (const Expected& e : tubeShapes())
        for (const int n : {64, 128}) {
            SCOPED_TRACE(std::string(e.shape) + " at " + std::to_string(n));
            Road r;
            curveRoad(dir, e.shape, n, GetParam(), r);
            const fluxskel::SkeletonGraph& g = r.graph;
            EXPECT_EQ(countKind(g, NodeKind::End), e.ends);
            EXPECT_EQ(countKind(g, NodeKind::Junction), e.junctions);
            ASSERT_EQ(int(g.branches.size()), e.branches);
            EXPECT_EQ(g.totals.loops, e.loops);
            std::vector<const fluxskel::GraphBranch*> byLength;
            for (const auto& b : g.branches) byLength.push_back(&b);
            std::sort(byLength.begin(), byLength.end(),
                      [](const auto* a, const auto* b) { return a->length < b->length; });
            for (std::size_t i = 0; i < byLength.size(); ++i) {
                const double length = e.lengths[i] * n - e.less, radius = e.radii[i] * n;
                EXPECT_NEAR(byLength[i]->length, length, 0.05 * length + 1.0) << "branch " << i;
                EXPECT_NEAR(byLength[i]->meanRadius, radius, 0.1 * radius + 0.5) << "branch " << i;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Thresholds, TubeShapes, ::testing::Values("-1", "-5", "q0.02"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             const std::string t = p.param;
                             return t[0] == 'q' ? "q002" : "minus" + t.substr(1);
                         });

// The tube tree of tools/shapes.cpp, n wide, sampled on a grid of spacing
// s: voxel (i, j, k) lies at (i sx, j sy, k sz).
Volume<unsigned char> anisotropicTree(int n, const fluxskel::GridSpacing& s) {
    const int size[3] = {int(n / s.x), int(n / s.y), int(n / s.z)};
    Volume<unsigned char> v(size[0], size[1], size[2]);
    const double c = n / 2.0;
    const double segments[3][7] = {{0.5 * n, 0.12 * n, c, 0.5 * n, 0.45 * n, c, 0.07 * n},
                                   {0.5 * n, 0.45 * n, c, 0.2 * n, 0.85 * n, c, 0.05 * n},
                                   {0.5 * n, 0.45 * n, c, 0.8 * n, 0.75 * n, c, 0.05 * n}};
    for (int k = 2; k < size[2] - 2; ++k)
        for (int j = 2; j < size[1] - 2; ++j)
            for (int i = 2; i < size[0] - 2; ++i) {
                const double p[3] = {i * s.x, j * s.y, k * s.z};
                for (const auto& g : segments) {
                    double ab[3], ap[3], t = 0, len2 = 0;
                    for (int a = 0; a < 3; ++a) ab[a] = g[3 + a] - g[a], ap[a] = p[a] - g[a];
                    for (int a = 0; a < 3; ++a) t += ab[a] * ap[a], len2 += ab[a] * ab[a];
                    t = std::clamp(t / len2, 0.0, 1.0);
                    double d2 = 0;
                    for (int a = 0; a < 3; ++a) d2 += (ap[a] - t * ab[a]) * (ap[a] - t * ab[a]);
                    if (d2 <= g[6] * g[6]) v[k][j][i] = shapes::kObject;
                }
            }
    return v;
}

TEST(BranchPruningRoad, AnisotropicGridsGiveTheSameGraph) {
    testutil::TempDir dir;
    const int n = 96;
    for (const fluxskel::GridSpacing spacing : {fluxskel::GridSpacing{1, 1, 2}, fluxskel::GridSpacing{1.5, 1, 1}}) {
        SCOPED_TRACE("spacing " + std::to_string(spacing.x) + " " + std::to_string(spacing.z));
        Volume<unsigned char> v = anisotropicTree(n, spacing);
        const std::string path = dir.file("tree.vtk");
        ASSERT_TRUE(shapes::writeVTK(path, v));
        Road r;
        std::string error;
        ASSERT_TRUE(pipeline::load(path, fluxskel::LoadOptions(), r.model, error)) << error;
        pipeline::RunOptions options;
        options.thinning.curve = true;
        options.thresholdShare = 0.02;
        options.spacing = spacing;
        pipeline::StageTimes times;
        pipeline::run(r.model, options, r.skel, times);
        fluxskel::GridGeometry grid;
        grid.spacing[0] = spacing.x, grid.spacing[1] = spacing.y, grid.spacing[2] = spacing.z;
        grid.physicalDistance = true;
        const fluxskel::SkeletonGraph g =
            fluxskel::buildSkeletonGraph(r.skel.thin_img, r.skel.dist, r.skel.imp, kBorder, grid);
        EXPECT_EQ(countKind(g, NodeKind::End), 3);
        EXPECT_EQ(countKind(g, NodeKind::Junction), 1);
        ASSERT_EQ(g.branches.size(), 3u);
        std::vector<double> lengths;
        for (const auto& b : g.branches) lengths.push_back(b.length);
        std::sort(lengths.begin(), lengths.end());
        const double expected[3] = {0.33 * n, 0.3 * std::sqrt(2.0) * n, 0.5 * n};
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(lengths[i] / expected[i], 1.0, 0.05) << "branch " << i;
    }
}

TEST(BranchPruningRoad, BallGivesAPointNearItsCentre) {
    testutil::TempDir dir;
    for (const char* threshold : {"-1", "-5"}) {
        Road r;
        curveRoad(dir, "ball", 64, threshold, r);
        EXPECT_LE(countKind(r.graph, NodeKind::End), 2);
        const double c = 31.5, radius = 0.4 * 64;
        for (const auto& nd : r.graph.nodes) {
            const double d = std::hypot(nd.index[0] - c, nd.index[1] - c, nd.index[2] - c);
            EXPECT_LE(d, 0.3 * radius) << threshold;
        }
        Road all;
        curveRoad(dir, "ball", 64, threshold, all, 0);
        EXPECT_GT(all.graph.nodes.size(), r.graph.nodes.size()) << "strength 0 keeps today's branches";
    }
}

}  // namespace
