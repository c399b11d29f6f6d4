// Measures of the graph: smoothed lengths of digital lines and circles
// against their true lengths, the Euler number from neighbourhood masks
// against the topology report's, and the area of plane sheets.
#include "graph/graph_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "graph_test_util.h"
#include "topology/object_topology.h"

namespace {

using graphtest::digitalCircle;
using graphtest::digitalLine;

TEST(SmoothedLength, DigitalLinesAndCircleWithinHalfAPercent) {
    struct Case {
        int run, rise;
    };
    for (const Case c : {Case{1, 1}, Case{2, 1}, Case{3, 1}}) {
        // 60 steps are divisible by each run (1, 2 and 3), so both end voxels lie exactly on the
        // ideal line and their distance is its true length.
        const auto line = digitalLine(c.run, c.rise, 60, 0);
        std::vector<fluxskel::Point3> pts;
        double steps = 0;
        for (std::size_t i = 0; i < line.size(); ++i) {
            pts.push_back({double(line[i][0]), double(line[i][1]), double(line[i][2])});
            // The plain sum over voxel steps is only printed, for comparison. At slope 1:2 it has
            // 30 straight and 30 diagonal steps, 72.43 against a true 67.08, about 8 % too long.
            if (i) steps += std::hypot(line[i][0] - line[i - 1][0], line[i][1] - line[i - 1][1]);
        }
        const double truth = std::hypot(line.back()[0] - line[0][0], line.back()[1] - line[0][1]);
        const double est = fluxskel::smoothedLength(pts, false);
        std::printf("line %d:%d  true %.3f  voxel steps %.3f (%+.2f %%)  smoothed %.3f (%+.3f %%)\n", c.rise, c.run,
                    truth, steps, 100 * (steps / truth - 1), est, 100 * (est / truth - 1));
        EXPECT_NEAR(est / truth, 1.0, 0.005) << c.rise << ":" << c.run;
    }
    for (const double r : {8.0, 20.0, 40.0}) {
        const auto ring = digitalCircle(r, 50);
        std::vector<fluxskel::Point3> pts;
        for (const auto& v : ring) pts.push_back({double(v[0]), double(v[1]), double(v[2])});
        // The ring's first voxel is not repeated at its end, so the curve is passed as closed
        // (true), where the lines pass false.
        const double est = fluxskel::smoothedLength(pts, true), truth = 2 * M_PI * r;
        std::printf("circle r=%g  true %.3f  smoothed %.3f (%+.3f %%)\n", r, truth, est, 100 * (est / truth - 1));
        // The smallest circle, r = 8, is allowed 2 %, about one voxel of its length of 50.3; the
        // larger ones must stay within half a percent.
        EXPECT_NEAR(est / truth, 1.0, r >= 20 ? 0.005 : 0.02) << r;
    }
}

TEST(EulerShare, SumsToTheEulerNumberOfRandomSets) {
    // A fixed seed makes the sets repeatable. The generator runs on from one density to the next,
    // so reordering the densities changes the sets.
    std::mt19937 rng(3);
    for (const double density : {0.1, 0.3, 0.5, 0.8}) {
        const int n = 14;
        Volume<unsigned char> v(n, n, n);
        // The outermost layer is not filled, so the 3 x 3 x 3 neighbourhoods read below stay
        // inside the volume.
        for (int z = 1; z < n - 1; ++z)
            for (int y = 1; y < n - 1; ++y)
                for (int x = 1; x < n - 1; ++x) v[z][y][x] = (rng() % 1000) < density * 1000 ? 255 : 0;
        long long chi = 0;
        for (int z = 1; z < n - 1; ++z)
            for (int y = 1; y < n - 1; ++y)
                for (int x = 1; x < n - 1; ++x) {
                    if (!v[z][y][x]) continue;
                    std::uint32_t m = 0;
                    // The mask holds the voxel itself as well as its 26 neighbours, 27 bits in
                    // all, which fit into 32.
                    for (int dz = -1; dz <= 1; ++dz)
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                if (v[z + dz][y + dy][x + dx]) m |= 1u << fluxskel::neighbourBit(dx, dy, dz);
                    chi += fluxskel::eulerShare(m);
                }
        EXPECT_EQ(chi, fluxskel::eulerNumber(v, 0)) << density;
    }
}

TEST(SheetVoxelArea, PlanesAtTheirSlant) {
    const double unit[3] = {1, 1, 1}, stretched[3] = {2, 1, 1};
    // The voxels of the plane y = x / 2 around the origin, one per (x, z) column.
    std::vector<fluxskel::Point3> slanted;
    // Over dx = -2 to 2 the rounded heights are -1, 0, 0, 1, 1, a staircase. Hence the wide
    // tolerance below around sqrt(1 + 0.5 * 0.5) = 1.118, the plane's area over one column.
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -2; dx <= 2; ++dx) slanted.push_back({double(dx), std::floor(dx / 2.0 + 0.5), double(dz)});
    EXPECT_NEAR(fluxskel::sheetVoxelArea(slanted, unit), std::sqrt(1.25), 0.08);
    const std::vector<fluxskel::Point3> flat = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {-1, 0, 0}};
    EXPECT_NEAR(fluxskel::sheetVoxelArea(flat, unit), 1.0, 1e-9);
    EXPECT_NEAR(fluxskel::sheetVoxelArea(flat, stretched), 2.0, 1e-9);  // a z face of 2 x 1
    const std::vector<fluxskel::Point3> line = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    // Points on one line do not determine a plane; the expected area is then that of a unit face.
    EXPECT_NEAR(fluxskel::sheetVoxelArea(line, unit), 1.0, 1e-9);
}

}  // namespace
