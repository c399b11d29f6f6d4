// The camera driven through its entry points, and the scene drawing, in a
// real GL context: needs a display (tests/viewer_window_test.sh runs it under
// Xvfb).
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/shapes.h"
#include "viewer/scene.h"
#include "viewer/zpr.h"

namespace {

constexpr int kSize = 800;
constexpr float kRefZ = -20.0f;
int displays = 0;
std::vector<GLint> picked;

void countDisplay() { ++displays; }

// Lets GLUT handle what is pending; returns the number of frames it drew.
int pump() {
    const int before = displays;
    for (int i = 0; i < 5; ++i) glutMainLoopEvent();
    return displays - before;
}

void modelview(double m[16]) { glGetDoublev(GL_MODELVIEW_MATRIX, m); }

class CameraGL : public testing::Test {
protected:
    void SetUp() override {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, 1.0, 1.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        zprSelectionFunc(nullptr);
        zprPickFunc(nullptr);
        zprInit(0.0f, 0.0f, kRefZ);
        picked.clear();
        pump();
    }

    // A drag with `button` from (x0, y0) to (x1, y1) in one motion step.
    static void drag(int button, int x0, int y0, int x1, int y1) {
        zprMouse(button, GLUT_DOWN, x0, y0);
        zprMotion(x1, y1);
        zprMouse(button, GLUT_UP, x1, y1);
    }

    // The eye-space position of the reference point.
    static void referenceInEye(double out[3]) {
        double m[16];
        modelview(m);
        for (int r = 0; r < 3; ++r)
            out[r] = m[r] * zprReferencePoint[0] + m[4 + r] * zprReferencePoint[1] +
                     m[8 + r] * zprReferencePoint[2] + m[12 + r];
    }
};

TEST_F(CameraGL, MotionWithoutChangeDoesNothing) {
    double before[16], after[16];
    modelview(before);
    // No button held: the position is only recorded, no frame is asked for.
    zprMotion(300, 300);
    zprMotion(350, 320);
    modelview(after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
    EXPECT_EQ(pump(), 0);

    // Held button, pointer where the last event was: no change, no frame.
    zprMouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 400, 400);
    EXPECT_EQ(pump(), 1);  // a button event asks for one
    zprMotion(400, 400);
    modelview(after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
    EXPECT_EQ(pump(), 0);
    zprMotion(400, 410);
    EXPECT_EQ(pump(), 1);
    zprMouse(GLUT_MIDDLE_BUTTON, GLUT_UP, 400, 410);
}

TEST_F(CameraGL, MiddleDragZoomsAboutReferencePoint) {
    struct Case {
        int dy;
        double scale;
    } cases[] = {{100, std::exp(1.0)}, {-100, std::exp(-1.0)}, {37, std::exp(0.37)}};
    for (const Case& c : cases) {
        glLoadIdentity();
        zprInit(0.0f, 0.0f, kRefZ);
        drag(GLUT_MIDDLE_BUTTON, 400, 400, 400, 400 + c.dy);
        double m[16], eye[3];
        modelview(m);
        EXPECT_NEAR(m[0], c.scale, 1e-6) << c.dy;
        EXPECT_NEAR(m[5], c.scale, 1e-6) << c.dy;
        EXPECT_NEAR(m[10], c.scale, 1e-6) << c.dy;
        referenceInEye(eye);  // the reference point stays where it was
        EXPECT_NEAR(eye[0], 0.0, 1e-4);
        EXPECT_NEAR(eye[1], 0.0, 1e-4);
        EXPECT_NEAR(eye[2], kRefZ, 1e-4);
    }
}

TEST_F(CameraGL, LeftAndRightTogetherZoomLikeMiddle) {
    drag(GLUT_MIDDLE_BUTTON, 400, 400, 420, 460);
    double middle[16];
    modelview(middle);

    glLoadIdentity();
    zprInit(0.0f, 0.0f, kRefZ);
    zprMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 400, 400);
    zprMouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 400, 400);
    zprMotion(420, 460);
    zprMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 420, 460);
    zprMouse(GLUT_LEFT_BUTTON, GLUT_UP, 420, 460);
    double both[16];
    modelview(both);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(both[i], middle[i], 1e-9) << i;
}

TEST_F(CameraGL, LeftDragRotatesAboutScreenAxes) {
    // Horizontal drag of dx: about the screen's y axis by dx / 801 * 180 degrees.
    drag(GLUT_LEFT_BUTTON, 400, 400, 600, 400);
    double m[16], eye[3];
    modelview(m);
    const double a = 200.0 / 801.0 * M_PI;
    EXPECT_NEAR(m[0], std::cos(a), 1e-6);
    EXPECT_NEAR(m[2], -std::sin(a), 1e-6);
    EXPECT_NEAR(m[5], 1.0, 1e-6);  // y stays
    referenceInEye(eye);
    EXPECT_NEAR(eye[0], 0.0, 1e-4);
    EXPECT_NEAR(eye[2], kRefZ, 1e-4);

    // A second, vertical drag turns about the screen's x axis, whatever the
    // first rotation did to the object axes.
    drag(GLUT_LEFT_BUTTON, 400, 400, 400, 500);
    double m2[16];
    modelview(m2);
    const double b = 100.0 / 801.0 * M_PI;
    // The linear part becomes Rx(b) * Ry(a): the x row stays, the object's
    // y axis turns to (0, cos b, sin b).
    EXPECT_NEAR(m2[4], m[4], 1e-6);
    EXPECT_NEAR(m2[0], m[0], 1e-6);
    EXPECT_NEAR(m2[5], std::cos(b), 1e-6);
    EXPECT_NEAR(m2[6], std::sin(b), 1e-6);

    // Dragging back restores the matrix.
    drag(GLUT_LEFT_BUTTON, 400, 500, 400, 400);
    drag(GLUT_LEFT_BUTTON, 600, 400, 400, 400);
    double back[16];
    modelview(back);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(back[i], i % 5 == 0 ? 1.0 : 0.0, 1e-5) << i;
}

TEST_F(CameraGL, RightDragPansWithThePointer) {
    double before[16];
    modelview(before);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    double proj[16];
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    // The object point at depth 0.99 under the press.
    double p[3];
    gluUnProject(400, kSize - 1 - 400, 0.99, before, proj, vp, &p[0], &p[1], &p[2]);

    // One pan step: the translation is the difference of the object points
    // under the two pointer positions, taken through the matrix of that step.
    zprMouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 400, 400);
    zprMotion(480, 380);
    zprMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 480, 380);
    double after[16], win[3];
    modelview(after);
    gluProject(p[0], p[1], p[2], after, proj, vp, &win[0], &win[1], &win[2]);
    EXPECT_NEAR(win[0], 480, 1e-3);
    EXPECT_NEAR(win[1], kSize - 1 - 380, 1e-3);
    // A translation only.
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(after[i], before[i], 1e-9) << i;
}

TEST_F(CameraGL, PanFollowsThePointerAfterRotationAndZoomOverManySteps) {
    drag(GLUT_LEFT_BUTTON, 400, 400, 530, 460);    // rotate
    drag(GLUT_MIDDLE_BUTTON, 400, 400, 400, 450);  // zoom in
    double before[16], proj[16];
    modelview(before);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glGetDoublev(GL_PROJECTION_MATRIX, proj);
    double p[3];
    gluUnProject(300, kSize - 1 - 350, 0.99, before, proj, vp, &p[0], &p[1], &p[2]);

    zprMouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 300, 350);
    for (int step = 1; step <= 8; ++step) zprMotion(300 + 25 * step, 350 - 10 * step);
    zprMouse(GLUT_RIGHT_BUTTON, GLUT_UP, 500, 270);
    double after[16], win[3];
    modelview(after);
    gluProject(p[0], p[1], p[2], after, proj, vp, &win[0], &win[1], &win[2]);
    EXPECT_NEAR(win[0], 500, 1e-3);
    EXPECT_NEAR(win[1], kSize - 1 - 270, 1e-3);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(after[i], before[i], 1e-9) << i;
}

void twoQuads() {
    // Name 7 near (z = -5), name 9 far (z = -50), both under the centre.
    glLoadName(9);
    glBegin(GL_QUADS);
    glVertex3f(-40, -40, -50); glVertex3f(40, -40, -50); glVertex3f(40, 40, -50); glVertex3f(-40, 40, -50);
    glEnd();
    glPushName(7);
    glBegin(GL_QUADS);
    glVertex3f(-1, -1, -5); glVertex3f(1, -1, -5); glVertex3f(1, 1, -5); glVertex3f(-1, 1, -5);
    glEnd();
    glPopName();
}

TEST_F(CameraGL, PressPicksTheNearestName) {
    zprSelectionFunc([] {
        glPushName(0);
        twoQuads();
    });
    zprPickFunc([](GLint name) { picked.push_back(name); });

    testing::internal::CaptureStdout();
    zprMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 400, 400);  // both quads: the near one wins
    zprMouse(GLUT_LEFT_BUTTON, GLUT_UP, 400, 400);
    zprMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 100, 100);  // only the far one
    zprMouse(GLUT_LEFT_BUTTON, GLUT_UP, 100, 100);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(picked, (std::vector<GLint>{7, 9}));  // a release picks nothing
    EXPECT_EQ(out.rfind("hits = 2\n\tsize = 1, min = ", 0), 0u) << out;
    EXPECT_NE(out.find(" : 9 \n\tsize = 2, min = "), std::string::npos) << out;
    EXPECT_NE(out.find(" : 9 7 \nhits = 1\n\tsize = 1, min = "), std::string::npos) << out;

    // Nothing under the pointer: -1, and nothing printed.
    zprSelectionFunc(nullptr);
    picked.clear();
    testing::internal::CaptureStdout();
    zprMouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 400, 400);
    zprMouse(GLUT_LEFT_BUTTON, GLUT_UP, 400, 400);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(picked, (std::vector<GLint>{-1}));
}

// --- scene drawing ---------------------------------------------------------------

// The frame in the back buffer, RGB.
std::vector<unsigned char> pixels() {
    std::vector<unsigned char> p(kSize * kSize * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, kSize, kSize, GL_RGB, GL_UNSIGNED_BYTE, p.data());
    return p;
}

// Fraction of pixels that differ by more than `tol` in a channel.
double differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b,
                 int tol = 0) {
    long n = 0;
    for (std::size_t i = 0; i < a.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a[i + c]) - int(b[i + c])) > tol) {
                ++n;
                break;
            }
    return double(n) / double(a.size() / 3);
}

// The straightforward drawing the views describe: translate to each voxel,
// a GLUT solid cube of edge 1 with all its faces, translate back.
struct ReferenceSink : ViewSink {
    void color(const float rgb[3]) override { glColor3fv(rgb); }
    void cube(int x, int y, int z, unsigned) override {
        glTranslatef(x, y, z);
        glutSolidCube(1.0);
        glTranslatef(-x, -y, -z);
    }
    void arrow(const Arrow&) override {}
    void velocityMissing() override {}
};

class SceneGL : public testing::Test {
protected:
    Volume<unsigned char> thin;
    Volume<float> imp, dens0, dens1, vx, vy, vz;
    SceneVolumes vols;
    int buttons[256] = {};
    FrameParams frame;

    void SetUp() override {
        ASSERT_TRUE(shapes::make("torus", 24, thin));
        const int n = thin.getDepth();
        imp = Volume<float>(n, n, n);
        dens0 = dens1 = imp;
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    if (thin(x, y, z)) imp(x, y, z) = 0.0005f * ((x + 2 * y + 3 * z) % 21);
        vols.thin_img = &thin;
        vols.imp = &imp;
        vols.dens0 = &dens0;
        vols.dens1 = &dens1;
        vols.vx = &vx;
        vols.vy = &vy;
        vols.vz = &vz;
        frame.max_depth = 1.5f * std::sqrt(3.0f * n * n);
        frame.buttons = buttons;
        setFixedDrawingState();  // the window's own lighting and depth state
        glMatrixMode(GL_MODELVIEW);
        // A turned view, so that the cubes show several faces.
        glLoadIdentity();
        glTranslatef(0, 0, -1.2f * n);
        glRotatef(35, 1, 0.6f, 0.2f);
        glTranslatef(0, 0, 1.2f * n);
    }

    void TearDown() override {
        glDisable(GL_LIGHTING);
        glLoadIdentity();
    }

    std::vector<unsigned char> reference() {
        renderScene(vols, frame);  // viewport, projection, clear
        glPushMatrix();
        const int n = thin.getDepth();
        glTranslated(-(n / 2), -(n / 2), -1.7 * n);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ReferenceSink sink;
        visitView(chooseView(buttons), vols, frame.imp_thr, sink);
        glPopMatrix();
        return pixels();
    }
};

TEST_F(SceneGL, CachedAndDirectDrawingShowTheStraightforwardPicture) {
    for (unsigned char key : {'t', 'i'}) {
        SCOPED_TRACE(key);
        buttons[int{'t'}] = buttons[int{'i'}] = 0;
        buttons[key] = 1;
        const std::vector<unsigned char> ref = reference();
        renderScene(vols, frame);
        const std::vector<unsigned char> direct = pixels();
        SceneCache cache;
        renderScene(vols, frame, &cache);
        const std::vector<unsigned char> first = pixels();
        renderScene(vols, frame, &cache);  // from the cache
        const std::vector<unsigned char> again = pixels();
        cache.release();

        long coloured = 0;
        for (std::size_t i = 0; i < ref.size(); i += 3)
            if (ref[i] < 200 || ref[i + 1] < 200) ++coloured;
        EXPECT_GT(coloured, 5000);  // the torus is in the picture
        // The cache merges faces into rectangles: where a rectangle's edge
        // meets the corners of smaller faces a pixel on the edge may go to
        // the other side, a few pixels in a picture.
        EXPECT_LT(differing(direct, first), 1e-4);
        EXPECT_EQ(differing(first, again), 0.0);
        // GLUT's cube splits its faces into triangles its own way: edge
        // pixels may differ by a shade, nothing more.
        EXPECT_LT(differing(ref, direct, 8), 0.002);
    }
}

TEST_F(SceneGL, CacheFollowsViewAndThreshold) {
    SceneCache cache;
    buttons[int{'i'}] = 1;
    renderScene(vols, frame, &cache);
    const std::vector<unsigned char> low = pixels();
    frame.imp_thr = 0.006f;
    renderScene(vols, frame, &cache);
    const std::vector<unsigned char> high = pixels();
    renderScene(vols, frame);
    EXPECT_LT(differing(high, pixels()), 1e-4);
    EXPECT_GT(differing(low, high), 0.001);
    buttons[int{'t'}] = 1;
    renderScene(vols, frame, &cache);
    const std::vector<unsigned char> skeleton = pixels();
    renderScene(vols, frame);
    EXPECT_LT(differing(skeleton, pixels()), 1e-4);
    // Changed voxel values show after invalidate().
    thin.clearVolume();
    cache.invalidate();
    renderScene(vols, frame, &cache);
    const std::vector<unsigned char> empty = pixels();
    for (unsigned char c : empty) ASSERT_EQ(c, 255);
    cache.release();
}

// The cache draws first the blocks the frame before showed and leaves out
// those they hide: while the model turns, blocks come into view and go.
TEST_F(SceneGL, CachedFramesOfATurningModelShowTheDirectPicture) {
    const int n = thin.getDepth();
    for (unsigned char key : {'t', 'i'}) {
        SCOPED_TRACE(key);
        buttons[int{'t'}] = buttons[int{'i'}] = 0;
        buttons[key] = 1;
        SceneCache cache;
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE(step);
            // About the model's centre, 25 degrees a step.
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glTranslatef(0, 0, -1.7f * n);
            glRotatef(25.0f * step, 0.3f, 1.0f, 0.2f);
            glTranslatef(0, 0, 1.7f * n);
            renderScene(vols, frame, &cache);
            const std::vector<unsigned char> cached = pixels();
            renderScene(vols, frame);
            EXPECT_LT(differing(pixels(), cached), 1e-4);
        }
        cache.release();
    }
}

TEST_F(SceneGL, VelocityViewDrawsArrowsOrItsMessage) {
    buttons[int{'v'}] = 1;
    const int n = thin.getDepth();
    vx = vy = vz = Volume<float>(n, n, n);
    // A row of arrows along +x through the middle, density 1 (norm 0).
    for (int x = 4; x < n - 4; x += 2) {
        vx(x, n / 2, n / 2) = 2.0f;
        dens1(x, n / 2, n / 2) = 1.0f;
    }
    frame.quad = gluNewQuadric();
    SceneCache cache;
    renderScene(vols, frame, &cache);
    const std::vector<unsigned char> p = pixels();
    long coloured = 0;
    for (std::size_t i = 0; i < p.size(); i += 3)
        if (p[i] != 255 || p[i + 1] != 255 || p[i + 2] != 255) ++coloured;
    EXPECT_GT(coloured, 200);

    Volume<float> none;
    vols.vx = &none;
    testing::internal::CaptureStdout();
    renderScene(vols, frame, &cache);
    renderScene(vols, frame);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Velocity field not initialized !\nVelocity field not initialized !\n");
    for (unsigned char c : pixels()) ASSERT_EQ(c, 255);
    cache.release();
    gluDeleteQuadric(frame.quad);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB | GLUT_DEPTH);
    glutInitWindowPosition(0, 0);
    glutInitWindowSize(kSize, kSize);
    glutCreateWindow("camera check");
    glutDisplayFunc(countDisplay);
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, kSize, kSize);
    // Let the window map and draw its first frames before counting.
    for (int i = 0; i < 20; ++i) pump();
    return RUN_ALL_TESTS();
}
