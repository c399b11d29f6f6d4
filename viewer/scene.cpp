// Drawing of the skeleton, importance, density and velocity views.
// Buffer objects (OpenGL 1.5) for the cached views.
#define GL_GLEXT_PROTOTYPES 1
#include "viewer/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "skeleton/background_neighbour.h"
#include "skeleton/collapseSkel3d.h"
#include "viewer/depth_tiles.h"

View chooseView(const int* buttons) {
    if (buttons[int{'t'}]) return View::Skeleton;
    if (buttons[int{'i'}]) return View::Importance;
    if (buttons[int{'d'}]) return View::Density;
    if (buttons[int{'v'}]) return View::Velocity;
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
    v.dist = &skel.dist;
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

// Reports the cubes of a view: drawn(x, y, z) says whether an inner voxel is
// drawn, paint(x, y, z) sets its colour. A face shared with another drawn cube
// lies inside the union of the two cubes and can never be seen, so the face
// mask leaves it out.
template <class Drawn, class Paint>
void visitCubes(int w, int h, int d, ViewSink& sink, Drawn drawn, Paint paint) {
    auto drawnInner = [&](int x, int y, int z) {
        return x >= 1 && x <= w - 2 && y >= 1 && y <= h - 2 && z >= 1 && z <= d - 2 &&
               drawn(x, y, z);
    };
    forInner(w, h, d, [&](int x, int y, int z) {
        if (!drawn(x, y, z)) return;
        unsigned faces = 0;
        if (!drawnInner(x + 1, y, z)) faces |= kFacePosX;
        if (!drawnInner(x - 1, y, z)) faces |= kFaceNegX;
        if (!drawnInner(x, y + 1, z)) faces |= kFacePosY;
        if (!drawnInner(x, y - 1, z)) faces |= kFaceNegY;
        if (!drawnInner(x, y, z + 1)) faces |= kFacePosZ;
        if (!drawnInner(x, y, z - 1)) faces |= kFaceNegZ;
        paint(x, y, z);
        sink.cube(x, y, z, faces);
    });
}

// The voxels of the skeleton view: the marks with a background neighbour.
bool onSkeleton(const Volume<unsigned char>& t, int x, int y, int z) {
    return t[z][y][x] != 0 && fluxskel::hasBackgroundNeighbour(t, x, y, z);
}

void visitSkeleton(const Volume<unsigned char>& t, ViewSink& sink) {
    static const float kBlue[3] = {0.0f, 0.0f, 1.0f};
    sink.color(kBlue);
    int w, h, d;
    dims(&t, w, h, d);
    visitCubes(
        w, h, d, sink, [&](int x, int y, int z) { return onSkeleton(t, x, y, z); }, [](int, int, int) {});
}

// The volume whose values a skeleton view shows; null when it is missing or
// not on the grid of the marks.
const Volume<float>* skeletonValues(View view, const SceneVolumes& vols) {
    const Volume<float>* v = view == View::SkeletonImportance ? vols.imp : vols.dist;
    if (vols.thin_img == nullptr || v == nullptr || v->getDepth() == 0 || vols.thin_img->getDepth() == 0) return nullptr;
    const Volume<unsigned char>& t = *vols.thin_img;
    if (v->getDepth() != t.getDepth() || v->getWidth() != t.getWidth() || v->getHeight() != t.getHeight())
        return nullptr;
    return v;
}

// The range of the voxels of vol that drawn(x, y, z) selects; with `fit`
// the ramp runs from the least value to the 95th percentile, else it is the
// fixed ramp (0, scale).
template <class Drawn>
ViewRange rangeOf(const Volume<float>& vol, Drawn drawn, bool fit, float scale) {
    int w, h, d;
    dims(&vol, w, h, d);
    ViewRange r;
    r.scale = scale;
    std::vector<float> values;  // for the percentile only
    forInner(w, h, d, [&](int x, int y, int z) {
        if (!drawn(x, y, z)) return;
        const float v = vol[z][y][x];
        r.lo = r.count == 0 ? v : std::min(r.lo, v);
        r.hi = r.count == 0 ? v : std::max(r.hi, v);
        ++r.count;
        if (fit) values.push_back(v);
    });
    if (!fit || values.empty()) return r;
    auto q = values.begin() + static_cast<std::ptrdiff_t>(0.95 * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), q, values.end());
    const float top = *q > r.lo ? *q : r.hi;
    r.offset = r.lo;
    r.scale = top > r.lo ? 1.0f / (top - r.lo) : 1.0f;
    return r;
}

// The skeleton's voxels coloured by their value on the fitted ramp.
void visitSkeletonValues(View view, const SceneVolumes& vols, ViewSink& sink) {
    const Volume<float>* values = skeletonValues(view, vols);
    if (values == nullptr) return;
    const Volume<unsigned char>& t = *vols.thin_img;
    const Volume<float>& v = *values;
    ViewRange r;
    viewRange(view, vols, 0.0f, r);
    int w, h, d;
    dims(&t, w, h, d);
    visitCubes(
        w, h, d, sink, [&](int x, int y, int z) { return onSkeleton(t, x, y, z); },
        [&](int x, int y, int z) {
            float rgb[3];
            float2rgb((v[z][y][x] - r.offset) * r.scale, rgb);
            sink.color(rgb);
        });
}

// Cubes where v >= limit, coloured float2rgb(scale * v).
void visitRamp(const Volume<float>& vol, float limit, float scale, ViewSink& sink) {
    int w, h, d;
    dims(&vol, w, h, d);
    visitCubes(
        w, h, d, sink, [&](int x, int y, int z) { return vol[z][y][x] >= limit; },
        [&](int x, int y, int z) {
            float rgb[3];
            float2rgb(scale * vol[z][y][x], rgb);
            sink.color(rgb);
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

// The faces of a unit cube, in the order of the face-mask bits, with their
// normals; corners counter-clockwise seen from outside.
const GLfloat kNormals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
const GLfloat kFaces[6][4][3] = {
    {{.5f, -.5f, -.5f}, {.5f, .5f, -.5f}, {.5f, .5f, .5f}, {.5f, -.5f, .5f}},
    {{-.5f, -.5f, -.5f}, {-.5f, -.5f, .5f}, {-.5f, .5f, .5f}, {-.5f, .5f, -.5f}},
    {{-.5f, .5f, -.5f}, {-.5f, .5f, .5f}, {.5f, .5f, .5f}, {.5f, .5f, -.5f}},
    {{-.5f, -.5f, -.5f}, {.5f, -.5f, -.5f}, {.5f, -.5f, .5f}, {-.5f, -.5f, .5f}},
    {{-.5f, -.5f, .5f}, {.5f, -.5f, .5f}, {.5f, .5f, .5f}, {-.5f, .5f, .5f}},
    {{-.5f, -.5f, -.5f}, {-.5f, .5f, -.5f}, {.5f, .5f, -.5f}, {.5f, -.5f, -.5f}}};

// The unit cube centred at (x, y, z). The vertices are placed at the voxel
// directly instead of through a translation of the modelview matrix: the same
// cube, but consecutive cubes reach OpenGL as one batch, not one draw each.
void solidUnitCube(GLfloat x, GLfloat y, GLfloat z, unsigned faces) {
    glBegin(GL_QUADS);
    for (int f = 0; f < 6; ++f) {
        if (!(faces & (1u << f))) continue;
        glNormal3fv(kNormals[f]);
        for (int v = 0; v < 4; ++v)
            glVertex3f(x + kFaces[f][v][0], y + kFaces[f][v][1], z + kFaces[f][v][2]);
    }
    glEnd();
}

// Emits what a view draws as GL calls.
class GLSink : public ViewSink {
public:
    explicit GLSink(GLUquadric* quad) : quad_(quad) {}

    void color(const float rgb[3]) override { glColor3fv(rgb); }

    void cube(int x, int y, int z, unsigned faces) override {
        solidUnitCube(static_cast<GLfloat>(x), static_cast<GLfloat>(y), static_cast<GLfloat>(z),
                      faces);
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

// Collects the cubes of a view as interleaved vertex data: position, normal,
// colour, as the immediate-mode drawing would send them, with the faces of
// one direction, plane and colour that touch edge to edge merged into
// rectangles: runs along the plane's first axis, then runs of the same
// extent stacked along its second. One normal and one colour light a
// rectangle as they light each of its faces, so the picture stays the same
// while the vertices to light and the triangles to set up drop to a
// fraction (a 256^3 medial surface: about a third).
// llvmpipe spends a frame on setting up triangles (about 50 ns each, on the
// calling thread), not on lighting vertices: indexed triangles sharing
// corners, normals as a state per direction, byte colours and flat shading
// were measured and gained nothing; colours from a 3D texture (merging all
// colours) took the importance view from 53 to 47 ms but moved colour
// edges by the rasteriser's sub-pixel snapping, on 0.11 % of the pixels.
class BatchSink : public ViewSink {
public:
    /// Cubes of the given edge, their centres' bounds kept in box, the
    /// starts of the blocks' directions' planes in planes, the blocks in
    /// blocks.
    BatchSink(std::vector<GLfloat>& out, GLfloat edge, GLfloat box[6], std::vector<SceneCache::PlaneStart>& planes,
              std::vector<SceneCache::Block>& blocks, std::vector<SceneCache::Group>& groups)
        : out_(out), edge_(edge), box_(box), planes_(planes), blocks_(blocks), groups_(groups) {}

    void color(const float rgb[3]) override {
        for (int i = 0; i < 3; ++i) rgb_[i] = rgb[i];
    }

    void cube(int x, int y, int z, unsigned faces) override {
        const int p[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) {
            box_[k] = cubes_ == 0 ? static_cast<GLfloat>(p[k]) : std::min(box_[k], static_cast<GLfloat>(p[k]));
            box_[3 + k] = cubes_ == 0 ? static_cast<GLfloat>(p[k]) : std::max(box_[3 + k], static_cast<GLfloat>(p[k]));
        }
        ++cubes_;
        for (int f = 0; f < 6; ++f) {
            if (!(faces & (1u << f))) continue;
            const int axis = f / 2;  // the face's normal axis
            faces_[f].push_back(Face{p[axis], p[(axis + 1) % 3], p[(axis + 2) % 3], {rgb_[0], rgb_[1], rgb_[2]}});
        }
    }

    // Views with arrows or messages are not batched.
    void arrow(const Arrow&) override {}
    void velocityMissing() override {}

    /// Writes the merged rectangles to the output, block by block.
    void finish() {
        for (int f = 0; f < 6; ++f) {
            std::vector<Face>& list = faces_[f];
            // By plane, then the second axis, then the first.
            std::sort(list.begin(), list.end(), [](const Face& a, const Face& b) {
                return a.plane != b.plane ? a.plane < b.plane : a.v != b.v ? a.v < b.v : a.u < b.u;
            });
            mergePlanes(f, list);
            std::vector<Face>().swap(list);
        }
        writeBlocks();
    }

private:
    struct Face {
        int plane, u, v;  // the normal axis's coordinate, the next two axes' (cyclic)
        GLfloat rgb[3];
        bool sameColour(const Face& o) const { return rgb[0] == o.rgb[0] && rgb[1] == o.rgb[1] && rgb[2] == o.rgb[2]; }
    };
    // Faces u0..u1 of rows v0..v1 of one plane.
    struct Rect {
        int plane, u0, u1, v0, v1;
        GLfloat rgb[3];
    };

    // Runs along u in each row, each run stacked on the run of the row
    // before that has the same extent and colour.
    void mergePlanes(int f, const std::vector<Face>& list) {
        std::vector<Rect> open, next;  // the rectangles reaching the row before, by u0
        std::size_t i = 0;
        int plane = 0, row = 0;
        while (i < list.size()) {
            const Face& first = list[i];
            if (first.plane != plane || first.v != row + 1) {
                for (const Rect& r : open) emit(f, r);
                open.clear();
            }
            plane = first.plane;
            row = first.v;
            next.clear();
            std::size_t k = 0;  // walks `open` by u0
            while (i < list.size() && list[i].plane == plane && list[i].v == row) {
                std::size_t j = i + 1;
                while (j < list.size() && list[j].plane == plane && list[j].v == row && list[j].u == list[j - 1].u + 1 &&
                       list[j].sameColour(list[i]))
                    ++j;
                Rect r{plane, list[i].u, list[j - 1].u, row, row, {list[i].rgb[0], list[i].rgb[1], list[i].rgb[2]}};
                while (k < open.size() && open[k].u0 < r.u0) emit(f, open[k++]);
                if (k < open.size() && open[k].u0 == r.u0 && open[k].u1 == r.u1 && open[k].rgb[0] == r.rgb[0] &&
                    open[k].rgb[1] == r.rgb[1] && open[k].rgb[2] == r.rgb[2]) {
                    r.v0 = open[k++].v0;
                }
                next.push_back(r);
                i = j;
            }
            while (k < open.size()) emit(f, open[k++]);
            open.swap(next);
        }
        for (const Rect& r : open) emit(f, r);
    }

    // Rectangles come by direction, then plane.
    void emit(int f, const Rect& r) { rects_.push_back({f, r}); }

    struct Placed {
        int direction;
        Rect rect;
    };
    // The key of a rectangle: its direction, then the group (z, y, x) and
    // the block in it (3 bits) of its first face's voxel; the key shifted
    // right by 3 is the group's. Enlarged cubes overlap their neighbours in
    // a plane, where the colour drawn last shows, so their quads keep the
    // order of their planes: one block a direction.
    std::uint64_t blockKey(const Placed& p) const {
        const std::uint64_t direction = static_cast<std::uint64_t>(p.direction) << 60;
        if (edge_ != 1.0f) return direction;
        const int axis = p.direction / 2;
        int b[3];
        b[axis] = p.rect.plane / SceneCache::kBlock;
        b[(axis + 1) % 3] = p.rect.u0 / SceneCache::kBlock;
        b[(axis + 2) % 3] = p.rect.v0 / SceneCache::kBlock;
        const int g = SceneCache::kGroup;
        const std::uint64_t inGroup = static_cast<std::uint64_t>(b[2] % g * 4 + b[1] % g * 2 + b[0] % g);
        return direction | static_cast<std::uint64_t>(b[2] / g) << 43 | static_cast<std::uint64_t>(b[1] / g) << 26 |
               static_cast<std::uint64_t>(b[0] / g) << 9 | inGroup;
    }

    // The rectangles by direction, then block, then plane as they came; a
    // block's bounds are its quads' corners. One direction's blocks seen
    // together are mostly neighbours in the buffer and go to the GL as one
    // range.
    void writeBlocks() {
        std::vector<std::pair<std::uint64_t, std::size_t>> order(rects_.size());
        for (std::size_t i = 0; i < rects_.size(); ++i) order[i] = {blockKey(rects_[i]), i};
        std::sort(order.begin(), order.end());  // ties by index: as they came
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (i == 0 || order[i].first != order[i - 1].first) {
                if (!blocks_.empty()) blocks_.back().planesEnd = planes_.size();
                if (i == 0 || order[i].first >> 3 != order[i - 1].first >> 3)
                    groups_.push_back(SceneCache::Group{{0, 0, 0}, {0, 0, 0}, blocks_.size(), blocks_.size()});
                blocks_.push_back(SceneCache::Block{{0, 0, 0}, {0, 0, 0}, planes_.size(), planes_.size()});
                groups_.back().blocksEnd = blocks_.size();
            }
            const Placed& p = rects_[order[i].second];
            writeQuad(p.direction, p.rect);
        }
        if (!blocks_.empty()) blocks_.back().planesEnd = planes_.size();
        for (SceneCache::Group& g : groups_)
            for (std::size_t b = g.blocksBegin; b < g.blocksEnd; ++b)
                for (int k = 0; k < 3; ++k) {
                    g.lo[k] = b == g.blocksBegin ? blocks_[b].lo[k] : std::min(g.lo[k], blocks_[b].lo[k]);
                    g.hi[k] = b == g.blocksBegin ? blocks_[b].hi[k] : std::max(g.hi[k], blocks_[b].hi[k]);
                }
        std::vector<Placed>().swap(rects_);
    }

    // The rectangle as one quad, its corners in the order of the cube's face.
    void writeQuad(int f, const Rect& r) {
        SceneCache::Block& block = blocks_.back();
        const bool firstInBlock = planes_.size() == block.planesBegin;
        if (firstInBlock || planes_.back().direction != f || planes_.back().plane != r.plane)
            planes_.push_back({f, r.plane, static_cast<GLint>(out_.size() / 9)});
        const int axis = f / 2, ua = (axis + 1) % 3, va = (axis + 2) % 3;
        for (int c = 0; c < 4; ++c) {
            const GLfloat* corner = kFaces[f][c];
            GLfloat pos[3];
            pos[axis] = static_cast<GLfloat>(r.plane) + edge_ * corner[axis];
            pos[ua] = corner[ua] > 0.0f ? static_cast<GLfloat>(r.u1) + edge_ * corner[ua]
                                        : static_cast<GLfloat>(r.u0) + edge_ * corner[ua];
            pos[va] = corner[va] > 0.0f ? static_cast<GLfloat>(r.v1) + edge_ * corner[va]
                                        : static_cast<GLfloat>(r.v0) + edge_ * corner[va];
            const GLfloat vertex[9] = {pos[0],         pos[1],         pos[2],   kNormals[f][0], kNormals[f][1],
                                       kNormals[f][2], r.rgb[0],       r.rgb[1], r.rgb[2]};
            out_.insert(out_.end(), vertex, vertex + 9);
            for (int k = 0; k < 3; ++k) {
                const bool first = firstInBlock && c == 0;
                block.lo[k] = first ? pos[k] : std::min(block.lo[k], pos[k]);
                block.hi[k] = first ? pos[k] : std::max(block.hi[k], pos[k]);
            }
        }
    }

    std::vector<GLfloat>& out_;
    GLfloat edge_;
    GLfloat* box_;
    std::vector<SceneCache::PlaneStart>& planes_;
    std::vector<SceneCache::Block>& blocks_;
    std::vector<SceneCache::Group>& groups_;
    std::vector<Placed> rects_;
    long long cubes_ = 0;
    GLfloat rgb_[3] = {0, 0, 0};
    std::vector<Face> faces_[6];
};

constexpr int kBatchFloats = 9;  // floats per vertex of a batch

}  // namespace

void visitView(View view, const SceneVolumes& vols, float imp_thr, ViewSink& sink) {
    switch (view) {
        case View::Skeleton:
            if (vols.thin_img) visitSkeleton(*vols.thin_img, sink);
            break;
        case View::Importance:
            if (vols.imp) visitRamp(*vols.imp, imp_thr, 100.0f, sink);
            break;
        case View::Density:
            if (vols.dens0 && vols.dens1) visitRamp(vols.currentDensity(), 1.0f, 0.05f, sink);
            break;
        case View::Velocity: visitVelocity(vols, imp_thr, sink); break;
        case View::SkeletonImportance:
        case View::SkeletonRadius: visitSkeletonValues(view, vols, sink); break;
        case View::Graph:
        case View::None: break;
    }
}

bool viewRange(View view, const SceneVolumes& vols, float imp_thr, ViewRange& out) {
    switch (view) {
        case View::Importance:
            if (vols.imp == nullptr) return false;
            out = rangeOf(
                *vols.imp, [&](int x, int y, int z) { return (*vols.imp)[z][y][x] >= imp_thr; }, false, 100.0f);
            return true;
        case View::Density: {
            if (vols.dens0 == nullptr || vols.dens1 == nullptr) return false;
            const Volume<float>& dens = vols.currentDensity();
            out = rangeOf(dens, [&](int x, int y, int z) { return dens[z][y][x] >= 1.0f; }, false, 0.05f);
            return true;
        }
        case View::SkeletonImportance:
        case View::SkeletonRadius: {
            const Volume<float>* values = skeletonValues(view, vols);
            out = ViewRange{};
            if (values == nullptr) return true;
            const Volume<unsigned char>& t = *vols.thin_img;
            out = rangeOf(*values, [&](int x, int y, int z) { return onSkeleton(t, x, y, z); }, true, 1.0f);
            return true;
        }
        default: return false;
    }
}

void SceneCache::release() {
    if (buffer_ != 0) glDeleteBuffers(1, &buffer_);
    buffer_ = 0;
    count_ = 0;
    valid_ = false;
}

bool SceneCache::matches(const Key& k) const {
    const SceneVolumes& a = key_.vols;
    const SceneVolumes& b = k.vols;
    return valid_ && key_.view == k.view && key_.imp_thr == k.imp_thr && key_.edge == k.edge &&
           a.thin_img == b.thin_img && a.imp == b.imp && a.dens0 == b.dens0 &&
           a.dens1 == b.dens1 && a.vx == b.vx && a.vy == b.vy && a.vz == b.vz && a.dist == b.dist &&
           a.iter == b.iter && a.dens_norm == b.dens_norm;
}

void SceneCache::rebuild(const Key& key) {
    std::vector<GLfloat> data;
    planes_.clear();
    blocks_.clear();
    groups_.clear();
    BatchSink sink(data, key.edge, box_, planes_, blocks_, groups_);
    visitView(key.view, key.vols, key.imp_thr, sink);
    sink.finish();
    if (buffer_ == 0) glGenBuffers(1, &buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(GLfloat)),
                 data.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    count_ = static_cast<GLsizei>(data.size() / kBatchFloats);
    seen_.assign(blocks_.size(), 1);
    key_ = key;
    valid_ = true;
}

namespace {

// The eye in the coordinates of the current modelview matrix when that is a
// rotation, a uniform scale and a translation (as the camera makes it);
// false for any other matrix.
bool eyeInModel(float eye[3]) {
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    // Columns 0..2: s times an orthonormal frame.
    const double s2 = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
    if (!(s2 > 0.0) || m[3] != 0.0 || m[7] != 0.0 || m[11] != 0.0 || m[15] != 1.0) return false;
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            const double dot = m[4 * a] * m[4 * b] + m[4 * a + 1] * m[4 * b + 1] + m[4 * a + 2] * m[4 * b + 2];
            if (std::fabs(dot - (a == b ? s2 : 0.0)) > 1e-6 * s2) return false;
        }
    // M p + t = 0 for the eye: p = -R^T t / s^2.
    for (int a = 0; a < 3; ++a)
        eye[a] = static_cast<float>(-(m[4 * a] * m[12] + m[4 * a + 1] * m[13] + m[4 * a + 2] * m[14]) / s2);
    return true;
}

}  // namespace

void SceneCache::addSeenPlanes(std::size_t begin, std::size_t end, GLint stop, const float eye[3]) {
    // A face is seen only from the side of its plane that it faces: the
    // planes of one direction that the eye is behind are left out before
    // their vertices are lit, about half of the buffer. What the margin
    // lets through (planes about edge-on) the culling drops.
    std::size_t i = begin;
    while (i < end) {
        const int f = planes_[i].direction, axis = f / 2;
        std::size_t j = i;
        GLint first = -1, last = -1;
        for (; j < end && planes_[j].direction == f; ++j) {
            const float half = key_.edge / 2, p = static_cast<float>(planes_[j].plane);
            const bool seen = f % 2 == 0 ? eye[axis] > p + half - 1e-3f : eye[axis] < p - half + 1e-3f;
            if (!seen) continue;
            if (first < 0) first = planes_[j].first;
            last = j + 1 < end ? planes_[j + 1].first : stop;
        }
        if (first >= 0 && !firsts_.empty() && firsts_.back() + counts_.back() == first) {
            counts_.back() += last - first;
        } else if (first >= 0) {
            firsts_.push_back(first);
            counts_.push_back(last - first);
        }
        i = j;
    }
}

void SceneCache::drawRanges() {
    if (!firsts_.empty())
        glMultiDrawArrays(GL_QUADS, firsts_.data(), counts_.data(), static_cast<GLsizei>(firsts_.size()));
    firsts_.clear();
    counts_.clear();
}

// Occlusion by the blocks seen in the frame before: they are drawn first,
// then the depth they leave tells which of the others can show at all (the
// test is conservative, so the picture is the same), and those are drawn
// too. Which blocks the first ones' depth hides is what the next frame
// starts from. Measured on the 256^3 bunny at 800 x 800 (llvmpipe): the
// quads set up a frame drop from 469 k to 215 k (skeleton view) and from
// 729 k to 323 k (importance view), the frame from 77-86 to 34-37 ms and
// from 107-126 to 48-50 ms; reading the depth and testing the blocks take
// 2 to 3 ms.
// Blocks of 8 voxels tested one by one against 8-pixel depth tiles: 16
// leave 292 k quads of the skeleton view, 4 leave 166 k but cost more in
// tests (16 ms a frame) than they save, and blocks half as deep along the
// faces' normal leave 198 k and gain nothing. Blocks of 4 in groups of 2^3,
// tested against single-pixel tiles (depth_tiles.h) only where the group
// shows and faces the eye: 143 k quads of the skeleton view and 215 k of
// the importance view, the frame from 36 to 33-35 ms and from 50-55 to
// 41-43 ms, the tests 6-7 ms. Turning 2 degrees a frame gains nothing
// (53-55 ms): the blocks that come into view each frame are drawn after
// the depth is read, some 3000 short ranges of 35 k quads. Neither fewer
// ranges nor a larger first pass helps there: ranges merged over hidden
// blocks up to 4, 16, 64 quads apart draw those quads too and turn 1 to 3 ms
// slower; drawing first all blocks of a group one of which showed takes the
// still importance view from 47 to 55 ms and the turning one nowhere. Of
// the test's 7 ms, projecting the corners by their edges and scanning tile
// rows without branches gain nothing measurable.
void SceneCache::draw(const float* eye) {
    if (count_ == 0) return;
    const GLsizei stride = kBatchFloats * sizeof(GLfloat);
    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, reinterpret_cast<const void*>(0));
    glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void*>(3 * sizeof(GLfloat)));
    glColorPointer(3, GL_FLOAT, stride, reinterpret_cast<const void*>(6 * sizeof(GLfloat)));
    if (eye) {
        auto stopOf = [&](std::size_t b) { return b + 1 < blocks_.size() ? planes_[blocks_[b + 1].planesBegin].first : count_; };
        for (std::size_t b = 0; b < blocks_.size(); ++b)
            if (seen_[b]) addSeenPlanes(blocks_[b].planesBegin, blocks_[b].planesEnd, stopOf(b), eye);
        drawRanges();
        const DepthTiles depth = DepthTiles::ofCurrentContext();
        // A margin far above the depth buffer's resolution.
        const float margin = 0.25f;
        auto hidden = [&](const GLfloat* blo, const GLfloat* bhi) {
            const float lo[3] = {blo[0] - margin, blo[1] - margin, blo[2] - margin};
            const float hi[3] = {bhi[0] + margin, bhi[1] + margin, bhi[2] + margin};
            return depth.hides(lo, hi);
        };
        for (const Group& g : groups_) {
            // A group whose planes all face away draws nothing and is not
            // tested: it stays among the blocks drawn first, so that the
            // views drawn as one block a direction (enlarged cubes, whose
            // overlaps show the colour drawn last) keep their order when
            // the eye comes round. One the depth hides hides its blocks.
            const int f = planes_[blocks_[g.blocksBegin].planesBegin].direction, axis = f / 2;
            const bool faces = f % 2 == 0 ? eye[axis] > g.lo[axis] - 1e-3f : eye[axis] < g.hi[axis] + 1e-3f;
            const bool groupShows = !faces || !hidden(g.lo, g.hi);
            for (std::size_t b = g.blocksBegin; b < g.blocksEnd; ++b) {
                const Block& block = blocks_[b];
                const bool shows = groupShows && (!faces || g.blocksEnd - g.blocksBegin == 1 || !hidden(block.lo, block.hi));
                if (shows && !seen_[b]) addSeenPlanes(block.planesBegin, block.planesEnd, stopOf(b), eye);
                seen_[b] = shows;
            }
        }
        drawRanges();
    } else {
        glDrawArrays(GL_QUADS, 0, count_);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

std::vector<float> boundaryPoints(const SceneVolumes& vols) {
    int w, h, d;
    dims(vols.thin_img, w, h, d);
    std::vector<float> points;
    const bool measured =
        d > 0 && vols.dist && vols.dist->getDepth() == d && vols.dist->getWidth() == w && vols.dist->getHeight() == h;
    auto inside = [&](int x, int y, int z) { return (*vols.dist)[z][y][x] > 0.0f; };
    // Object voxels never lie on the outermost layer (the readers' border).
    for (int z = 1; measured && z < d - 1; ++z)
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                if (inside(x, y, z) && (!inside(x - 1, y, z) || !inside(x + 1, y, z) || !inside(x, y - 1, z) ||
                                        !inside(x, y + 1, z) || !inside(x, y, z - 1) || !inside(x, y, z + 1)))
                    points.insert(points.end(), {float(x), float(y), float(z)});
    if (points.empty())
        for (int c = 0; c < 8; ++c)
            points.insert(points.end(), {(c & 1) ? float(w - 1) : 0.0f, (c & 2) ? float(h - 1) : 0.0f,
                                         (c & 4) ? float(d - 1) : 0.0f});
    return points;
}

// A shift across the view and a move along it, refined a few times because
// under the perspective both change the outline.
void fitCamera(const std::vector<float>& points, const SceneVolumes& vols, double aspect) {
    // The frame centres the volume so (renderScene).
    const int d = vols.thin_img ? vols.thin_img->getDepth() : 0;
    const int w = d > 0 ? vols.thin_img->getWidth() : 0, h = d > 0 ? vols.thin_img->getHeight() : 0;
    const double centring[3] = {double(-(w / 2)), double(-(h / 2)), -1.7 * d};
    GLdouble m[16];
    glGetDoublev(GL_MODELVIEW_MATRIX, m);
    const std::size_t n = points.size() / 3;
    std::vector<double> eye(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const double p[3] = {points[3 * i] + centring[0], points[3 * i + 1] + centring[1],
                             points[3 * i + 2] + centring[2]};
        for (int k = 0; k < 3; ++k) eye[3 * i + k] = m[k] * p[0] + m[4 + k] * p[1] + m[8 + k] * p[2] + m[12 + k];
    }
    const double f = 1.0 / std::tan(30.0 * M_PI / 180.0);  // the 60 degree field of view
    double shift[3] = {0, 0, 0};
    for (int round = 0; round < 8; ++round) {
        // The outline's extremes, and the depths of the points on it: they
        // say how far a change of the outline moves the camera.
        double lo[2] = {0, 0}, hi[2] = {0, 0}, at[4] = {0, 0, 0, 0}, nearest = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double depth = -(eye[3 * i + 2] + shift[2]);
            const double ndc[2] = {f / aspect * (eye[3 * i] + shift[0]) / depth, f * (eye[3 * i + 1] + shift[1]) / depth};
            for (int k = 0; k < 2; ++k) {
                if (i == 0 || ndc[k] < lo[k]) lo[k] = ndc[k], at[2 * k] = depth;
                if (i == 0 || ndc[k] > hi[k]) hi[k] = ndc[k], at[2 * k + 1] = depth;
            }
            nearest = i == 0 ? depth : std::min(nearest, depth);
        }
        const bool wide = hi[0] - lo[0] >= hi[1] - lo[1];
        const double depth = wide ? (at[0] + at[1]) / 2 : (at[2] + at[3]) / 2;
        shift[0] -= (lo[0] + hi[0]) / 2 * (at[0] + at[1]) / 2 * aspect / f;
        shift[1] -= (lo[1] + hi[1]) / 2 * (at[2] + at[3]) / 2 / f;
        const double grow = std::max(hi[0] - lo[0], hi[1] - lo[1]) / (2.0 * kFitShare);
        // Nearer by what the outline lacks, but not past the near limit.
        shift[2] += std::min(depth * (1.0 - grow), nearest - 1.5);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(shift[0], shift[1], shift[2]);
    glMultMatrixd(m);
}

int viewWidth(const FrameParams& frame) {
    int reserved = 0;
    for (const FrameLayer* layer : frame.layers)
        reserved = std::max(reserved, layer->reservedRight(frame.win_x, frame.win_y));
    // The layers never cover the view; in a frame narrower than them the
    // view keeps one column.
    return std::max(1, frame.win_x - reserved);
}

namespace {

// The nearest and farthest eye distance of the corners of the box (x0, y0,
// z0, x1, y1, z1) under the current modelview matrix.
void depthRange(const GLfloat box[6], float& nearest, float& farthest) {
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    for (int c = 0; c < 8; ++c) {
        const float p[3] = {box[(c & 1) ? 3 : 0], box[(c & 2) ? 4 : 1], box[(c & 4) ? 5 : 2]};
        const float depth = -(m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]);
        nearest = c == 0 ? depth : std::min(nearest, depth);
        farthest = c == 0 ? depth : std::max(farthest, depth);
    }
}

// The edge of the cubes (1 to 3 voxels) that draws them `pixels` wide at
// the middle depth of the box, in a view `height` pixels high.
float cubeEdge(const GLfloat box[6], float pixels, int height) {
    float nearest = 0.0f, farthest = 0.0f;
    depthRange(box, nearest, farthest);
    const float middle = std::max(1.0f, (nearest + farthest) / 2.0f);
    // 60 degrees of view over the height: a unit at depth D spans
    // height / (2 tan 30 D) pixels.
    const float perVoxel = static_cast<float>(height) / (1.1547005f * middle);
    return std::min(3.0f, std::max(1.0f, pixels / perVoxel));
}

// Linear fog from the nearest to beyond the farthest corner of the box:
// the farthest part keeps 40 % of its colour.
void enableDepthCue(const GLfloat box[6]) {
    float nearest = 0.0f, farthest = 0.0f;
    depthRange(box, nearest, farthest);
    static const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogfv(GL_FOG_COLOR, kWhite);
    glFogf(GL_FOG_START, nearest);
    glFogf(GL_FOG_END, nearest + (farthest - nearest) / 0.6f + 1e-3f);
    glEnable(GL_FOG);
}

}  // namespace

void renderScene(const SceneVolumes& vols, const FrameParams& frame, SceneCache* cache) {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();

    const int viewW = viewWidth(frame);
    glViewport(0, 0, viewW, frame.win_y);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // A window of height 0 (minimised) would give an infinite aspect.
    const int hgt = frame.win_y > 0 ? frame.win_y : 1;
    gluPerspective(60.0, static_cast<double>(viewW) / static_cast<double>(hgt), 1.0, frame.max_depth);

    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_MODELVIEW);

    int w, h, d;
    dims(vols.thin_img, w, h, d);
    glTranslated(-(w / 2), -(h / 2), -1.7 * d);

    const View view = frame.view != View::None ? frame.view : chooseView(frame.buttons);
    // The cube views are cached; the velocity view (arrows, and its message
    // on every frame) is drawn directly.
    const bool cached = cache != nullptr && view != View::Velocity && view != View::None;
    // The cubes of a view bound a closed surface, so faces turned away from
    // the eye are always hidden behind others; culling them saves the
    // software renderer half of its triangle set-up. Arrows are open and
    // keep both sides.
    const bool cubes = view != View::Velocity;
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    if (cubes && !culling) glEnable(GL_CULL_FACE);
    if (cached) {
        SceneCache::Key key{view, frame.imp_thr, vols, cache->valid_ ? cache->key_.edge : 1.0f};
        if (!cache->matches(key)) cache->rebuild(key);
        if (frame.minCubePixels > 0.0f && cache->count_ > 0) {
            // Built once at the size the last frame chose; again when the
            // camera makes the cubes another size.
            key.edge = cubeEdge(cache->box_, frame.minCubePixels, frame.win_y);
            if (std::fabs(key.edge - cache->key_.edge) > 0.05f * key.edge) cache->rebuild(key);
        } else if (key.edge != 1.0f) {
            key.edge = 1.0f;
            cache->rebuild(key);
        }
        GLfloat box[6];
        for (int k = 0; k < 3; ++k) {
            box[k] = cache->box_[k] - cache->key_.edge / 2;
            box[3 + k] = cache->box_[3 + k] + cache->key_.edge / 2;
        }
        if (frame.depthCue && cache->count_ > 0) enableDepthCue(box);
        float eye[3];
        cache->draw(eyeInModel(eye) ? eye : nullptr);
        glDisable(GL_FOG);
    } else {
        GLSink sink(frame.quad);
        visitView(view, vols, frame.imp_thr, sink);
    }
    if (cubes && !culling) glDisable(GL_CULL_FACE);
    for (FrameLayer* layer : frame.layers) layer->drawInModel();

    glPopMatrix();
    glViewport(0, 0, frame.win_x, frame.win_y);
    for (FrameLayer* layer : frame.layers) layer->drawOverlay(frame.win_x, frame.win_y);
}
