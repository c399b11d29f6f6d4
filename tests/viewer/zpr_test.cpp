// Camera arithmetic: inverse, zoom, rotation, unprojection for pan, picking.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "viewer/zpr.h"

namespace {

// c = a * b, column order.
void mul(const double a[16], const double b[16], double c[16]) {
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
            c[col * 4 + row] = s;
        }
}

// out = m * (v, w).
void apply(const double m[16], const double v[3], double w, double out[4]) {
    for (int row = 0; row < 4; ++row)
        out[row] = m[row] * v[0] + m[4 + row] * v[1] + m[8 + row] * v[2] + m[12 + row] * w;
}

struct MatrixCase {
    const char* name;
    double m[16];
};

// Column order throughout.
const MatrixCase kInvertible[] = {
    {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
    {"scale and translation", {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0.5, 0, -4, 7, -60, 1}},
    // 30 degrees about z, scaled by 1.5, shifted to z = -20.
    {"rotation", {1.299038, 0.75, 0, 0, -0.75, 1.299038, 0, 0, 0, 0, 1.5, 0, 0, 0, -20, 1}},
    {"general", {2, 1, 0, 3, -1, 4, 2, 0, 0.5, 0, 3, 1, 1, -2, 1, 5}},
    {"perspective", {0.577, 0, 0, 0, 0, 1.732, 0, 0, 0, 0, -1.02, -1, 0, 0, -2.02, 0}},
};

TEST(ZprInvert, ProductWithInverseIsIdentity) {
    for (const MatrixCase& c : kInvertible) {
        SCOPED_TRACE(c.name);
        double inv[16], p[16], q[16];
        ASSERT_TRUE(zpr::invert4x4(c.m, inv));
        mul(c.m, inv, p);
        mul(inv, c.m, q);
        for (int i = 0; i < 16; ++i) {
            const double expected = (i % 5 == 0) ? 1.0 : 0.0;
            EXPECT_NEAR(p[i], expected, 1e-12) << "M*inv at " << i;
            EXPECT_NEAR(q[i], expected, 1e-12) << "inv*M at " << i;
        }
    }
}

TEST(ZprInvert, SingularOrNanKeepsPreviousInverse) {
    const double singular[][16] = {
        {0},                                                   // all zero
        {1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 1, 0},      // two equal columns up to scale
        {NAN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},    // not a number
    };
    for (const auto& m : singular) {
        double out[16];
        for (int i = 0; i < 16; ++i) out[i] = 42.0 + i;
        EXPECT_FALSE(zpr::invert4x4(m, out));
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 42.0 + i);
    }
}

TEST(ZprZoom, HundredPixelsScaleByE) {
    EXPECT_NEAR(zpr::zoomFactor(100), std::exp(1.0), 1e-12);
    EXPECT_NEAR(zpr::zoomFactor(-100), std::exp(-1.0), 1e-12);
    EXPECT_EQ(zpr::zoomFactor(0), 1.0);
    // Dragging down enlarges, and steps compose: a drag in pieces zooms as one.
    EXPECT_GT(zpr::zoomFactor(1), 1.0);
    EXPECT_NEAR(zpr::zoomFactor(30) * zpr::zoomFactor(-70), zpr::zoomFactor(-40), 1e-12);
}

TEST(ZprRotate, AngleFollowsDragLength) {
    // A drag across the whole window (width + 1 pixels) turns 180 degrees.
    EXPECT_NEAR(zpr::rotationAngle(801, 0, 800), 180.0, 1e-12);
    EXPECT_NEAR(zpr::rotationAngle(0, -801, 800), 180.0, 1e-12);
    EXPECT_NEAR(zpr::rotationAngle(3, 4, 99), 5.0 / 100.0 * 180.0, 1e-12);
}

TEST(ZprRotate, AxisIsScreenAxisInObjectSpace) {
    // For every modelview matrix, the axis carried back by M is (dy, dx, 0):
    // a horizontal drag turns about the screen's vertical axis, a vertical
    // drag about its horizontal axis.
    const int drags[][2] = {{10, 0}, {0, -7}, {5, 12}};
    for (const MatrixCase& c : kInvertible) {
        if (std::string(c.name) == "perspective" || std::string(c.name) == "general") continue;
        SCOPED_TRACE(c.name);
        double inv[16];
        ASSERT_TRUE(zpr::invert4x4(c.m, inv));
        for (const auto& d : drags) {
            double axis[3], screen[4];
            zpr::rotationAxis(d[0], d[1], inv, axis);
            apply(c.m, axis, 0.0, screen);
            EXPECT_NEAR(screen[0], d[1], 1e-9);
            EXPECT_NEAR(screen[1], d[0], 1e-9);
            EXPECT_NEAR(screen[2], 0.0, 1e-9);
        }
    }
}

// The window position of an object point, through model, proj and viewport.
void project(const double p[3], const double model[16], const double proj[16],
             const GLint vp[4], double win[3]) {
    double eye[4], clip[4];
    apply(model, p, 1.0, eye);
    for (int row = 0; row < 4; ++row)
        clip[row] = proj[row] * eye[0] + proj[4 + row] * eye[1] + proj[8 + row] * eye[2] +
                    proj[12 + row] * eye[3];
    win[0] = vp[0] + vp[2] * (clip[0] / clip[3] + 1) / 2;
    win[1] = vp[1] + vp[3] * (clip[1] / clip[3] + 1) / 2;
    win[2] = (clip[2] / clip[3] + 1) / 2;
}

// gluPerspective(60, 1, 1, far), written out.
void perspective(double far, double p[16]) {
    const double f = 1.0 / std::tan(30.0 * M_PI / 180.0);
    const double near = 1.0;
    std::memset(p, 0, 16 * sizeof(double));
    p[0] = f;
    p[5] = f;
    p[10] = (far + near) / (near - far);
    p[11] = -1;
    p[14] = 2 * far * near / (near - far);
}

TEST(ZprPan, PointAtDepthLiesUnderThePointer) {
    const GLint vp[4] = {0, 0, 800, 800};
    double proj[16];
    perspective(150.0, proj);
    const double model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -2, -40, 1};
    const int pointers[][2] = {{400, 400}, {0, 0}, {799, 123}};
    for (const auto& ptr : pointers) {
        double p[3], win[3];
        zpr::pointAtDepth(ptr[0], ptr[1], 800, model, proj, vp, p);
        project(p, model, proj, vp, win);
        EXPECT_NEAR(win[0], ptr[0], 1e-6);
        EXPECT_NEAR(win[1], 800 - 1 - ptr[1], 1e-6);  // GLUT's y runs down
        EXPECT_NEAR(win[2], 0.99, 1e-9);
    }
}

TEST(ZprPan, TranslationByPointDifferenceFollowsThePointer) {
    // The pan step M' = T(p - drag) * M moves the point that lay under the
    // old pointer position to the new one (for a modelview without rotation).
    const GLint vp[4] = {0, 0, 800, 800};
    double proj[16];
    perspective(150.0, proj);
    const double model[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -30, 1};
    double drag[3], p[3];
    zpr::pointAtDepth(400, 400, 800, model, proj, vp, drag);
    zpr::pointAtDepth(450, 380, 800, model, proj, vp, p);
    double moved[16];
    std::memcpy(moved, model, sizeof moved);
    for (int i = 0; i < 3; ++i) moved[12 + i] += p[i] - drag[i];
    double win[3];
    project(drag, moved, proj, vp, win);
    EXPECT_NEAR(win[0], 450, 1e-6);
    EXPECT_NEAR(win[1], 800 - 1 - 380, 1e-6);
}

TEST(ZprPick, ChoosesNearestRecordAndItsTopName) {
    // Records: {name count, min depth, max depth, names...}.
    const GLuint buffer[] = {2, 900, 950, 3, 4,   // two names, depth 900
                             1, 500, 990, 8,      // nearest: name 8
                             1, 500, 700, 9,      // equally near, later: loses
                             0, 100, 200};        // nearest of all, no names
    EXPECT_EQ(zpr::chooseHit(3, buffer, false), 8);
    EXPECT_EQ(zpr::chooseHit(1, buffer, false), 4);  // the top-most name
    EXPECT_EQ(zpr::chooseHit(4, buffer, false), -1);  // empty name stack
    EXPECT_EQ(zpr::chooseHit(0, buffer, false), -1);
    EXPECT_EQ(zpr::chooseHit(-1, buffer, false), -1);  // overflow
}

TEST(ZprPick, ReportFormat) {
    const GLuint buffer[] = {2, 900, 950, 3, 4, 0, 10, 20};
    struct Case {
        GLint hits;
        const char* text;
    } cases[] = {
        {0, ""},
        {-1, "hits = -1\n"},
        {2, "hits = 2\n\tsize = 2, min = 900, max = 950 : 3 4 \n\tsize = 0, min = 10, max = 20 : \n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        zpr::chooseHit(c.hits, buffer, true);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text) << c.hits;
    }
}

}  // namespace
