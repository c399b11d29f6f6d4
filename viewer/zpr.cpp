// Zoom-pan-rotate camera: mouse drags multiplied into the modelview matrix.
#include "viewer/zpr.h"

#include <GL/freeglut.h>
#include <GL/glu.h>

#include <cmath>
#include <cstdio>

// Turns GLUT mouse events into changes of the current modelview matrix and keeps a copy of that
// matrix and its inverse for the next drag step. zprMouse records the pointer and the held
// buttons; zprMotion measures the travel since that record, multiplies in a zoom, rotation or pan,
// then reads the matrix back and inverts it. A press also runs a pick through the two registered
// callbacks. The functions in namespace zpr do the arithmetic on their arguments alone. zprInit
// has to run before the first rotation, since the stored inverse starts as zeros and would give a
// zero axis.
GLfloat zprReferencePoint[3] = {0.0f, 0.0f, 0.0f};

namespace {

GLdouble _matrix[16];
GLdouble _matrixInverse[16];
GLdouble _projection[16];

int _mouseX = 0;
int _mouseY = 0;
int _mouseLeft = 0;
int _mouseMiddle = 0;
int _mouseRight = 0;

double _dragPosX = 0.0;
double _dragPosY = 0.0;
double _dragPosZ = 0.0;

void (*selection)() = nullptr;
void (*pick)(GLint name) = nullptr;

// Counted in GLuint entries, not hits: a record with one name takes 4 entries, so 256 such records
// fit.
constexpr int kSelectBufferSize = 1024;

// The result is not looked at: for a singular matrix _matrixInverse keeps its previous value.
void invertMatrix() { zpr::invert4x4(_matrix, _matrixInverse); }

// Pointer (x, y) to the object-space point at window depth 0.99.
void pos(double* px, double* py, double* pz, int x, int y, const GLint* viewport) {
    glGetDoublev(GL_PROJECTION_MATRIX, _projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, _matrix);
    double p[3];
    zpr::pointAtDepth(x, y, glutGet(GLUT_WINDOW_HEIGHT), _matrix, _projection, viewport, p);
    *px = p[0];
    *py = p[1];
    *pz = p[2];
}

// Selection-mode pick of the region (x, y, width, height), y from the bottom.
void zprPick(GLdouble x, GLdouble y, GLdouble width, GLdouble height) {
    static GLuint buffer[kSelectBufferSize];
    // OpenGL wants the buffer set before selection mode is entered.
    glSelectBuffer(kSelectBufferSize, buffer);
    glRenderMode(GL_SELECT);
    glInitNames();

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    GLint viewport[4];
    GLdouble projection[16];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Read before glLoadIdentity, because the pick matrix has to stand to the left of the
    // projection in the product.
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glLoadIdentity();
    gluPickMatrix(x, y, width, height, viewport);
    glMultMatrixd(projection);
    // The selection callback draws with the camera's matrix, so modelview mode comes back before
    // it runs.
    glMatrixMode(GL_MODELVIEW);

    if (selection) selection();

    // Leaving selection mode yields the hit count, or -1 if the buffer overflowed; chooseHit turns
    // both 0 and -1 into the name -1.
    const GLint hits = glRenderMode(GL_RENDER);
    const GLint name = zpr::chooseHit(hits, buffer, true);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);

    // Called last, with render mode and both matrices restored, so the callback sees the normal
    // state.
    if (pick) pick(name);
}

}  // namespace

namespace zpr {

bool invert4x4(const double m[16], double out[16]) {
    // Filled apart from out, so out stays untouched on failure and may be the same array as m.
    double inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
             m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
             m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
             m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
              m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
             m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
             m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
             m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
              m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
             m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
             m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
              m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
              m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
             m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
             m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
              m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
              m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

    // Laplace expansion along the first column of m.
    const double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (det == 0.0 || std::isnan(det)) return false;
    const double s = 1.0 / det;
    for (int i = 0; i < 16; ++i) out[i] = inv[i] * s;
    return true;
}

// The exponential makes steps combine: drags of 30 and 70 pixels give the same scale as one of
// 100, about 2.718, and -100 undoes it.
double zoomFactor(int dy) { return std::exp(0.01 * static_cast<double>(dy)); }

// A drag of (3, 4) in a viewport 899 wide gives 5 / 900 * 180 = 1 degree. The + 1 keeps the
// divisor above zero for width 0.
double rotationAngle(int dx, int dy, int width) {
    return std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy) /
           static_cast<double>(width + 1) * 180.0;
}

void rotationAxis(int dx, int dy, const double inv[16], double axis[3]) {
    // inv[0..2] and inv[4..6] are the eye's x and y axes in object space. With an identity inverse
    // a drag (10, 0) gives (0, 10, 0), a turn about y. The axis is not of unit length; glRotated
    // normalizes it.
    for (int i = 0; i < 3; ++i) axis[i] = dy * inv[i] + dx * inv[4 + i];
}

void pointAtDepth(int x, int y, int height, const double model[16], const double proj[16],
                  const GLint viewport[4], double p[3]) {
    // gluUnProject counts y from the bottom: in a window 800 high, y = 0 becomes 799.
    gluUnProject(static_cast<GLdouble>(x), static_cast<GLdouble>(height - 1 - y), 0.99, model,
                 proj, viewport, &p[0], &p[1], &p[2]);
}

GLint chooseHit(GLint hits, const GLuint* buffer, bool report) {
    if (report && hits != 0) std::printf("hits = %d\n", hits);
    if (report && hits > 0) {
        const GLuint* r = buffer;
        for (GLint i = 0; i < hits; ++i) {
            const GLuint names = r[0];
            std::printf("\tsize = %u, min = %u, max = %u : ", r[0], r[1], r[2]);
            for (GLuint j = 0; j < names; ++j) std::printf("%u ", r[3 + j]);
            std::printf("\n");
            r += 3 + names;
        }
    }
    if (hits <= 0) return -1;

    // A record holds the name count, minimum depth, maximum depth and then the names, bottom of
    // the stack first. For the two records {1, 100, 200, 7} and {2, 50, 60, 3, 9} the second is
    // nearer, so the result is its last name, 9.
    GLint name = -1;
    GLuint minDepth = 0xFFFFFFFFu;
    const GLuint* r = buffer;
    for (GLint i = 0; i < hits; ++i) {
        const GLuint names = r[0];
        if (r[1] < minDepth) {
            minDepth = r[1];
            name = names > 0 ? static_cast<GLint>(r[3 + names - 1]) : -1;
        }
        // Records vary in length, so the next one is found only by skipping this one's names.
        r += 3 + names;
    }
    return name;
}

}  // namespace zpr

void zprInit(float x, float y, float z) {
    zprReferencePoint[0] = x;
    zprReferencePoint[1] = y;
    zprReferencePoint[2] = z;
    glGetDoublev(GL_MODELVIEW_MATRIX, _matrix);
    invertMatrix();
}

void zprSelectionFunc(void (*f)()) { selection = f; }

void zprPickFunc(void (*f)(GLint name)) { pick = f; }

void zprMouse(int button, int state, int x, int y) {
    if (state == GLUT_DOWN) {
        // GLUT's y runs from the top and the pick region's from the bottom, hence the flip; the
        // region is 3 by 3 pixels around the pointer.
        zprPick(x, glutGet(GLUT_WINDOW_HEIGHT) - 1 - y, 3, 3);
    }

    _mouseX = x;
    _mouseY = y;

    const int held = state == GLUT_UP ? 0 : 1;
    switch (button) {
        case GLUT_LEFT_BUTTON: _mouseLeft = held; break;
        case GLUT_MIDDLE_BUTTON: _mouseMiddle = held; break;
        case GLUT_RIGHT_BUTTON: _mouseRight = held; break;
        default: break;
    }

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    pos(&_dragPosX, &_dragPosY, &_dragPosZ, x, y, viewport);
    glutPostRedisplay();
}

void zprMotion(int x, int y) {
    const int dx = x - _mouseX;
    const int dy = y - _mouseY;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);

    // Without travel the rotation axis would be a zero vector.
    if (dx == 0 && dy == 0) return;

    const GLfloat* r = zprReferencePoint;
    bool changed = true;
    // Tested before the left button alone, or left and right together would rotate instead of
    // zoom.
    if (_mouseMiddle || (_mouseLeft && _mouseRight)) {
        const float s = static_cast<float>(zpr::zoomFactor(dy));
        // The call written last acts on a point first: move the reference point to the origin,
        // scale, move back. The reference point therefore stays where it is on screen.
        glTranslatef(r[0], r[1], r[2]);
        glScalef(s, s, s);
        glTranslatef(-r[0], -r[1], -r[2]);
    } else if (_mouseLeft) {
        const double angle = zpr::rotationAngle(dx, dy, viewport[2]);
        double axis[3];
        // Uses the inverse left by the last zprInit or motion step, so it must match the modelview
        // matrix as it stands now.
        zpr::rotationAxis(dx, dy, _matrixInverse, axis);
        glTranslatef(r[0], r[1], r[2]);
        glRotated(angle, axis[0], axis[1], axis[2]);
        glTranslatef(-r[0], -r[1], -r[2]);
    } else if (_mouseRight) {
        // The translation is applied in eye space, so both pointer positions
        // are taken there too (through the projection alone): the point under
        // the pointer then follows it whatever rotation and scale the
        // modelview matrix holds, and successive steps add up exactly.
        static const double kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        glGetDoublev(GL_PROJECTION_MATRIX, _projection);
        glGetDoublev(GL_MODELVIEW_MATRIX, _matrix);
        const int height = glutGet(GLUT_WINDOW_HEIGHT);
        double from[3], to[3];
        zpr::pointAtDepth(_mouseX, _mouseY, height, kIdentity, _projection, viewport, from);
        zpr::pointAtDepth(x, y, height, kIdentity, _projection, viewport, to);
        // Rebuilds the matrix as translation times old matrix; a plain glTranslated would put the
        // shift on the object side, under the rotation and scale.
        glLoadIdentity();
        glTranslated(to[0] - from[0], to[1] - from[1], to[2] - from[2]);
        glMultMatrixd(_matrix);
        pos(&_dragPosX, &_dragPosY, &_dragPosZ, x, y, viewport);
    } else {
        changed = false;
    }

    _mouseX = x;
    _mouseY = y;
    if (!changed) return;

    glGetDoublev(GL_MODELVIEW_MATRIX, _matrix);
    // The next rotation step takes its axis from this inverse.
    invertMatrix();
    glutPostRedisplay();
}
