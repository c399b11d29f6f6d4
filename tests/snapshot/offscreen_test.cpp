// Offscreen frames: where the cubes land, row order, lighting, the views'
// colours, the turns, the size limits, and the surface and legend layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "isosurface/CIsoSurface.h"
#include "viewer/legend.h"
#include "viewer/offscreen.h"
#include "viewer/surface_view.h"

namespace {

using fluxskel::OffscreenFrame;
using fluxskel::renderOffscreen;

// A 9^3 scene; the far plane as the loading stage computes it.
struct Scene {
    static constexpr int n = 9;
    Volume<unsigned char> thin{n, n, n};
    Volume<float> imp{n, n, n}, d0{n, n, n}, d1{n, n, n}, vx, vy, vz;

    SceneVolumes volumes() const {
        SceneVolumes v;
        v.thin_img = &thin;
        v.imp = &imp;
        v.dens0 = &d0;
        v.dens1 = &d1;
        v.vx = &vx;
        v.vy = &vy;
        v.vz = &vz;
        return v;
    }
    OffscreenFrame frame(View view, int w = 64, int h = 64) const {
        OffscreenFrame f;
        f.view = view;
        f.width = w;
        f.height = h;
        f.max_depth = 1.5f * 15.588457f;  // 1.5 * |(9, 9, 9)|
        fluxskel::startCameraCentre(n, f.centre);
        return f;
    }
};

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* at(int x, int y) const { return &rgb[3 * (std::size_t(y) * w + x)]; }
    bool white(int x, int y) const { return at(x, y)[0] == 255 && at(x, y)[1] == 255 && at(x, y)[2] == 255; }
    // Centroid of the pixels that are not white; false when there are none.
    bool centroid(double& cx, double& cy) const {
        double sx = 0, sy = 0, n = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (!white(x, y)) sx += x, sy += y, n += 1;
        if (n == 0) return false;
        cx = sx / n;
        cy = sy / n;
        return true;
    }
    int count(unsigned char r, unsigned char g, unsigned char b, int tol) const {
        int c = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char* p = at(x, y);
                if (std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol) ++c;
            }
        return c;
    }
};

Picture render(const Scene& s, const OffscreenFrame& f) {
    Picture p;
    p.w = f.width;
    p.h = f.height;
    std::string error;
    EXPECT_TRUE(renderOffscreen(s.volumes(), f, p.rgb, error)) << error;
    EXPECT_EQ(p.rgb.size(), std::size_t(3) * f.width * f.height);
    return p;
}

TEST(Offscreen, CubesLandWhereTheWindowDrawsThemWithTopRowsFirst) {
    // The centre voxel sits on the view axis; voxels of larger y are higher
    // up and come first in the rows; the outermost layer is never drawn.
    struct Case {
        int x, y, z;
        const char* where;  // 'c' centre, 'u' upper half, 'l' left half, 'n' nothing
    } cases[] = {{4, 4, 4, "c"}, {4, 7, 4, "u"}, {1, 4, 4, "l"}, {4, 4, 8, "n"}, {0, 4, 4, "n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + "," + std::to_string(c.z));
        Scene s;
        s.thin[c.z][c.y][c.x] = 255;
        const Picture p = render(s, s.frame(View::Skeleton));
        double cx = 0, cy = 0;
        const bool any = p.centroid(cx, cy);
        ASSERT_EQ(any, c.where[0] != 'n');
        if (!any) continue;
        EXPECT_TRUE(p.white(0, 0) && p.white(63, 63));
        switch (c.where[0]) {
            case 'c': EXPECT_NEAR(cx, 31.5, 1.0);
                EXPECT_NEAR(cy, 31.5, 1.0);
                break;
            case 'u': EXPECT_NEAR(cx, 31.5, 1.0);
                EXPECT_LT(cy, 20.0);
                break;
            case 'l': EXPECT_LT(cx, 20.0);
                EXPECT_NEAR(cy, 31.5, 1.0);
                break;
        }
    }
}

TEST(Offscreen, FacesAreLitByTheHeadLight) {
    // A cube above the view axis shows its front face (facing the light:
    // ambient 0.2 plus diffuse 1, clamped) and its bottom face (ambient only).
    Scene s;
    s.thin[4][7][4] = 255;
    const Picture p = render(s, s.frame(View::Skeleton, 128, 128));
    const int front = p.count(0, 0, 255, 1), bottom = p.count(0, 0, 51, 2);
    EXPECT_GT(front, 20);
    EXPECT_GT(bottom, 5);
    EXPECT_EQ(front + bottom + p.count(255, 255, 255, 0), 128 * 128) << "only the two shades and white";
}

TEST(Offscreen, ViewsDrawTheirOwnVolumeAndColours) {
    Scene s;
    s.thin[4][4][4] = 255;  // skeleton: blue
    s.imp[4][4][3] = 0.01f;  // importance 0.01: ramp value 1, red 0.8
    s.d1[4][4][5] = 20.0f;   // density 20: ramp value 1
    struct Case {
        View view;
        float imp_thr;
        bool drawn;
        unsigned char r, g, b;  // the front face, 1.2 times the colour
        int side;               // where the cube is: -1 left, 0 centre, 1 right
    } cases[] = {
        {View::Skeleton, 1e-5f, true, 0, 0, 255, 0},
        {View::Importance, 1e-5f, true, 245, 0, 0, -1},
        {View::Importance, 0.011f, false, 0, 0, 0, 0},
        {View::Density, 1e-5f, true, 245, 0, 0, 1},
        {View::None, 1e-5f, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.view));
        OffscreenFrame f = s.frame(c.view);
        f.imp_thr = c.imp_thr;
        const Picture p = render(s, f);
        double cx = 0, cy = 0;
        ASSERT_EQ(p.centroid(cx, cy), c.drawn);
        if (!c.drawn) continue;
        EXPECT_GT(p.count(c.r, c.g, c.b, 2), 4);
        if (c.side == 0) {
            EXPECT_NEAR(cx, 31.5, 1.0);
        } else if (c.side < 0) {
            EXPECT_LT(cx, 28.0);
        } else {
            EXPECT_GT(cx, 35.0);
        }
    }
}

TEST(Offscreen, TurnsGoAboutTheCameraCentreAsTheMouseTurnsIt) {
    // A voxel 2.5 in front of the centre. Turning about the vertical axis by
    // +90 degrees (a drag to the right) brings it to the right, about the
    // horizontal axis by +90 (a drag downwards) to the bottom.
    struct Case {
        float tx, ty;
        char where;
    } cases[] = {{0, 0, 'c'}, {0, 90, 'r'}, {0, -90, 'l'}, {90, 0, 'd'}, {-90, 0, 'u'}, {0, 360, 'c'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tx) + " " + std::to_string(c.ty));
        Scene s;
        s.thin[7][4][4] = 255;
        OffscreenFrame f = s.frame(View::Skeleton);
        f.turn_x = c.tx;
        f.turn_y = c.ty;
        const Picture p = render(s, f);
        double cx = 0, cy = 0;
        ASSERT_TRUE(p.centroid(cx, cy));
        const double dx = cx - 31.5, dy = cy - 31.5;
        switch (c.where) {
            case 'c': EXPECT_NEAR(dx, 0, 1.0);
                EXPECT_NEAR(dy, 0, 1.0);
                break;
            case 'r': EXPECT_GT(dx, 8);
                EXPECT_NEAR(dy, 0, 1.0);
                break;
            case 'l': EXPECT_LT(dx, -8);
                EXPECT_NEAR(dy, 0, 1.0);
                break;
            case 'd': EXPECT_GT(dy, 8);
                EXPECT_NEAR(dx, 0, 1.0);
                break;
            case 'u': EXPECT_LT(dy, -8);
                EXPECT_NEAR(dx, 0, 1.0);
                break;
        }
    }
}

TEST(Offscreen, OtherSizesKeepTheWindowsProjection) {
    // The vertical field of view is fixed: a wider picture shows more at the
    // sides, the cube keeps its height in pixels and stays centred.
    Scene s;
    s.thin[4][4][4] = 255;
    const Picture square = render(s, s.frame(View::Skeleton, 64, 64));
    const Picture wide = render(s, s.frame(View::Skeleton, 128, 64));
    auto rows = [](const Picture& p) {
        int n = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                if (!p.white(x, y)) {
                    ++n;
                    break;
                }
        return n;
    };
    EXPECT_EQ(rows(square), rows(wide));
    double cx = 0, cy = 0;
    ASSERT_TRUE(wide.centroid(cx, cy));
    EXPECT_NEAR(cx, 63.5, 1.0);
    EXPECT_NEAR(cy, 31.5, 1.0);
}

TEST(Offscreen, RefusesSizesOsmesaCannotDraw) {
    Scene s;
    for (const int w : {0, -5, 1 << 20}) {
        std::vector<unsigned char> rgb;
        std::string error;
        OffscreenFrame f = s.frame(View::Skeleton, w, 64);
        EXPECT_FALSE(renderOffscreen(s.volumes(), f, rgb, error)) << w;
        EXPECT_NE(error.find("size"), std::string::npos) << error;
    }
}

// The level-150 surface of a ball of radius 3.2 about the centre voxel of
// the 9^3 scene.
struct Ball {
    std::vector<unsigned char> samples;
    CIsoSurface<unsigned char> surf;
    Ball() {
        const int n = Scene::n;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    samples.push_back((x - 4) * (x - 4) + (y - 4) * (y - 4) + (z - 4) * (z - 4) <= 10 ? 255 : 0);
        surf.GenerateSurface(samples.data(), 150, n - 1, n - 1, n - 1, 1.0f, 1.0f, 1.0f);
    }
};

TEST(Offscreen, SurfaceShowsTheLitOutsideOfTheObject) {
    Ball ball;
    ASSERT_GT(ball.surf.m_triangleCount, 0u);
    Scene s;
    SurfaceView surface;
    surface.set(surfaceMeshOf(ball.surf), 1.0f);
    OffscreenFrame f = s.frame(View::None);
    f.layers = {&surface};
    const Picture opaque = render(s, f);
    // The side facing the eye and the head light: bright warm grey. Seen
    // from inside (the far side) it would get the ambient light only.
    const unsigned char* c = opaque.at(32, 32);
    EXPECT_GT(c[0], 180);
    EXPECT_GT(c[0], c[2]);
    EXPECT_TRUE(opaque.white(0, 0) && opaque.white(63, 63) && opaque.white(32, 2));
    double cx = 0, cy = 0;
    ASSERT_TRUE(opaque.centroid(cx, cy));
    EXPECT_NEAR(cx, 31.5, 1.0);
    EXPECT_NEAR(cy, 31.5, 1.0);

    // Translucent over a cube at the centre: the blue shows through, tinted.
    s.thin[4][4][4] = 255;
    surface.set(surfaceMeshOf(ball.surf), kSurfaceOpacity);
    const Picture mixed = render(s, s.frame(View::Skeleton));
    f = s.frame(View::Skeleton);
    f.layers = {&surface};
    const Picture inside = render(s, f);
    const unsigned char* bare = mixed.at(32, 32);
    const unsigned char* seen = inside.at(32, 32);
    EXPECT_GT(seen[2], seen[0] + 40);
    EXPECT_GT(seen[0], bare[0] + 20);
    // Outside the ball's outline the picture stays white.
    EXPECT_TRUE(inside.white(0, 0) && inside.white(32, 2));

    // No surface, no change.
    Ball none;
    std::fill(none.samples.begin(), none.samples.end(), 0);
    none.surf.GenerateSurface(none.samples.data(), 150, 8, 8, 8, 1.0f, 1.0f, 1.0f);
    surface.set(surfaceMeshOf(none.surf), 1.0f);
    EXPECT_EQ(render(s, f).rgb, mixed.rgb);
}

TEST(Offscreen, TurnsInOneContextAreTheSingleFrames) {
    Ball ball;
    Scene s;
    s.imp[4][4][4] = 0.005f;
    s.imp[4][6][4] = 0.01f;
    SurfaceView surface;
    surface.set(surfaceMeshOf(ball.surf), kSurfaceOpacity);
    OffscreenFrame f = s.frame(View::Importance);
    const std::vector<fluxskel::OffscreenTurn> turns = {{0, 0, {&surface}}, {30, 25, {&surface}}, {0, 90, {}}};
    std::vector<std::vector<unsigned char>> images;
    std::string error;
    ASSERT_TRUE(fluxskel::renderOffscreenTurns(s.volumes(), f, turns, images, error)) << error;
    ASSERT_EQ(images.size(), turns.size());
    for (std::size_t i = 0; i < turns.size(); ++i) {
        f.turn_x = turns[i].turn_x;
        f.turn_y = turns[i].turn_y;
        f.layers = turns[i].layers;
        EXPECT_EQ(render(s, f).rgb, images[i]) << i;
    }
    EXPECT_NE(images[0], images[1]);
}

TEST(Offscreen, LegendSitsInItsStripWithTheRampOfTheValuesDrawn) {
    Scene s;
    s.imp[4][4][4] = 0.002f;
    s.imp[4][4][5] = 0.006f;
    LegendScale scale;
    ASSERT_TRUE(legendFor(View::Importance, s.volumes(), 1e-3f, scale));
    LegendLayer legend(scale);
    OffscreenFrame f = s.frame(View::None, 400, 400);
    f.layers = {&legend};
    const Picture p = render(s, f);
    const int strip = p.w - legendWidth(scale);
    int ink = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            if (!p.white(x, y)) {
                ++ink;
                EXPECT_TRUE(x >= strip && y < p.h / 2) << x << "," << y;
            }
    EXPECT_GT(ink, 500);
    // Row r of the bar (from its bottom, GL rows go up) has the colour of
    // the value 0.002 + 0.004 (r + 0.5) / rows.
    const LegendBox b = legendBox(scale, p.w, p.h);
    const int rows = b.bar_y1 - b.bar_y0;
    for (const int row : {0, rows / 2, rows - 1}) {
        float rgb[3];
        float2rgb(100.0f * (0.002f + 0.004f * (row + 0.5f) / static_cast<float>(rows)), rgb);
        const unsigned char* mid = p.at((b.bar_x0 + b.bar_x1) / 2, p.h - 1 - (b.bar_y0 + row));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(mid[k], 255.0f * rgb[k], 3.0f) << row << " " << k;
    }
}

TEST(Offscreen, ViewStaysLeftOfTheLegend) {
    // A slab of importance across the whole volume: with the legend the
    // cubes end where the strip begins.
    Scene s;
    for (int z = 1; z < Scene::n - 1; ++z)
        for (int y = 1; y < Scene::n - 1; ++y)
            for (int x = 1; x < Scene::n - 1; ++x) s.imp[z][y][x] = 0.005f;
    LegendScale scale;
    ASSERT_TRUE(legendFor(View::Importance, s.volumes(), 1e-5f, scale));
    LegendLayer legend(scale);
    OffscreenFrame f = s.frame(View::Importance, 300, 300);
    for (int c = 0; c < 8; ++c)
        f.fit.insert(f.fit.end(), {(c & 1) ? Scene::n - 1.5f : 0.5f, (c & 2) ? Scene::n - 1.5f : 0.5f,
                                   (c & 4) ? Scene::n - 1.5f : 0.5f});
    f.layers = {&legend};
    const Picture p = render(s, f);
    const int strip = p.w - legendWidth(scale);
    float cyan[3];
    float2rgb(0.5f, cyan);
    const LegendBox b = legendBox(scale, p.w, p.h);
    int left = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x) {
            const unsigned char* c = p.at(x, y);
            const bool cube = c[1] > c[0] + 40 && c[1] > c[2] + 40;  // lit shades of the ramp's green
            const bool bar = x >= b.bar_x0 - 1 && x <= b.bar_x1 + 1 && p.h - 1 - y >= b.bar_y0 - 1 &&
                             p.h - 1 - y <= b.bar_y1 + 1;
            if (!cube || bar) continue;
            EXPECT_LT(x, strip) << x << "," << y;
            ++left;
        }
    EXPECT_GT(left, 1000);
}

TEST(Offscreen, FitFillsTheViewWithTheBox) {
    // A block of 7^3 voxels: the start camera shows it a part of the picture;
    // fitted to its corners it spans most of the picture along one side,
    // centred, at any turn.
    Scene s;
    for (int z = 1; z <= 7; ++z)
        for (int y = 1; y <= 7; ++y)
            for (int x = 1; x <= 7; ++x) s.thin[z][y][x] = 255;
    for (const float turn : {0.0f, 35.0f}) {
        SCOPED_TRACE(turn);
        OffscreenFrame f = s.frame(View::Skeleton, 120, 80);
        f.turn_y = turn;
        for (int c = 0; c < 8; ++c)
            f.fit.insert(f.fit.end(), {(c & 1) ? 7.5f : 0.5f, (c & 2) ? 7.5f : 0.5f, (c & 4) ? 7.5f : 0.5f});
        const Picture p = render(s, f);
        int x0 = p.w, x1 = -1, y0 = p.h, y1 = -1;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                if (!p.white(x, y)) x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        ASSERT_GE(x1, 0);
        // The cube's corners are the points: its outline fills 90 % of the
        // height (the shorter side) or of the width.
        const double share = std::max((y1 - y0 + 1.0) / p.h, (x1 - x0 + 1.0) / p.w);
        EXPECT_NEAR(share, 0.9, 0.03);
        EXPECT_NEAR((x0 + x1) / 2.0, p.w / 2.0, 3.0);
        EXPECT_NEAR((y0 + y1) / 2.0, p.h / 2.0, 3.0);
    }
}

TEST(Offscreen, SkeletonViewsColourTheSkeletonByItsValues) {
    // Two skeleton voxels of radius 1 and 3, and importance everywhere: the
    // radius view draws the two (blue and red ends of the fitted ramp), the
    // importance of the run the same two, nothing else.
    Scene s;
    Volume<float> dist(Scene::n, Scene::n, Scene::n);
    s.thin[4][4][3] = s.thin[4][4][5] = 255;
    dist[4][4][3] = 1.0f;
    dist[4][4][5] = 3.0f;
    for (int z = 1; z < Scene::n - 1; ++z)
        for (int y = 1; y < Scene::n - 1; ++y)
            for (int x = 1; x < Scene::n - 1; ++x) s.imp[z][y][x] = 0.5f;
    s.imp[4][4][3] = 0.1f;
    SceneVolumes v = s.volumes();
    v.dist = &dist;
    for (const View view : {View::SkeletonRadius, View::SkeletonImportance}) {
        OffscreenFrame f = s.frame(view, 200, 200);
        f.depthCue = true;
        Picture p;
        p.w = p.h = 200;
        std::string error;
        ASSERT_TRUE(renderOffscreen(v, f, p.rgb, error)) << error;
        double cx = 0, cy = 0;
        ASSERT_TRUE(p.centroid(cx, cy));
        int blue = 0, red = 0, other = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const unsigned char* c = p.at(x, y);
                if (p.white(x, y)) continue;
                if (c[2] > c[0] + 30 && c[2] > c[1] + 30) ++blue;
                else if (c[0] > c[1] + 30 && c[0] > c[2] + 30) ++red;
                else ++other;
            }
        EXPECT_GT(blue, 20) << int(view);
        EXPECT_GT(red, 20) << int(view);
        // Each voxel's cube is a few pixels across: no slab of importance.
        EXPECT_LT(blue + red + other, 2000) << int(view);
    }
}

}  // namespace
