// The skeleton graph: lengths on digital lines and circles against the true
// lengths, node and branch classification on hand-made voxel sets, and the
// graphs of real skeletons (init and hj3d on sample shapes and the bunny)
// against their shapes and against the topology report.
#include "graph/skeleton_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <array>
#include <set>
#include <string>
#include <tuple>

#include "graph/graph_measures.h"
#include "graph_test_util.h"
#include "skeleton/collapseSkel3d.h"
#include "tools/shapes.h"
#include "topology/object_topology.h"
#include "process/fatal.h"

namespace {

using graphtest::digitalCircle;
using graphtest::digitalLine;
using fluxskel::buildSkeletonGraph;
using fluxskel::BranchKind;
using fluxskel::NodeKind;
using fluxskel::SkeletonGraph;

constexpr int kBorder = 2;

// A hand-made skeleton: marks, distances (all 3) and importance (all 0.5).
struct Synthetic {
    Volume<unsigned char> marks;
    Volume<float> dist, imp;
    explicit Synthetic(int w, int h, int d) : marks(w, h, d), dist(w, h, d), imp(w, h, d) {}
    void set(int x, int y, int z) {
        marks[z][y][x] = 255;
        dist[z][y][x] = 3.0f;
        imp[z][y][x] = 0.5f;
    }
    SkeletonGraph graph() const { return buildSkeletonGraph(marks, dist, imp, kBorder, fluxskel::GridGeometry{}); }
};

// Counts every voxel of the graph's nodes, branches and surface pieces once,
// and fails on a voxel counted twice.
long long ownedVoxels(const SkeletonGraph& g) {
    std::set<std::tuple<int, int, int>> owned;
    long long total = 0;
    auto add = [&](const fluxskel::GraphVoxel& v) {
        EXPECT_TRUE(owned.insert({v.x, v.y, v.z}).second) << "voxel " << v.x << " " << v.y << " " << v.z;
        ++total;
    };
    for (const auto& n : g.nodes)
        for (const auto& v : n.voxels) add(v);
    for (const auto& b : g.branches)
        for (const auto& v : b.path) add(v);
    for (const auto& s : g.surfaces)
        for (const auto& v : s.voxels) add(v);
    return total;
}

TEST(SkeletonGraph, DigitalLinesAreOneBranchOfTheirLength) {
    for (const auto& c : {std::pair<int, int>{1, 1}, {2, 1}, {3, 1}}) {
        Synthetic s(72, 72, 8);
        const auto line = digitalLine(c.first, c.second, 60, kBorder + 1);
        for (const auto& v : line) s.set(v[0], v[1], v[2]);
        const SkeletonGraph g = s.graph();
        ASSERT_EQ(g.nodes.size(), 2u);
        ASSERT_EQ(g.branches.size(), 1u);
        EXPECT_EQ(g.nodes[0].kind, NodeKind::End);
        EXPECT_EQ(g.branches[0].kind, BranchKind::EndEnd);
        EXPECT_EQ(g.branches[0].path.size(), line.size() - 2);
        const double truth = std::hypot(line.back()[0] - line[0][0], line.back()[1] - line[0][1]);
        EXPECT_NEAR(g.branches[0].length / truth, 1.0, 0.02);
        EXPECT_NEAR(g.branches[0].endToEnd, truth, 1e-9);
        EXPECT_NEAR(g.branches[0].meanRadius, 3.0, 1e-9);
        EXPECT_EQ(g.totals.loops, 0);
        // The first node is at the line's first voxel, in input-grid indices.
        EXPECT_EQ(g.nodes[0].index[0], line[0][0] - kBorder);
        EXPECT_EQ(ownedVoxels(g), (long long)line.size());
    }
}

TEST(SkeletonGraph, DigitalCircleIsOneLoopWithOneNode) {
    Synthetic s(64, 64, 8);
    const auto ring = digitalCircle(20, 30);
    for (const auto& v : ring) s.set(v[0], v[1], 4);
    const SkeletonGraph g = s.graph();
    ASSERT_EQ(g.nodes.size(), 1u);
    ASSERT_EQ(g.branches.size(), 1u);
    EXPECT_EQ(g.nodes[0].kind, NodeKind::Loop);
    EXPECT_EQ(g.branches[0].kind, BranchKind::Loop);
    EXPECT_EQ(g.totals.loops, 1);
    EXPECT_NEAR(g.branches[0].length / (2 * M_PI * 20), 1.0, 0.03);
    EXPECT_EQ(ownedVoxels(g), (long long)ring.size());
}

TEST(SkeletonGraph, RingOfFaceStepsIsOneLoopOnTheCurve) {
    // A diamond of face steps: every voxel has three or four neighbours, so
    // the whole ring is one junction cluster; it must still be one loop
    // branch of the ring's length with its node on the ring.
    // (The smoothing rounds the diamond's four corners: about 3 % short.)
    Synthetic s(72, 72, 8);
    const int c = 35, r = 30;
    std::set<std::array<int, 2>> ring;
    int x = c + r, y = c;
    const int step[4][2][2] = {{{-1, 0}, {0, 1}}, {{0, -1}, {-1, 0}}, {{1, 0}, {0, -1}}, {{0, 1}, {1, 0}}};
    for (const auto& side : step)
        for (int i = 0; i < 2 * r; ++i) {
            ring.insert({x, y});
            x += side[i % 2][0], y += side[i % 2][1];
        }
    ASSERT_EQ(x, c + r);
    ASSERT_EQ(y, c);
    for (const auto& v : ring) s.set(v[0], v[1], 4);
    const SkeletonGraph g = s.graph();
    ASSERT_EQ(g.nodes.size(), 1u);
    ASSERT_EQ(g.branches.size(), 1u);
    EXPECT_EQ(g.nodes[0].kind, NodeKind::Loop);
    EXPECT_EQ(g.branches[0].kind, BranchKind::Loop);
    EXPECT_EQ(g.totals.loops, 1);
    EXPECT_NEAR(g.branches[0].length / (4 * r * std::sqrt(2.0)), 1.0, 0.05);
    const auto& at = g.nodes[0].index;
    EXPECT_TRUE(s.marks[int(at[2]) + kBorder][int(at[1]) + kBorder][int(at[0]) + kBorder]) << "the node lies on the ring";
    EXPECT_EQ(ownedVoxels(g), (long long)ring.size());
}

TEST(SkeletonGraph, StarAndStaircaseCorners) {
    // Three arms from a junction voxel; one arm bends with a staircase
    // corner whose voxels have three neighbours (no junction).
    Synthetic s(40, 40, 40);
    const int c = 20;
    s.set(c, c, c);
    for (int i = 1; i <= 10; ++i) s.set(c + i, c, c), s.set(c - i, c, c);
    for (int i = 1; i <= 5; ++i) s.set(c, c + i, c);
    s.set(c + 1, c + 6, c);  // 6-step corner: (c, c+5), (c+1, c+6) and (c+1, c+5) would be a triangle
    s.set(c + 1, c + 5, c);
    for (int i = 7; i <= 12; ++i) s.set(c + 1, c + i, c);
    const SkeletonGraph g = s.graph();
    int junctions = 0, ends = 0;
    for (const auto& n : g.nodes) {
        junctions += n.kind == NodeKind::Junction;
        ends += n.kind == NodeKind::End;
    }
    EXPECT_EQ(junctions, 1);
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(g.branches.size(), 3u);
    EXPECT_EQ(g.totals.loops, 0);
    for (const auto& b : g.branches) EXPECT_EQ(b.kind, BranchKind::EndJunction);
    EXPECT_EQ(ownedVoxels(g), 10 + 10 + 5 + 1 + 2 + 6);
}

TEST(SkeletonGraph, SheetsArePiecesWithTheirArea) {
    // A flat 20 x 20 sheet and a sheet slanted at 1:2 (one voxel per (x, z)
    // column, y = round(x / 2)), each with a curve leaving it.
    struct Case {
        int rise;
        double area;
    };
    for (const Case c : {Case{0, 400.0}, Case{1, 400.0 * std::sqrt(1.25)}}) {
        Synthetic s(40, 40, 40);
        for (int z = 5; z < 25; ++z)
            for (int x = 5; x < 25; ++x) s.set(x, 8 + (c.rise ? int(std::floor(x / 2.0 + 0.5)) : 0), z);
        for (int x = 25; x < 35; ++x) s.set(x, 8 + (c.rise ? 12 : 0), 15);
        const SkeletonGraph g = s.graph();
        ASSERT_EQ(g.surfaces.size(), 1u);
        EXPECT_NEAR(double(g.surfaces[0].voxelCount), 400, 20);  // the curve's first voxels may join it
        std::printf("sheet rise %d: %lld voxels, area %.1f, true %.1f (%+.1f %%)\n", c.rise, g.surfaces[0].voxelCount,
                    g.surfaces[0].area, c.area, 100 * (g.surfaces[0].area / c.area - 1));
        EXPECT_NEAR(g.surfaces[0].area / c.area, 1.0, 0.06) << "rise " << c.rise;
        ASSERT_EQ(g.branches.size(), 1u);
        EXPECT_EQ(g.branches[0].kind, BranchKind::EndJunction);
        EXPECT_EQ(g.totals.loops, 0);
        EXPECT_EQ(ownedVoxels(g), 400 + 10);
    }
}

TEST(SkeletonGraph, PhysicalUnitsFollowTheGrid) {
    Synthetic s(72, 72, 8);
    const auto line = digitalLine(1, 1, 60, kBorder + 1);
    for (const auto& v : line) s.set(v[0], v[1], v[2]);
    fluxskel::GridGeometry grid;
    grid.spacing[0] = 2.0;
    grid.origin[0] = 10.0;
    grid.origin[2] = -1.0;
    const SkeletonGraph g = buildSkeletonGraph(s.marks, s.dist, s.imp, kBorder, grid);
    ASSERT_EQ(g.branches.size(), 1u);
    EXPECT_NEAR(g.branches[0].length, std::hypot(2.0 * 60, 60.0), 1e-6);
    EXPECT_NEAR(g.branches[0].meanRadius, 6.0, 1e-9);  // distance 3 voxels of 2
    const fluxskel::GraphNode& first = g.nodes[0];
    EXPECT_EQ(first.position[0], 10.0 + 2.0 * first.index[0]);
    EXPECT_EQ(first.position[2], -1.0 + first.index[2]);
}

TEST(SkeletonGraph, EmptySkeletonAndRefusedInput) {
    Synthetic empty(8, 8, 8);
    const SkeletonGraph g = empty.graph();
    EXPECT_TRUE(g.nodes.empty() && g.branches.empty() && g.surfaces.empty());
    EXPECT_EQ(g.totals.components, 0);
    EXPECT_EQ(g.totals.loops, 0);

    fluxskel::ScopedThrowingFatalHandler throwing;
    Synthetic edge(8, 8, 8);
    edge.set(1, 4, 4);  // inside the border of 2
    EXPECT_THROW(edge.graph(), fluxskel::FatalError);
    const Volume<float> small(4, 4, 4);
    EXPECT_THROW(buildSkeletonGraph(empty.marks, small, empty.imp, kBorder, fluxskel::GridGeometry{}),
                 fluxskel::FatalError);
    EXPECT_THROW(buildSkeletonGraph(empty.marks, empty.dist, empty.imp, 0, fluxskel::GridGeometry{}),
                 fluxskel::FatalError);
}

// --- real skeletons ------------------------------------------------------------------

struct Road {
    collapseSkel3d skel;
    SkeletonGraph graph;
    fluxskel::ObjectTopology topology;
};

void runRoad(Volume<unsigned char>& in, float threshold, Road& r) {
    r.skel.init(in, 150, 0, nullptr, nullptr);
    r.skel.hj3d(false, threshold);
    r.graph = buildSkeletonGraph(r.skel.thin_img, r.skel.dist, r.skel.imp, kBorder, fluxskel::GridGeometry{});
    r.topology = fluxskel::objectTopology(r.skel.thin_img, 0);
}

void printGraph(const std::string& name, const Road& r) {
    const auto& t = r.graph.totals;
    std::printf("%-10s voxels %lld  nodes %lld  branches %lld  surfaces %lld (%lld voxels, area %.1f)  "
                "components %lld  loops %lld  length %.2f | topology: components %lld euler %lld\n",
                name.c_str(), t.skeletonVoxels, t.nodes, t.branches, t.surfacePieces, t.surfaceVoxels, t.surfaceArea,
                t.components, t.loops, t.length, r.topology.components, r.topology.euler);
}

// Loops = components - Euler number (no skeleton here has a cavity), and
// every skeleton voxel in exactly one node, branch or surface piece.
void expectConsistent(const Road& r) {
    EXPECT_EQ(r.graph.totals.components, r.topology.components);
    EXPECT_EQ(r.graph.totals.loops, r.topology.components - r.topology.euler);
    EXPECT_EQ(ownedVoxels(r.graph), r.topology.voxels);
    EXPECT_EQ(r.graph.totals.skeletonVoxels, r.topology.voxels);
}

// Threshold -20: at -5 the thinning keeps sheets and thick spots in these
// shapes; at -20 their skeletons are curves.
constexpr float kCurveThreshold = -20.0f;

// The road on sample shape `name` at size n, with the checks every skeleton passes.
void roadOnShape(const std::string& name, int n, float threshold, Road& r) {
    Volume<unsigned char> in;
    ASSERT_TRUE(shapes::make(name, n, in));
    runRoad(in, threshold, r);
    printGraph(name, r);
    SCOPED_TRACE(name);
    expectConsistent(r);
}

TEST(SkeletonGraphRoad, TubeIsOneBranchOfItsLength) {
    for (const int n : {64, 96}) {
        Road r;
        roadOnShape("tube", n, kCurveThreshold, r);
        ASSERT_EQ(r.graph.branches.size(), 1u);
        // The thinning stops a few voxels short of the end caps' centres, so
        // the reference is the tube's axis (along x through the centre)
        // between the branch's two ends.
        const fluxskel::GraphNode& a = r.graph.nodes[r.graph.branches[0].node[0]];
        const fluxskel::GraphNode& b = r.graph.nodes[r.graph.branches[0].node[1]];
        const double c = (n - 1) / 2.0 - kBorder;
        for (const auto* e : {&a, &b}) {
            EXPECT_NEAR(e->index[1], c, 1.0);
            EXPECT_NEAR(e->index[2], c, 1.0);
        }
        const double centreLine = std::abs(b.index[0] - a.index[0]);
        std::printf("tube %d: length %.3f, axis between the ends %.3f, tube's whole axis %.3f\n", n,
                    r.graph.branches[0].length, centreLine, 0.8 * n);
        EXPECT_NEAR(r.graph.branches[0].length / centreLine, 1.0, 0.02);
        EXPECT_GT(centreLine, 0.65 * n);
    }
}

TEST(SkeletonGraphRoad, TorusIsOneLoop) {
    const int n = 64;
    Road r;
    roadOnShape("torus", n, kCurveThreshold, r);
    ASSERT_EQ(r.graph.branches.size(), 1u);
    EXPECT_EQ(r.graph.branches[0].kind, BranchKind::Loop);
    EXPECT_EQ(r.graph.totals.loops, 1);
    const double R = 0.3 * n, tube = 0.12 * n;
    std::printf("torus: length %.3f vs 2 pi R %.3f; mean radius %.3f vs %.3f\n", r.graph.branches[0].length,
                2 * M_PI * R, r.graph.branches[0].meanRadius, tube);
    EXPECT_NEAR(r.graph.branches[0].length / (2 * M_PI * R), 1.0, 0.03);
    EXPECT_NEAR(r.graph.branches[0].meanRadius, tube, 0.5);
}

TEST(SkeletonGraphRoad, TJunctionAndTwoBalls) {
    Road t;
    roadOnShape("tjunction", 64, kCurveThreshold, t);
    EXPECT_EQ(t.graph.branches.size(), 3u);
    int junctions = 0;
    for (const auto& nd : t.graph.nodes) junctions += nd.kind == NodeKind::Junction;
    EXPECT_EQ(junctions, 1);

    Road b;
    roadOnShape("twoballs", 48, kCurveThreshold, b);
    EXPECT_EQ(b.graph.totals.components, 2);
    ASSERT_EQ(b.graph.components.size(), 2u);
}

TEST(SkeletonGraphRoad, SampleShapesAndBunnyAgreeWithTheTopology) {
    for (const std::string& name : shapes::names()) {
        for (const float thr : {-5.0f, kCurveThreshold}) {
            Road r;
            roadOnShape(name, 48, thr, r);
        }
    }
    const std::string bunny = std::string(FLUXSKEL_SOURCE_DIR) + "/../shared/data/bunny_128.vtk";
    if (std::FILE* f = std::fopen(bunny.c_str(), "rb")) {
        std::fclose(f);
        Volume<unsigned char> in;
        in.readVTKField(bunny.c_str(), kBorder);
        for (const float thr : {-5.0f, -1.0f}) {
            Road r;
            runRoad(in, thr, r);
            printGraph("bunny" + std::to_string(int(thr)), r);
            SCOPED_TRACE("bunny");
            expectConsistent(r);
        }
    } else {
        std::printf("bunny_128.vtk not found; skipped\n");
    }
}

}  // namespace
