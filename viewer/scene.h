// Drawing of the skeletonizer's volumes as unit cubes and arrows.
//
// The drawing does not depend on GLUT: renderScene() draws one frame into
// whatever GL context is current, so another context can reuse it. The choice
// of the voxels and their colours (visitView) is free of GL as well.
#pragma once

#include <GL/gl.h>
#include <GL/glu.h>

#include <vector>

#include "volume/Volume.h"

class collapseSkel3d;

/// The four views of the window, chosen by the first set toggle of 't', 'i',
/// 'd', 'v', and two views of the pictures that show the run's skeleton (the
/// voxels the skeleton view draws): SkeletonImportance coloured by their
/// importance, SkeletonRadius by their distance to the boundary, each on a
/// ramp fitted to the values drawn (see viewRange). Graph draws no voxels:
/// the graph layer (graph_view.h) draws the skeleton's graph after it.
enum class View { None, Skeleton, Importance, Density, Velocity, SkeletonImportance, SkeletonRadius, Graph };

View chooseView(const int* buttons);

/// The volumes a frame is drawn from (the skeletonizer's state).
struct SceneVolumes {
    const Volume<unsigned char>* thin_img = nullptr;
    const Volume<float>* imp = nullptr;
    const Volume<float>* dens0 = nullptr;
    const Volume<float>* dens1 = nullptr;
    const Volume<float>* vx = nullptr;
    const Volume<float>* vy = nullptr;
    const Volume<float>* vz = nullptr;
    /// Distance to the boundary (the radius of SkeletonRadius); may be null.
    const Volume<float>* dist = nullptr;
    int iter = 0;
    float dens_norm = 0.0f;

    /// dens[1] while iter is even, dens[0] while it is odd.
    const Volume<float>& currentDensity() const { return (iter % 2 == 0) ? *dens1 : *dens0; }
};

/// The skeletonizer's volumes as a frame draws them.
SceneVolumes sceneVolumesOf(const collapseSkel3d& skel);

/// Something drawn with a frame besides the view (the object's surface, a
/// legend), in the GL context of that frame.
class FrameLayer {
public:
    virtual ~FrameLayer() = default;
    /// In the view's coordinates (voxel (x, y, z) at (x, y, z)), after the view.
    virtual void drawInModel() {}
    /// In window pixels, (0, 0) the bottom-left corner, after everything else.
    virtual void drawOverlay(int width, int height) {
        (void)width;
        (void)height;
    }
    /// Frees what it keeps in the current context.
    virtual void release() {}
    /// Pixels at the right edge of a width x height frame that the view must
    /// leave free for this layer's overlay.
    virtual int reservedRight(int width, int height) const {
        (void)width;
        (void)height;
        return 0;
    }
};

/// The per-frame settings of the window.
struct FrameParams {
    int win_x = 800;
    int win_y = 800;
    float max_depth = 0.0f;
    const int* buttons = nullptr;  // 256 toggles indexed by key code
    float imp_thr = 1e-5f;
    GLUquadric* quad = nullptr;
    /// The view to draw; None: the one the toggles choose.
    View view = View::None;
    /// With a cache: fades the cubes towards the white background with their
    /// distance from the eye (linear fog over the depth of the cubes' box),
    /// so that the depth of a thin skeleton reads without a turn.
    bool depthCue = false;
    /// With a cache: the cubes are drawn at least this many pixels wide at
    /// the depth of the middle of the view (enlarged about their centres up
    /// to 3 voxels), so that a thin skeleton shows its shading; 0: unit cubes.
    float minCubePixels = 0.0f;
    /// Drawn after the view, in this order; none by default.
    std::vector<FrameLayer*> layers;
};

/// Blue-cyan-yellow-red ramp over [0, 1]: 0 gives (0, 0, 0.8), 1 gives (0.8, 0, 0).
void float2rgb(float value, float* rgb);

/// An arrow of the velocity view: the voxel, its colour and the 4 x 4 frame
/// (column order) whose columns are s, u, n and (0, 0, 0, 1), carrying the
/// local z axis onto the unit direction n.
struct Arrow {
    int x, y, z;
    float rgb[3];
    float n[3];
    GLfloat frame[16];
};

/// The frame of an arrow along the unit direction n; false when n lies along
/// +-y (the part of the y axis perpendicular to n is shorter than 1e-7).
bool arrowFrame(const float n[3], GLfloat frame[16]);

/// Faces of a unit cube, as bits of a face mask.
enum : unsigned {
    kFacePosX = 1u,
    kFaceNegX = 2u,
    kFacePosY = 4u,
    kFaceNegY = 8u,
    kFacePosZ = 16u,
    kFaceNegZ = 32u,
    kAllFaces = 63u
};

/// The visitor interface of visitView: what a view draws, in drawing order.
struct ViewSink {
    virtual ~ViewSink() = default;
    /// Colour for the cubes that follow.
    virtual void color(const float rgb[3]) = 0;
    /// The unit cube centred at (x, y, z). `faces` leaves out the faces shared
    /// with another cube of the view, which no view point outside the cubes
    /// can see.
    virtual void cube(int x, int y, int z, unsigned faces) = 0;
    virtual void arrow(const Arrow& a) = 0;
    /// The velocity view was asked for while there is no velocity field.
    virtual void velocityMissing() = 0;
};

/// The values a ramp view draws and how it colours them: the voxel of value v
/// gets float2rgb((v - offset) * scale). The window's views keep their fixed
/// ramps (importance: offset 0, scale 100; density: offset 0, scale 0.05);
/// the skeleton's views fit it to the values drawn, from the least (lo) to
/// the 95th percentile, so that a few high values do not leave the rest one
/// colour.
struct ViewRange {
    float lo = 0.0f, hi = 0.0f;  ///< least and greatest value drawn
    float offset = 0.0f, scale = 1.0f;
    long long count = 0;  ///< voxels drawn
    /// The value where the ramp reaches its top colour.
    float top() const { return offset + 1.0f / scale; }
};

/// The range of a ramp view (importance, density and the skeleton's views);
/// false for the others. With count 0 nothing is drawn and lo = hi = 0.
bool viewRange(View view, const SceneVolumes& vols, float imp_thr, ViewRange& out);

/// Walks the voxels 1..w-2, 1..h-2, 1..d-2 of the view's volume (z outermost,
/// x innermost) and reports what is drawn there.
void visitView(View view, const SceneVolumes& vols, float imp_thr, ViewSink& sink);

/// The fixed drawing state of the window, set once in a new GL context:
/// smooth shading, GL_LIGHT0 with colour material (the current colour is the
/// material colour), normalised normals, depth test with GL_LEQUAL.
void setFixedDrawingState();

/// The geometry of the last cube view drawn (every view but velocity),
/// kept in a vertex buffer of one GL context. It is reused while the view,
/// the threshold and the volumes (by address, `iter` and `dens_norm`) stay
/// the same; call invalidate() when voxel values change. A frame draws
/// first the blocks of the buffer that showed in the frame before, then of
/// the others those that the depth drawn so far does not hide.
class SceneCache {
public:
    SceneCache() = default;
    SceneCache(const SceneCache&) = delete;
    SceneCache& operator=(const SceneCache&) = delete;
    /// Forgets the list; the next frame compiles a new one.
    void invalidate() { valid_ = false; }
    /// Deletes the list (its context must be current).
    void release();
    /// Where the faces of one direction and plane start in the buffer: the
    /// buffer holds them by direction (+x, -x, +y, ...), then plane.
    struct PlaneStart {
        int direction, plane;
        GLint first;  // vertex
    };
    /// Voxels per side of the blocks the buffer is grouped in, so that
    /// blocks hidden behind others can be left out, and blocks per side of
    /// the groups a frame tests first (a group hidden or facing away spares
    /// the tests of its blocks).
    static constexpr int kBlock = 4;
    static constexpr int kGroup = 2;
    /// The quads of one direction in one block: their bounds, their planes
    /// in the buffer's list.
    struct Block {
        GLfloat lo[3], hi[3];
        std::size_t planesBegin, planesEnd;
    };
    /// Consecutive blocks of one direction in one group: their bounds, their
    /// range in the list of blocks.
    struct Group {
        GLfloat lo[3], hi[3];
        std::size_t blocksBegin, blocksEnd;
    };

private:
    friend void renderScene(const SceneVolumes&, const FrameParams&, SceneCache*);
    struct Key {
        View view;
        float imp_thr;
        SceneVolumes vols;
        float edge;  // of the cubes, in voxels
    };
    bool matches(const Key& k) const;
    void rebuild(const Key& k);
    void draw(const float* eye);
    // Adds the ranges of the planes begin..end (the last one ending at vertex
    // stop) that face the eye to the next draw.
    void addSeenPlanes(std::size_t begin, std::size_t end, GLint stop, const float eye[3]);
    void drawRanges();
    GLuint buffer_ = 0;
    std::vector<PlaneStart> planes_;  // by direction, then block, then plane
    std::vector<Block> blocks_;
    std::vector<Group> groups_;
    std::vector<char> seen_;  // per block: not hidden in the last frame
    std::vector<GLint> firsts_;
    std::vector<GLsizei> counts_;
    GLfloat box_[6] = {0, 0, 0, 0, 0, 0};  // the cubes' centres' bounds: x0, y0, z0, x1, y1, z1
    GLsizei count_ = 0;
    bool valid_ = false;
    Key key_{};
};

/// The centres of the model's boundary voxels (inside, at a positive
/// distance `vols.dist`, with a 6-neighbour outside), the points a picture
/// is fitted to; the corners of the volume when the distance is missing.
std::vector<float> boundaryPoints(const SceneVolumes& vols);

/// The share of the view that fitCamera fills.
constexpr float kFitShare = 0.9f;

/// Moves the camera (the current modelview matrix, which the frame's
/// centring of the volume follows) so that the outline of the points (x, y,
/// z triples in voxels) is centred in a view of the given aspect and fills
/// kFitShare of it along one side, the turn kept. The eye stays at least 1.5
/// from every point (the near plane is at 1).
void fitCamera(const std::vector<float>& points, const SceneVolumes& vols, double aspect);

/// The width of the frame's view: the window's, less what its layers
/// reserve at the right edge (at least 1).
int viewWidth(const FrameParams& frame);

/// Draws one frame into the current GL context: viewport and projection,
/// white clear, the centring translation, the chosen view. Leaves the
/// modelview matrix as it found it and does not swap buffers. The frame's
/// layers follow the view. With a cache
/// the view's geometry is drawn from its vertex buffer while it is unchanged.
void renderScene(const SceneVolumes& vols, const FrameParams& frame, SceneCache* cache = nullptr);
