// Physical directions and velocity on anisotropic grids: unit spacing gives
// the grid's tables, a linear distance field gives its physical normal.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "process/fatal.h"
#include "skeleton/anisotropic.h"
#include "tools/shapes.h"

namespace {

using fluxskel::GridSpacing;

TEST(Anisotropic, UnitSpacingDirectionsAreTheGridTables) {
    Volume<unsigned char> ball;
    ASSERT_TRUE(shapes::make("ball", 10, ball));
    collapseSkel3d sk;
    sk.init(ball, 150, 0, nullptr, nullptr);
    // 27 entries of three floats, one per position of the 3 x 3 x 3 block, the centre included.
    float dir[81];
    fluxskel::physicalDirections(GridSpacing{}, dir);
    for (int i = 0; i < 81; ++i) EXPECT_NEAR(dir[i], sk.kernel_dir[i], 1e-6f) << i;
}

TEST(Anisotropic, InitKeepsTheGridsMarksAndQueue) {
    // Marks and the boundary queue are topology, on the grid: the spacing
    // changes the distances only.
    Volume<unsigned char> blobs;
    ASSERT_TRUE(shapes::make("blobs", 24, blobs));
    collapseSkel3d grid, thick;
    grid.init(blobs, 150, 0, nullptr, nullptr);
    // The spacing has to be set before init, which already uses it to compute the distances.
    thick.spacing = GridSpacing{1, 1, 2.5};
    thick.init(blobs, 150, 0, nullptr, nullptr);
    std::vector<unsigned char> a, b;
    grid.thin_img.toVector(a);
    thick.thin_img.toVector(b);
    EXPECT_EQ(a, b);
    // Fatal on mismatch, because the loop below indexes both queues by the length of the first.
    ASSERT_EQ(grid.queue[0].size(), thick.queue[0].size());
    for (std::size_t i = 0; i < grid.queue[0].size(); ++i) {
        EXPECT_EQ(grid.queue[0][i].x, thick.queue[0][i].x);
        EXPECT_EQ(grid.queue[0][i].z, thick.queue[0][i].z);
    }
    // Slices 2.5 apart lengthen the steps along z, so the deepest voxel lies farther from the
    // boundary than on the unit grid.
    EXPECT_GT(thick.max_dst, grid.max_dst);
}

TEST(Anisotropic, GridOnlyStepsRefuseASpacing) {
    // Turns fatal errors into FatalError exceptions that EXPECT_THROW can catch, so it has to
    // outlive every call below.
    fluxskel::ScopedThrowingFatalHandler guard;
    Volume<unsigned char> ball;
    ASSERT_TRUE(shapes::make("ball", 10, ball));
    collapseSkel3d sk;
    sk.spacing = GridSpacing{1, 1, 2};
    sk.init(ball, 150, 0, nullptr, nullptr);
    EXPECT_THROW(sk.hj3d(true, -1.0f), fluxskel::FatalError);
    EXPECT_THROW(sk.collapse_iteration(1.0f), fluxskel::FatalError);
    // A zero side is refused by init itself, whereas the spacing 1, 1, 2 above passes init and is
    // refused only by the later steps.
    sk.spacing = GridSpacing{1, 0, 1};
    EXPECT_THROW(sk.init(ball, 150, 0, nullptr, nullptr), fluxskel::FatalError);
}

TEST(Anisotropic, DirectionsPointToTheNeighboursInSpace) {
    const GridSpacing s{0.5, 1.0, 3.0};
    float dir[81];
    // Entries run with dx fastest, then dy, then dz, so (1, 0, 1) is entry 2 * 9 + 1 * 3 + 2 = 23
    // and its components are floats 69 to 71.
    fluxskel::physicalDirections(s, dir);
    // (dx, dy, dz) = (1, 0, 1): (0.5, 0, 3) / |(0.5, 0, 3)|.
    const int i = 2 * 9 + 1 * 3 + 2;
    const double n = std::sqrt(0.25 + 9.0);
    EXPECT_NEAR(dir[3 * i], 0.5 / n, 1e-6);
    EXPECT_NEAR(dir[3 * i + 1], 0.0, 1e-7);
    EXPECT_NEAR(dir[3 * i + 2], 3.0 / n, 1e-6);
    // Entry 13 is the centre, whose offset has length zero; it must hold 0, not the result of
    // dividing by that length.
    EXPECT_EQ(dir[3 * 13], 0.0f);
}

TEST(Anisotropic, VelocityIsThePhysicalNormalOfALinearField) {
    const GridSpacing spacings[] = {{1, 1, 1}, {1, 1, 2}, {0.3, 1, 1}, {2, 0.5, 1.5}};
    const double normal[3] = {0.48, -0.6, 0.64};  // unit
    for (const GridSpacing& s : spacings) {
        collapseSkel3d sk;
        const int n = 7;
        // init is not run here: the volumes are sized by hand and start zeroed, which the last
        // check relies on.
        for (Volume<float>* v : {&sk.dist, &sk.vx, &sk.vy, &sk.vz}) v->makeVolume(n, n, n);
        sk.thin_img.makeVolume(n, n, n);
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    // The field is linear in physical position, so its gradient is the normal
                    // whatever the spacing. Differences per voxel would be skewed: at s.z = 2 the
                    // z step is 0.64 * 2 = 1.28 and has to be divided by the spacing.
                    sk.dist(x, y, z) = float(normal[0] * s.x * x + normal[1] * s.y * y + normal[2] * s.z * z);
                    // Only inner voxels are marked as object, so each has all its neighbours
                    // inside the grid.
                    if (x > 0 && y > 0 && z > 0 && x < n - 1 && y < n - 1 && z < n - 1) sk.thin_img(x, y, z) = 255;
                }
        fluxskel::physicalVelocity(sk, s);
        EXPECT_NEAR(sk.vx(3, 3, 3), normal[0], 1e-5);
        EXPECT_NEAR(sk.vy(3, 3, 3), normal[1], 1e-5);
        EXPECT_NEAR(sk.vz(3, 3, 3), normal[2], 1e-5);
        EXPECT_EQ(sk.vx(0, 3, 3), 0.0f) << "outside the object nothing is written";
    }
}

}  // namespace
