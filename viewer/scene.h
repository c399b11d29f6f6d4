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

/// The four views, chosen by the first set toggle of 't', 'i', 'd', 'v'.
enum class View { None, Skeleton, Importance, Density, Velocity };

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
};

/// The per-frame settings of the window.
struct FrameParams {
    int win_x = 800;
    int win_y = 800;
    float max_depth = 0.0f;
    const int* buttons = nullptr;  // 256 toggles indexed by key code
    float imp_thr = 1e-5f;
    GLUquadric* quad = nullptr;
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

/// Walks the voxels 1..w-2, 1..h-2, 1..d-2 of the view's volume (z outermost,
/// x innermost) and reports what is drawn there.
void visitView(View view, const SceneVolumes& vols, float imp_thr, ViewSink& sink);

/// The fixed drawing state of the window, set once in a new GL context:
/// smooth shading, GL_LIGHT0 with colour material (the current colour is the
/// material colour), normalised normals, depth test with GL_LEQUAL.
void setFixedDrawingState();

/// The geometry of the last cube view drawn (skeleton, importance, density),
/// kept in a vertex buffer of one GL context. It is reused while the view,
/// the threshold and the volumes (by address, `iter` and `dens_norm`) stay
/// the same; call invalidate() when voxel values change.
class SceneCache {
public:
    SceneCache() = default;
    SceneCache(const SceneCache&) = delete;
    SceneCache& operator=(const SceneCache&) = delete;
    /// Forgets the list; the next frame compiles a new one.
    void invalidate() { valid_ = false; }
    /// Deletes the list (its context must be current).
    void release();

private:
    friend void renderScene(const SceneVolumes&, const FrameParams&, SceneCache*);
    struct Key {
        View view;
        float imp_thr;
        SceneVolumes vols;
    };
    bool matches(const Key& k) const;
    void rebuild(const Key& k);
    void draw() const;
    GLuint buffer_ = 0;
    GLsizei count_ = 0;
    bool valid_ = false;
    Key key_{};
};

/// Draws one frame into the current GL context: viewport and projection,
/// white clear, the centring translation, the chosen view. Leaves the
/// modelview matrix as it found it and does not swap buffers. The frame's
/// layers follow the view. With a cache
/// the view's geometry is drawn from its vertex buffer while it is unchanged.
void renderScene(const SceneVolumes& vols, const FrameParams& frame, SceneCache* cache = nullptr);
