// Drawing of the skeleton, importance, density and velocity views.
#include "viewer/scene.h"

#include <cmath>
#include <cstdio>

#include "skeleton/collapseSkel3d.h"

View chooseView(const int* buttons) {
    if (buttons['t']) return View::Skeleton;
    if (buttons['i']) return View::Importance;
    if (buttons['d']) return View::Density;
    if (buttons['v']) return View::Velocity;
    return View::None;
}

void float2rgb(float value, float* rgb) {
    // NaN fails both comparisons and ends as 0.
    float c = 0.0f;
    if (value > 0.0f) c = value < 1.0f ? value : 1.0f;
    const float t = 4.4f * c + 0.8f;
    const float r = (3.0f - std::fabs(t - 5.0f) - std::fabs(t - 4.0f)) / 2.0f;
    const float g = (4.0f - std::fabs(t - 4.0f) - std::fabs(t - 2.0f)) / 2.0f;
    const float b = (3.0f - std::fabs(t - 2.0f) - std::fabs(t - 1.0f)) / 2.0f;
    rgb[0] = r > 0.0f ? r : 0.0f;
    rgb[1] = g > 0.0f ? g : 0.0f;
    rgb[2] = b > 0.0f ? b : 0.0f;
}

bool arrowFrame(const float n[3], GLfloat frame[16]) {
    // u: the part of the y axis perpendicular to n; s = u x n.
    float q[3] = {-n[1] * n[0], 1.0f - n[1] * n[1], -n[1] * n[2]};
    const float ql = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    if (ql < 1e-7f) return false;
    const float u[3] = {q[0] / ql, q[1] / ql, q[2] / ql};
    const float s[3] = {u[1] * n[2] - u[2] * n[1], u[2] * n[0] - u[0] * n[2],
                        u[0] * n[1] - u[1] * n[0]};
    for (int i = 0; i < 3; ++i) {
        frame[i] = s[i];
        frame[4 + i] = u[i];
        frame[8 + i] = n[i];
        frame[12 + i] = 0.0f;
    }
    frame[3] = frame[7] = frame[11] = 0.0f;
    frame[15] = 1.0f;
    return true;
}

SceneVolumes sceneVolumesOf(const collapseSkel3d& skel) {
    SceneVolumes v;
    v.thin_img = &skel.thin_img;
    v.imp = &skel.imp;
    v.dens0 = &skel.dens[0];
    v.dens1 = &skel.dens[1];
    v.vx = &skel.vx;
    v.vy = &skel.vy;
    v.vz = &skel.vz;
    v.iter = skel.iter;
    v.dens_norm = skel.dens_norm;
    return v;
}

void setFixedDrawingState() {
    glShadeModel(GL_SMOOTH);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_NICEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_AUTO_NORMAL);
    glEnable(GL_NORMALIZE);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
}

namespace {

// Calls f(x, y, z) for every voxel of a w x h x d volume that is not on its
// outermost layer, z outermost and x innermost.
template <class F>
void forInner(int w, int h, int d, F f) {
    for (int z = 1; z <= d - 2; ++z)
        for (int y = 1; y <= h - 2; ++y)
            for (int x = 1; x <= w - 2; ++x) f(x, y, z);
}

// Width, height and depth of a volume; all 0 without slices.
void dims(const Volume<unsigned char>* v, int& w, int& h, int& d) {
    d = v ? v->getDepth() : 0;
    w = d > 0 ? v->getWidth() : 0;
    h = d > 0 ? v->getHeight() : 0;
}

void dims(const Volume<float>* v, int& w, int& h, int& d) {
    d = v ? v->getDepth() : 0;
    w = d > 0 ? v->getWidth() : 0;
    h = d > 0 ? v->getHeight() : 0;
}

// True when one of the 26 neighbours of (x, y, z) is 0.
bool touchesBackground(const Volume<unsigned char>& m, int x, int y, int z) {
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy) {
            const unsigned char* row = m[z + dz][y + dy];
            if (row[x - 1] == 0 || row[x + 1] == 0) return true;
            if ((dz != 0 || dy != 0) && row[x] == 0) return true;
        }
    return false;
}

void visitSkeleton(const Volume<unsigned char>& t, ViewSink& sink) {
    static const float kBlue[3] = {0.0f, 0.0f, 1.0f};
    sink.color(kBlue);
    int w, h, d;
    dims(&t, w, h, d);
    forInner(w, h, d, [&](int x, int y, int z) {
        if (t[z][y][x] != 0 && touchesBackground(t, x, y, z)) sink.cube(x, y, z);
    });
}

void visitImportance(const Volume<float>& imp, float imp_thr, ViewSink& sink) {
    int w, h, d;
    dims(&imp, w, h, d);
    forInner(w, h, d, [&](int x, int y, int z) {
        const float v = imp[z][y][x];
        if (v >= imp_thr) {
            float rgb[3];
            float2rgb(100.0f * v, rgb);
            sink.color(rgb);
            sink.cube(x, y, z);
        }
    });
}

void visitDensity(const Volume<float>& dens, ViewSink& sink) {
    int w, h, d;
    dims(&dens, w, h, d);
    forInner(w, h, d, [&](int x, int y, int z) {
        const float v = dens[z][y][x];
        if (v >= 1.0f) {
            float rgb[3];
            float2rgb(0.05f * v, rgb);
            sink.color(rgb);
            sink.cube(x, y, z);
        }
    });
}

void visitVelocity(const SceneVolumes& vols, float imp_thr, ViewSink& sink) {
    if (vols.vx == nullptr || vols.vx->getDepth() == 0) {
        sink.velocityMissing();
        return;
    }
    const Volume<float>& dens = vols.currentDensity();
    const Volume<float>& vx = *vols.vx;
    const Volume<float>& vy = *vols.vy;
    const Volume<float>& vz = *vols.vz;
    int w, h, d;
    dims(vols.imp, w, h, d);
    forInner(w, h, d, [&](int x, int y, int z) {
        const float v = dens[z][y][x];
        // While dens_norm is 0 exactly the voxels of positive density pass.
        if (!(v / vols.dens_norm >= imp_thr)) return;
        const float a = vx[z][y][x], b = vy[z][y][x], c = vz[z][y][x];
        const float len = std::sqrt(a * a + b * b + c * c);
        if (len < 1e-7f) return;
        Arrow arrow;
        arrow.x = x;
        arrow.y = y;
        arrow.z = z;
        arrow.n[0] = a / len;
        arrow.n[1] = b / len;
        arrow.n[2] = c / len;
        if (!arrowFrame(arrow.n, arrow.frame)) return;
        float2rgb(0.2f * v * len, arrow.rgb);
        sink.arrow(arrow);
    });
}

// A solid cube of edge 1 centred at the origin, with face normals.
void solidUnitCube() {
    static const GLfloat kNormals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},
                                           {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Corners of each face, counter-clockwise seen from outside.
    static const GLfloat kFaces[6][4][3] = {
        {{.5f, -.5f, -.5f}, {.5f, .5f, -.5f}, {.5f, .5f, .5f}, {.5f, -.5f, .5f}},
        {{-.5f, -.5f, -.5f}, {-.5f, -.5f, .5f}, {-.5f, .5f, .5f}, {-.5f, .5f, -.5f}},
        {{-.5f, .5f, -.5f}, {-.5f, .5f, .5f}, {.5f, .5f, .5f}, {.5f, .5f, -.5f}},
        {{-.5f, -.5f, -.5f}, {.5f, -.5f, -.5f}, {.5f, -.5f, .5f}, {-.5f, -.5f, .5f}},
        {{-.5f, -.5f, .5f}, {.5f, -.5f, .5f}, {.5f, .5f, .5f}, {-.5f, .5f, .5f}},
        {{-.5f, -.5f, -.5f}, {-.5f, .5f, -.5f}, {.5f, .5f, -.5f}, {.5f, -.5f, -.5f}}};
    glBegin(GL_QUADS);
    for (int f = 0; f < 6; ++f) {
        glNormal3fv(kNormals[f]);
        for (int v = 0; v < 4; ++v) glVertex3fv(kFaces[f][v]);
    }
    glEnd();
}

// Emits what a view draws as GL calls.
class GLSink : public ViewSink {
public:
    explicit GLSink(GLUquadric* quad) : quad_(quad) {}

    void color(const float rgb[3]) override { glColor3fv(rgb); }

    void cube(int x, int y, int z) override {
        const GLfloat fx = static_cast<GLfloat>(x), fy = static_cast<GLfloat>(y),
                      fz = static_cast<GLfloat>(z);
        glTranslatef(fx, fy, fz);
        solidUnitCube();
        glTranslatef(-fx, -fy, -fz);
    }

    void arrow(const Arrow& a) override {
        glColor3fv(a.rgb);
        const GLfloat fx = static_cast<GLfloat>(a.x), fy = static_cast<GLfloat>(a.y),
                      fz = static_cast<GLfloat>(a.z);
        // Head: a cone from 0.72 to 1.212 along n.
        glPushMatrix();
        glTranslatef(fx + 0.72f * a.n[0], fy + 0.72f * a.n[1], fz + 0.72f * a.n[2]);
        glMultMatrixf(a.frame);
        if (quad_) gluCylinder(quad_, 0.3, 0.0, 0.492, 6, 3);
        glPopMatrix();
        // Shaft: from the voxel centre to 0.72 along n.
        glPushMatrix();
        glTranslatef(fx, fy, fz);
        glMultMatrixf(a.frame);
        if (quad_) gluCylinder(quad_, 0.144, 0.144, 0.72, 6, 3);
        glPopMatrix();
    }

    void velocityMissing() override { std::puts("Velocity field not initialized !"); }

private:
    GLUquadric* quad_;
};

}  // namespace

void visitView(View view, const SceneVolumes& vols, float imp_thr, ViewSink& sink) {
    switch (view) {
        case View::Skeleton:
            if (vols.thin_img) visitSkeleton(*vols.thin_img, sink);
            break;
        case View::Importance:
            if (vols.imp) visitImportance(*vols.imp, imp_thr, sink);
            break;
        case View::Density:
            if (vols.dens0 && vols.dens1) visitDensity(vols.currentDensity(), sink);
            break;
        case View::Velocity: visitVelocity(vols, imp_thr, sink); break;
        case View::None: break;
    }
}

void renderScene(const SceneVolumes& vols, const FrameParams& frame) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();

    glViewport(0, 0, frame.win_x, frame.win_y);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A window of height 0 (minimised) would give an infinite aspect.
    const int hgt = frame.win_y > 0 ? frame.win_y : 1;
    gluPerspective(60.0, static_cast<double>(frame.win_x) / static_cast<double>(hgt), 1.0,
                   frame.max_depth);

    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);

    int w, h, d;
    dims(vols.thin_img, w, h, d);
    glTranslated(-(w / 2), -(h / 2), -1.7 * d);

    GLSink sink(frame.quad);
    visitView(chooseView(frame.buttons), vols, frame.imp_thr, sink);

    glPopMatrix();
}
