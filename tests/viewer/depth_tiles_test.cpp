// The occlusion test against a depth buffer: boxes in front, behind, beside
// the view, across the near plane, and against a brute-force look at the
// box's surface.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "viewer/depth_tiles.h"

namespace {

constexpr int kW = 100, kH = 80;
constexpr double kNear = 1.0, kFar = 100.0;

// gluPerspective(60, kW / kH, kNear, kFar) with the eye at the origin
// looking down -z (identity modelview), column order.
void projection(double m[16]) {
    const double f = 1.0 / std::tan(M_PI / 6.0), aspect = double(kW) / kH;
    for (int i = 0; i < 16; ++i) m[i] = 0.0;
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (kFar + kNear) / (kNear - kFar);
    m[11] = -1.0;
    m[14] = 2.0 * kFar * kNear / (kNear - kFar);
}

// The window depth of a point at distance d in front of the eye.
float depthAt(double d) { return float(((kFar + kNear) / (kFar - kNear) - 2.0 * kFar * kNear / ((kFar - kNear) * d) + 1.0) / 2.0); }

const int kViewport[4] = {0, 0, kW, kH};

// A wall at distance `wall` over the pixels x < split, the far plane
// (depth 1, cleared) elsewhere.
DepthTiles wallTiles(double wall, int split) {
    std::vector<float> depth(kW * kH, 1.0f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < split; ++x) depth[y * kW + x] = depthAt(wall);
    double mvp[16];
    projection(mvp);
    return DepthTiles(depth, kViewport, mvp);
}

TEST(DepthTiles, BoxesAgainstAWall) {
    struct Case {
        const char* what;
        float lo[3], hi[3];
        int split;  // the wall covers pixels x < split
        bool hidden;
    } cases[] = {
        {"behind a wall over the whole view", {-1, -1, -30}, {1, 1, -25}, kW, true},
        {"in front of the wall", {-1, -1, -15}, {1, 1, -12}, kW, false},
        {"through the wall", {-1, -1, -25}, {1, 1, -15}, kW, false},
        {"behind the wall's half, seen past its edge", {-1, -1, -30}, {1, 1, -25}, kW / 2, false},
        {"behind the wall's half, all of it on the wall's side", {-12, -1, -30}, {-10, 1, -25}, kW / 2, true},
        // Its outline ends two pixels before the wall's edge, inside a tile
        // of 8 pixels that reaches past the edge.
        {"behind the wall's half, close to its edge", {-3, -1, -30}, {-1, 1, -25}, kW / 2, true},
        {"beside the view", {40, -1, -30}, {42, 1, -25}, 0, true},
        {"beyond the far plane", {-1, -1, -150}, {1, 1, -120}, 0, true},
        {"across the near plane, no wall", {-1, -1, -5}, {1, 1, 0.5f}, 0, false},
        {"behind the eye, behind a wall", {-1, -1, 2}, {1, 1, 3}, kW, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wallTiles(20.0, c.split).hides(c.lo, c.hi), c.hidden);
    }
}

TEST(DepthTiles, WithoutADepthBufferNothingIsHidden) {
    const float lo[3] = {-1, -1, -30}, hi[3] = {1, 1, -25};
    EXPECT_FALSE(DepthTiles().hides(lo, hi));
    double mvp[16];
    projection(mvp);
    EXPECT_FALSE(DepthTiles(std::vector<float>(10, 0.0f), kViewport, mvp).hides(lo, hi));  // too short
}

// Never hides a box that shows: points on the faces of random boxes are
// projected to their pixels and compared with a depth buffer of random
// steps; a point nearer than what its pixel holds shows.
TEST(DepthTiles, NeverHidesWhatShowsOnTheBoxSurface) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    double mvp[16];
    projection(mvp);
    int hiddenBoxes = 0;
    for (int round = 0; round < 40; ++round) {
        // Tiles of 13 x 11 pixels at depths between 10 and 40.
        std::vector<float> depth(kW * kH);
        std::vector<double> steps(64);
        for (double& s : steps) s = 10.0 + 30.0 * u(rng);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) depth[y * kW + x] = depthAt(steps[(x / 13 + 8 * (y / 11)) % 64]);
        const DepthTiles tiles(depth, kViewport, mvp);
        for (int b = 0; b < 50; ++b) {
            const double d = 12.0 + 40.0 * u(rng), size = 0.3 + 4.0 * u(rng);
            const double cx = (u(rng) - 0.5) * d, cy = (u(rng) - 0.5) * 0.8 * d;
            const float lo[3] = {float(cx - size), float(cy - size), float(-d - size)};
            const float hi[3] = {float(cx + size), float(cy + size), float(-d + size)};
            if (!tiles.hides(lo, hi)) continue;
            ++hiddenBoxes;
            for (int k = 0; k < 2000; ++k) {
                double p[3] = {lo[0] + (hi[0] - lo[0]) * u(rng), lo[1] + (hi[1] - lo[1]) * u(rng),
                               lo[2] + (hi[2] - lo[2]) * u(rng)};
                const int axis = k % 3;
                p[axis] = k % 2 ? lo[axis] : hi[axis];
                const double w = -p[2];
                const double x = (mvp[0] * p[0] / w + 1.0) * 0.5 * kW, y = (mvp[5] * p[1] / w + 1.0) * 0.5 * kH;
                const double z = ((mvp[10] * p[2] + mvp[14]) / w + 1.0) * 0.5;
                const int px = int(std::floor(x)), py = int(std::floor(y));
                if (px < 0 || py < 0 || px >= kW || py >= kH) continue;
                ASSERT_GT(z, depth[py * kW + px]) << "round " << round << " box " << b;
            }
        }
    }
    EXPECT_GT(hiddenBoxes, 100);  // the check saw hidden boxes
}

}  // namespace
