// The graph view's geometry: lines on the skeleton's voxels at any spacing,
// the ramp over the branches' values, node and sheet points, the legend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "viewer/graph_view.h"

namespace {

constexpr int kBorder = 2;
using fluxskel::GridGeometry;
using fluxskel::SkeletonGraph;

// A T of digital lines in a 24^3 volume: an arm along x from x = 3 to 20
// at (y, z) = (6, 12), a stem along y from y = 7 to 18 at x = 8; the radius
// 1 on the arm and 3 on the stem, and a 5 x 5 sheet at z = 4 on demand.
struct T {
    Volume<unsigned char> marks{24, 24, 24};
    Volume<float> dist{24, 24, 24}, imp{24, 24, 24};
    explicit T(bool sheet = false) {
        for (int x = 3; x <= 20; ++x) set(x, 6, 12, 1.0f);
        for (int y = 7; y <= 18; ++y) set(8, y, 12, 3.0f);
        if (sheet)
            for (int y = 10; y <= 14; ++y)
                for (int x = 12; x <= 16; ++x) set(x, y, 4, 1.0f);
    }
    void set(int x, int y, int z, float r) {
        marks[z][y][x] = 255;
        dist[z][y][x] = r;
    }
    SkeletonGraph graph(const GridGeometry& grid) const {
        return fluxskel::buildSkeletonGraph(marks, dist, imp, kBorder, grid);
    }
};

// Within half a voxel of a skeleton voxel of the bordered volume.
bool onSkeleton(const Volume<unsigned char>& m, const float* p) {
    const int x = int(std::lround(p[0])), y = int(std::lround(p[1])), z = int(std::lround(p[2]));
    return std::fabs(p[0] - x) <= 0.5f && std::fabs(p[1] - y) <= 0.5f && std::fabs(p[2] - z) <= 0.5f &&
           m[z][y][x] != 0;
}

bool sameColour(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

TEST(GraphView, LinesRunOnTheSkeletonsVoxelsAtEverySpacing) {
    const T t;
    GridGeometry anisotropic;
    anisotropic.origin[0] = -7.5;
    anisotropic.spacing[0] = 0.5;
    anisotropic.spacing[2] = 2.5;
    for (const GridGeometry& grid : {GridGeometry{}, anisotropic}) {
        const SkeletonGraph g = t.graph(grid);
        ASSERT_EQ(g.branches.size(), 3u);
        const GraphGeometry geo = graphGeometry(g, kBorder, GraphColouring::Length);
        std::size_t segments = 0;
        for (const fluxskel::GraphBranch& b : g.branches) segments += b.points.size() - 1;
        ASSERT_EQ(geo.lines.size(), 6 * segments);
        ASSERT_EQ(geo.lineColours.size(), geo.lines.size());
        for (std::size_t i = 0; i < geo.lines.size(); i += 3)
            EXPECT_TRUE(onSkeleton(t.marks, &geo.lines[i])) << i;
        EXPECT_EQ(geo.voxelUnits, grid.spacing[0] == 1.0 && grid.spacing[2] == 1.0);
        // Three ends and the junction, on the skeleton too.
        ASSERT_EQ(geo.points.size(), 12u);
        int ends = 0, junctions = 0;
        for (std::size_t i = 0; i < geo.points.size(); i += 3) {
            EXPECT_TRUE(onSkeleton(t.marks, &geo.points[i]));
            ends += sameColour(&geo.pointColours[i], kGraphEndColour);
            junctions += sameColour(&geo.pointColours[i], kGraphJunctionColour);
        }
        EXPECT_EQ(ends, 3);
        EXPECT_EQ(junctions, 1);
        EXPECT_TRUE(geo.sheets.empty());
    }
}

TEST(GraphView, TheRampSpansTheBranchesValues) {
    const SkeletonGraph g = T().graph(GridGeometry{});
    for (GraphColouring by : {GraphColouring::Length, GraphColouring::Radius}) {
        const GraphGeometry geo = graphGeometry(g, kBorder, by);
        std::vector<double> values;
        for (const fluxskel::GraphBranch& b : g.branches)
            values.push_back(by == GraphColouring::Length ? b.length : b.meanRadius);
        const double lo = *std::min_element(values.begin(), values.end());
        const double hi = *std::max_element(values.begin(), values.end());
        ASSERT_LT(lo, hi);
        EXPECT_FLOAT_EQ(geo.range.lo, float(lo));
        EXPECT_FLOAT_EQ(geo.range.hi, float(hi));
        EXPECT_EQ(geo.range.count, 3);
        // Each branch's segments in the ramp's colour of its value: the
        // least blue, the greatest red.
        std::size_t at = 0;
        for (std::size_t k = 0; k < g.branches.size(); ++k) {
            float rgb[3];
            float2rgb(float((values[k] - lo) / (hi - lo)), rgb);
            for (std::size_t s = 0; s + 1 < g.branches[k].points.size(); ++s, at += 6) {
                EXPECT_NEAR(geo.lineColours[at], rgb[0], 1e-5f);
                EXPECT_NEAR(geo.lineColours[at + 1], rgb[1], 1e-5f);
                EXPECT_NEAR(geo.lineColours[at + 2], rgb[2], 1e-5f);
            }
        }
        const LegendScale legend = graphLegend(geo, by);
        EXPECT_EQ(legend.title, by == GraphColouring::Length ? "branch length, vox" : "mean radius, vox");
        const std::vector<std::string> labels = legendLabels(legend);
        ASSERT_EQ(labels.size(), 5u);
        EXPECT_NEAR(std::stof(labels.front()), lo, 0.01 * lo) << labels.front();
        EXPECT_NEAR(std::stof(labels.back()), hi, 0.01 * hi) << labels.back();
    }
}

TEST(GraphView, SheetVoxelsAreGreyPointsAndNamedInTheLegend) {
    const SkeletonGraph g = T(true).graph(GridGeometry{});
    ASSERT_EQ(g.surfaces.size(), 1u);
    const GraphGeometry geo = graphGeometry(g, kBorder, GraphColouring::Length);
    ASSERT_EQ(geo.sheets.size(), 3 * std::size_t(g.surfaces[0].voxelCount));
    for (std::size_t i = 0; i < geo.sheets.size(); i += 3) EXPECT_EQ(geo.sheets[i + 2], 4.0f);
    const LegendScale legend = graphLegend(geo, GraphColouring::Length);
    EXPECT_EQ(legend.hidden.back(), "grey sheets");
}

TEST(GraphView, AnEmptySkeletonDrawsNothing) {
    T t;
    t.marks.clearVolume();
    const GraphGeometry geo = graphGeometry(t.graph(GridGeometry{}), kBorder, GraphColouring::Radius);
    EXPECT_TRUE(geo.lines.empty() && geo.points.empty() && geo.sheets.empty());
    EXPECT_EQ(legendLabels(graphLegend(geo, GraphColouring::Radius)), std::vector<std::string>{"none drawn"});
}

}  // namespace
