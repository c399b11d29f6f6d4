// The object's surface drawn around the view: the marching-cubes mesh of the
// input at the object level, translucent and lit, from buffer objects that
// are filled once per GL context.
#pragma once

#include <cstdint>

#include "isosurface/CIsoSurface.h"
#include "viewer/scene.h"

/// A triangle mesh as the extractor leaves it: positions and unit normals per
/// vertex (3 floats each, in voxel units, so that voxel (x, y, z) of the
/// loaded volume lies at (x, y, z)), three vertex indices per triangle. The
/// normals point out of the object, towards the samples below the level; the
/// triangles turn clockwise seen from outside.
struct SurfaceMesh {
    const float* positions = nullptr;
    const float* normals = nullptr;
    const std::uint32_t* indices = nullptr;
    std::uint32_t vertices = 0, triangles = 0;
};

/// The mesh of a generated surface; empty when it is not valid. The arrays
/// stay the extractor's: it must keep its surface while the mesh is used.
SurfaceMesh surfaceMeshOf(const CIsoSurface<unsigned char>& surf);

/// Default opacity of the surface: the skeleton inside stays the brightest
/// thing in the picture.
constexpr float kSurfaceOpacity = 0.3f;

/// Draws a mesh after the view: front faces only, blended over what is drawn
/// (alpha = opacity) without writing depth, so the view inside shows through
/// and hides the surface behind it. Material: the current colour (warm grey)
/// as ambient and diffuse colour, with a small white highlight.
class SurfaceView : public FrameLayer {
public:
    SurfaceView() = default;
    SurfaceView(const SurfaceView&) = delete;
    SurfaceView& operator=(const SurfaceView&) = delete;

    /// The mesh to draw (its arrays must outlive the next upload) and the
    /// opacity in (0, 1].
    void set(const SurfaceMesh& mesh, float opacity);
    /// Fills the buffers in the current context on the first frame, then
    /// draws from them.
    void drawInModel() override;
    /// Deletes the buffers (their context must be current).
    void release() override;

private:
    void upload();
    SurfaceMesh mesh_;
    float opacity_ = kSurfaceOpacity;
    unsigned vertex_buffer_ = 0, index_buffer_ = 0;
    bool uploaded_ = false;
};
