// Zoom-pan-rotate camera for a GLUT window.
//
// Mouse drags are turned into changes of the OpenGL modelview matrix: the
// modelview matrix of the current context *is* the camera, every rotation,
// zoom and pan is multiplied into it. Left drag rotates about
// zprReferencePoint, middle drag (or left and right together) zooms about it,
// right drag pans. Every button press also runs a selection-mode pick under
// the pointer.
//
// All entry points expect the window's GL context to be current and the
// matrix mode to be GL_MODELVIEW, and leave it so.
#pragma once

#include <GL/gl.h>

/// Stores the reference point, reads the current modelview matrix and its
/// inverse. Call once, after the projection and an identity modelview matrix
/// are set up.
void zprInit(float x, float y, float z);
/// A button event: button 0 left, 1 middle, 2 right; state 0 press, 1 release.
void zprMouse(int button, int state, int x, int y);
/// Pointer motion with a button held.
void zprMotion(int x, int y);
/// Function that draws the scene with names for picking (null: none).
void zprSelectionFunc(void (*f)());
/// Function that receives the picked name, -1 when nothing was hit.
void zprPickFunc(void (*f)(GLint name));

/// Centre of rotation and zoom, in the object coordinates of the modelview matrix.
extern GLfloat zprReferencePoint[3];

// The arithmetic of the camera, without any GL state, so that it can be
// checked on its own. Matrices are 16 doubles in OpenGL column order.
namespace zpr {

/// Full inverse of a general 4 x 4 matrix by cofactors. Returns false and
/// leaves `out` untouched when the determinant is 0 or not a number.
bool invert4x4(const double m[16], double out[16]);

/// Scale factor of a zoom drag of dy pixels: e^(0.01 dy).
double zoomFactor(int dy);

/// Rotation of a left drag by (dx, dy) in a viewport `width` pixels wide:
/// the angle in degrees and the axis, the screen axis (dy, dx, 0) carried
/// into object space by the inverse modelview matrix `inv`.
double rotationAngle(int dx, int dy, int width);
void rotationAxis(int dx, int dy, const double inv[16], double axis[3]);

/// Object-space point under window pixel (x, y) (origin top left, as GLUT
/// reports it) at window depth 0.99, for a window `height` pixels high.
void pointAtDepth(int x, int y, int height, const double model[16], const double proj[16],
                  const GLint viewport[4], double p[3]);

/// The picking decision over a selection buffer of `hits` records: the
/// top-most name of the record with the strictly smallest minimum depth (the
/// first of equal records), or -1 for no hits, a negative count or an empty
/// name stack. When `report` is set, prints the hit report.
GLint chooseHit(GLint hits, const GLuint* buffer, bool report);

}  // namespace zpr
