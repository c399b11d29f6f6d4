// The translucent surface. Buffer objects (OpenGL 1.5): a 256^3 model's mesh
// goes to the GL once instead of every frame.
#define GL_GLEXT_PROTOTYPES 1
#include "viewer/surface_view.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <vector>

namespace {
// Draws a borrowed triangle mesh as a translucent shell from two GL buffers. surfaceMeshOf wraps
// the extractor's arrays without copying, set() stores that view and marks the buffers stale, and
// the next drawInModel() uploads before drawing; later frames reuse the buffers. After release() a
// further draw uploads again, so the arrays must still exist then.
const GLfloat kSurfaceRGB[3] = {0.80f, 0.72f, 0.58f};
const GLfloat kHighlight[4] = {0.35f, 0.35f, 0.35f, 1.0f};
constexpr GLfloat kShininess = 40.0f;
constexpr int kFloatsPerVertex = 6;  // position, normal
}  // namespace

SurfaceMesh surfaceMeshOf(const CIsoSurface<unsigned char>& surf) {
    SurfaceMesh m;
    // An empty mesh has no first vertex to take the address of. The default result has zero
    // triangles, which makes drawInModel() return at once.
    if (!surf.m_valid || surf.m_triangleCount == 0) return m;
    m.positions = &surf.m_vertices[0][0];
    m.normals = &surf.m_normals[0][0];
    m.indices = surf.m_triangleIndices;
    m.vertices = surf.m_vertexCount;
    m.triangles = surf.m_triangleCount;
    return m;
}

void SurfaceView::set(const SurfaceMesh& mesh, float opacity) {
    mesh_ = mesh;
    opacity_ = opacity;
    uploaded_ = false;
}

void SurfaceView::upload() {
    std::vector<GLfloat> data(static_cast<std::size_t>(mesh_.vertices) * kFloatsPerVertex);
    // Interleaves the two arrays: vertex 2 reads positions[6..8] and normals[6..8] and fills
    // data[12..14] and data[15..17].
    for (std::size_t v = 0; v < mesh_.vertices; ++v)
        for (int k = 0; k < 3; ++k) {
            data[v * kFloatsPerVertex + k] = mesh_.positions[3 * v + k];
            data[v * kFloatsPerVertex + 3 + k] = mesh_.normals[3 * v + k];
        }
    // Existing buffer names are kept, so a new mesh replaces the old contents instead of adding
    // buffers.
    if (vertex_buffer_ == 0) glGenBuffers(1, &vertex_buffer_);
    if (index_buffer_ == 0) glGenBuffers(1, &index_buffer_);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(GLfloat)), data.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(3 * static_cast<std::size_t>(mesh_.triangles) * sizeof(std::uint32_t)),
                 mesh_.indices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    uploaded_ = true;
}

void SurfaceView::drawInModel() {
    if (mesh_.triangles == 0) return;
    if (!uploaded_) upload();
    // Saves what is changed below, including blending, depth mask, culling, winding, material and
    // current colour, so that later layers find the state as it was.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_LIGHTING_BIT |
                 GL_POLYGON_BIT | GL_CURRENT_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The depth test still hides the surface behind nearer voxels, but the surface leaves no depth
    // that would hide things drawn later.
    glDepthMask(GL_FALSE);
    // The side facing the eye only: one layer over the view on a convex part.
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // The mesh's triangles turn clockwise seen from outside; with GL's default winding, culling
    // would keep the far side instead.
    glFrontFace(GL_CW);
    glMaterialfv(GL_FRONT, GL_SPECULAR, kHighlight);
    glMaterialf(GL_FRONT, GL_SHININESS, kShininess);
    glColor4f(kSurfaceRGB[0], kSurfaceRGB[1], kSurfaceRGB[2], opacity_);

    const GLsizei stride = kFloatsPerVertex * sizeof(GLfloat);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer_);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    // With a buffer bound, the pointer arguments are byte offsets: positions start at 0 and
    // normals at 12, with 24 bytes per vertex.
    glVertexPointer(3, GL_FLOAT, stride, reinterpret_cast<const void*>(0));
    glNormalPointer(GL_FLOAT, stride, reinterpret_cast<const void*>(3 * sizeof(GLfloat)));
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(3 * mesh_.triangles), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(0));
    // Client array state is not covered by glPushAttrib, so it is switched off by hand, and the
    // buffers are unbound so that later pointers are not read as offsets.
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopAttrib();
}

void SurfaceView::release() {
    if (vertex_buffer_ != 0) glDeleteBuffers(1, &vertex_buffer_);
    if (index_buffer_ != 0) glDeleteBuffers(1, &index_buffer_);
    // Zeroed names make a second release() harmless and let upload() generate new buffers.
    vertex_buffer_ = index_buffer_ = 0;
    uploaded_ = false;
}
