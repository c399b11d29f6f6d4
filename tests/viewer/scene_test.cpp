// What each view draws: the voxels, their colours, the arrows; the colour ramp.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include "tests/viewer/scene_fixture.h"
#include "viewer/scene.h"

namespace {

using Voxel = std::tuple<int, int, int>;

// Records what a view would draw.
struct Recorder : ViewSink {
    // Starts at a value outside the ramp's 0 to 1, so a cube drawn before any color() call would
    // record -1s instead of passing for black.
    std::array<float, 3> current{-1, -1, -1};
    std::vector<Voxel> cubes;
    // Runs parallel to cubes: entry i is the colour that was current when cube i was drawn.
    std::vector<std::array<float, 3>> cubeColors;
    std::vector<Arrow> arrows;
    std::vector<unsigned> faceMasks;
    int colorCalls = 0;
    int missing = 0;

    void color(const float rgb[3]) override {
        // The colour is sticky, like GL's: one call holds for the cubes that follow, until the
        // next. The array is copied because the caller's pointer may not outlive the call.
        current = {rgb[0], rgb[1], rgb[2]};
        ++colorCalls;
    }
    void cube(int x, int y, int z, unsigned faces) override {
        faceMasks.push_back(faces);
        cubes.emplace_back(x, y, z);
        cubeColors.push_back(current);
    }
    void arrow(const Arrow& a) override { arrows.push_back(a); }
    void velocityMissing() override { ++missing; }
};

// Piecewise-linear reference of the ramp: each channel is 1 on [lo, hi] of
// t = 4.4 c + 0.8 and falls to 0 one unit further out.
float hat(float t, float lo, float hi) {
    // The smaller of the rising and the falling slope, clamped to [0, 1] below. For red at c = 1,
    // t = 5.2 and hat(5.2, 4, 5) takes min(2.2, 0.8) = 0.8.
    const float v = std::fmin(t - (lo - 1.0f), (hi + 1.0f) - t);
    return std::fmax(0.0f, std::fmin(1.0f, v));
}

TEST(Float2Rgb, EndsAndMiddle) {
    // Values below 0 and NaN must give the colour of 0, values above 1 that of 1. At 0.25, t =
    // 1.9: green is still rising at 0.9 while blue is on its plateau and red has not begun.
    struct Case {
        float value;
        float r, g, b;
    } cases[] = {
        {0.0f, 0, 0, 0.8f},   {1.0f, 0.8f, 0, 0},   {0.5f, 0, 1, 0},
        {-3.0f, 0, 0, 0.8f},  {7.0f, 0.8f, 0, 0},   {NAN, 0, 0, 0.8f},
        {0.25f, 0, 0.9f, 1},
    };
    for (const Case& c : cases) {
        float rgb[3];
        float2rgb(c.value, rgb);
        EXPECT_NEAR(rgb[0], c.r, 1e-6) << c.value;
        EXPECT_NEAR(rgb[1], c.g, 1e-6) << c.value;
        EXPECT_NEAR(rgb[2], c.b, 1e-6) << c.value;
    }
}

TEST(Float2Rgb, MatchesPiecewiseLinearReference) {
    for (int i = 0; i <= 1000; ++i) {
        const float c = i / 1000.0f;
        const float t = 4.4f * c + 0.8f;
        float rgb[3];
        float2rgb(c, rgb);
        EXPECT_NEAR(rgb[0], hat(t, 4, 5), 1e-5) << c;
        EXPECT_NEAR(rgb[1], hat(t, 2, 4), 1e-5) << c;
        EXPECT_NEAR(rgb[2], hat(t, 1, 2), 1e-5) << c;
    }
}

TEST(ChooseView, FirstSetToggleWins) {
    // The rows pin the order t, i, d, v whatever else is set; keys that are not view toggles, such
    // as '+' and 'e', choose nothing.
    struct Case {
        const char* on;
        View view;
    } cases[] = {
        {"ti", View::Skeleton}, {"i", View::Importance}, {"idv", View::Importance},
        {"dv", View::Density},  {"v", View::Velocity},   {"", View::None},
        {"+e", View::None},
    };
    for (const Case& c : cases) {
        int buttons[256] = {};
        // The cast keeps the index non-negative where char is signed.
        for (const char* k = c.on; *k; ++k) buttons[static_cast<unsigned char>(*k)] = 1;
        EXPECT_EQ(chooseView(buttons), c.view) << c.on;
    }
}

TEST(SkeletonView, BlueCubesAtVoxelsTouchingBackground) {
    Fixture f;
    // A 3x3x3 block, a lone voxel, and marks on the outermost layer.
    for (int z = 2; z <= 4; ++z)
        for (int y = 2; y <= 4; ++y)
            for (int x = 2; x <= 4; ++x) f.thin(x, y, z) = 255;
    // 254 instead of 255: a nonzero value counts as skeleton, whatever its size.
    f.thin(1, 5, 5) = 254;
    // This mark and the next lie on the border layer, where a voxel lacks some neighbours; the
    // view must skip them.
    f.thin(0, 3, 3) = 255;
    f.thin(6, 6, 6) = 255;
    Recorder r;
    visitView(View::Skeleton, f.vols(), 1e-5f, r);

    // Brute-force reference over the inner voxels.
    std::set<Voxel> expected;
    for (int z = 1; z <= 5; ++z)
        for (int y = 1; y <= 5; ++y)
            for (int x = 1; x <= 5; ++x) {
                if (!f.thin(x, y, z)) continue;
                bool outer = false;
                // Looks at all 26 neighbours, diagonals included. The centre is visited too but is
                // nonzero, so it cannot set the flag. The inner range 1 to 5 keeps every index
                // within 0 to 6.
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            if (f.thin(x + dx, y + dy, z + dz) == 0) outer = true;
                if (outer) expected.emplace(x, y, z);
            }
    EXPECT_EQ(std::set<Voxel>(r.cubes.begin(), r.cubes.end()), expected);
    // The set comparison above would hide a voxel drawn twice; the plain count does not.
    EXPECT_EQ(r.cubes.size(), 27u);  // 26 shell voxels of the block and the lone voxel
    EXPECT_EQ(expected.count(Voxel{3, 3, 3}), 0u);
    EXPECT_EQ(r.colorCalls, 1);
    EXPECT_EQ(r.current, (std::array<float, 3>{0, 0, 1}));
    // Scan order: z outermost, x innermost.
    EXPECT_TRUE(std::is_sorted(r.cubes.begin(), r.cubes.end(), [](const Voxel& a, const Voxel& b) {
        // Voxel holds (x, y, z), whose own ordering compares x first, so the keys are rebuilt as
        // (z, y, x).
        return std::make_tuple(std::get<2>(a), std::get<1>(a), std::get<0>(a)) <
               std::make_tuple(std::get<2>(b), std::get<1>(b), std::get<0>(b));
    }));
}

TEST(SkeletonView, TooSmallOrEmptyVolumesDrawNothing) {
    const int sizes[][3] = {{7, 7, 2}, {2, 7, 7}, {7, 1, 7}, {0, 0, 0}};
    for (const auto& s : sizes) {
        Volume<unsigned char> t(s[0], s[1], s[2]);
        // Filled with marks, so that an empty result comes from the size: an extent below 3 has no
        // inner voxel.
        t.clearVolume(255);
        SceneVolumes v;
        v.thin_img = &t;
        Recorder r;
        visitView(View::Skeleton, v, 1e-5f, r);
        EXPECT_TRUE(r.cubes.empty()) << s[0] << "x" << s[1] << "x" << s[2];
    }
}

TEST(ImportanceView, ThresholdInclusiveColouredByRamp) {
    Fixture f;
    f.imp(3, 3, 3) = 0.004f;   // drawn, colour float2rgb(0.4)
    f.imp(2, 3, 3) = 2e-5f;    // equal to the threshold: drawn
    f.imp(4, 3, 3) = 1.9e-5f;  // below: not drawn
    // Far above the threshold, so only its position can keep it out; the same goes for the next
    // one, on the last z layer.
    f.imp(0, 3, 3) = 1.0f;     // outermost layer: never drawn
    f.imp(5, 5, 6) = 1.0f;
    Recorder r;
    visitView(View::Importance, f.vols(), 2e-5f, r);
    ASSERT_EQ(r.cubes, (std::vector<Voxel>{{2, 3, 3}, {3, 3, 3}}));
    float rgb[3];
    // The colours are compared without tolerance, so the expected value is formed as the same
    // product, 100 times the importance.
    float2rgb(100.0f * 2e-5f, rgb);
    EXPECT_EQ(r.cubeColors[0], (std::array<float, 3>{rgb[0], rgb[1], rgb[2]}));
    float2rgb(0.4f, rgb);
    EXPECT_EQ(r.cubeColors[1], (std::array<float, 3>{rgb[0], rgb[1], rgb[2]}));
}

TEST(DensityView, CurrentBufferByIterationParity) {
    Fixture f;
    // Each buffer has its mark at a different voxel, so the position of the cube tells which
    // buffer was read: dens1 at even iterations, dens0 at odd ones.
    f.dens1(2, 2, 2) = 1.0f;  // at the limit: drawn
    f.dens1(3, 2, 2) = 0.99f;
    f.dens0(4, 4, 4) = 10.0f;
    SceneVolumes v = f.vols();
    for (int iter : {0, 1, 2}) {
        v.iter = iter;
        Recorder r;
        // The threshold passed is 1e-5, yet 0.99 stays hidden: the density limit of 1 does not
        // depend on it.
        visitView(View::Density, v, 1e-5f, r);
        if (iter % 2 == 0) {
            EXPECT_EQ(r.cubes, (std::vector<Voxel>{{2, 2, 2}}));
        } else {
            ASSERT_EQ(r.cubes, (std::vector<Voxel>{{4, 4, 4}}));
            float rgb[3];
            float2rgb(0.5f, rgb);
            EXPECT_EQ(r.cubeColors[0], (std::array<float, 3>{rgb[0], rgb[1], rgb[2]}));
        }
    }
}

TEST(VelocityView, MissingFieldIsReported) {
    Fixture f;
    Volume<float> none;
    SceneVolumes v = f.vols();
    // One empty component is enough, though vy and vz are allocated; the report comes once, not
    // per voxel.
    v.vx = &none;
    Recorder r;
    visitView(View::Velocity, v, 1e-5f, r);
    EXPECT_EQ(r.missing, 1);
    EXPECT_TRUE(r.arrows.empty());
    EXPECT_TRUE(r.cubes.empty());
}

TEST(VelocityView, ArrowsAtPositiveDensityWhileNormIsZero) {
    Fixture f;
    f.dens1(2, 3, 3) = 1.0f;
    f.vx(2, 3, 3) = 2.0f;  // an arrow along +x, colour float2rgb(0.4)
    f.dens1(3, 3, 3) = 1.0f;
    // The arrow's frame is built from the y axis, so this direction has none; see the end of the
    // ArrowFrame test.
    f.vy(3, 3, 3) = 2.0f;  // along +y: no arrow
    f.dens1(4, 3, 3) = 1.0f;
    f.vz(4, 3, 3) = 1e-8f;  // too short: no arrow
    f.vx(4, 4, 4) = 1.0f;   // no density: no arrow
    f.dens1(4, 2, 2) = -1.0f;
    f.vx(4, 2, 2) = 1.0f;  // negative density: no arrow
    SceneVolumes v = f.vols();
    // With no norm there is no ratio to hold against the threshold, and a positive density is
    // enough.
    v.dens_norm = 0.0f;
    Recorder r;
    visitView(View::Velocity, v, 1e-5f, r);
    ASSERT_EQ(r.arrows.size(), 1u);
    const Arrow& a = r.arrows[0];
    EXPECT_EQ(std::make_tuple(a.x, a.y, a.z), std::make_tuple(2, 3, 3));
    EXPECT_FLOAT_EQ(a.n[0], 1.0f);
    EXPECT_FLOAT_EQ(a.n[1], 0.0f);
    float rgb[3];
    float2rgb(0.4f, rgb);
    EXPECT_EQ((std::array<float, 3>{a.rgb[0], a.rgb[1], a.rgb[2]}),
              (std::array<float, 3>{rgb[0], rgb[1], rgb[2]}));
    // Local z goes onto n.
    EXPECT_FLOAT_EQ(a.frame[8], 1.0f);
    EXPECT_EQ(r.missing, 0);

    // With a norm, the density ratio is held against the threshold.
    v.dens_norm = 1e6f;
    // A fresh recorder, since one keeps adding to its lists. The ratio is now 1 / 1e6 = 1e-6,
    // below the threshold of 1e-5.
    Recorder r2;
    visitView(View::Velocity, v, 1e-5f, r2);
    EXPECT_TRUE(r2.arrows.empty());
}

TEST(ArrowFrame, RotationCarryingZOntoDirection) {
    const float s = 1.0f / std::sqrt(3.0f);
    const float dirs[][3] = {{1, 0, 0}, {0, 0, -1}, {s, s, s}, {0.6f, -0.8f, 0}, {0, 0.6f, 0.8f}};
    for (const auto& n : dirs) {
        GLfloat m[16];
        ASSERT_TRUE(arrowFrame(n, m));
        // GL matrices are stored by columns, so these are the images of the local x, y and z axes.
        const float* col[3] = {m, m + 4, m + 8};
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(col[2][i], n[i], 1e-6);
            EXPECT_EQ(col[i][3], 0.0f);
            for (int j = 0; j < 3; ++j) {
                // Length 1 for a column with itself and 0 for two different ones make the frame
                // orthonormal.
                const float dot = col[i][0] * col[j][0] + col[i][1] * col[j][1] + col[i][2] * col[j][2];
                EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-6);
            }
        }
        // u has no component against y: it is the y axis made perpendicular to n.
        EXPECT_GE(col[1][1], 0.0f);
        // A rotation (s = u x n), not a reflection.
        const float det = col[0][0] * (col[1][1] * col[2][2] - col[1][2] * col[2][1]) -
                          col[1][0] * (col[0][1] * col[2][2] - col[0][2] * col[2][1]) +
                          col[2][0] * (col[0][1] * col[1][2] - col[0][2] * col[1][1]);
        // A mirrored frame would pass the dot products too, but with determinant -1.
        EXPECT_NEAR(det, 1.0f, 1e-5);
        EXPECT_EQ(m[12], 0.0f);
        EXPECT_EQ(m[15], 1.0f);
    }
    // For n along y, either way, taking the part along n out of the y axis leaves (0, 0, 0), which
    // has no direction to normalise, so the function must report failure.
    const float ys[][3] = {{0, 1, 0}, {0, -1, 0}};
    for (const auto& n : ys) {
        GLfloat m[16];
        EXPECT_FALSE(arrowFrame(n, m));
    }
}

}  // namespace
