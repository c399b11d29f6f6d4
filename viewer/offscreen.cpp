// OSMesa rendering of one frame. The GL calls resolve to libOSMesa, which
// the render library links before GLU and without the GLX/GLVND libraries.
#include "viewer/offscreen.h"

#include <GL/osmesa.h>

#include <cstring>

namespace fluxskel {

namespace {

// Owns the context, its colour buffer and the quadric of the velocity view.
class OsmesaTarget {
public:
    OsmesaTarget(int width, int height) : width_(width), height_(height) {
        ctx_ = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        if (!ctx_) return;
        buffer_.resize(4 * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        if (!OSMesaMakeCurrent(ctx_, buffer_.data(), GL_UNSIGNED_BYTE, width, height)) return;
        current_ = true;
        quad_ = gluNewQuadric();
    }
    ~OsmesaTarget() {
        if (quad_) gluDeleteQuadric(quad_);
        // Not current any more when it goes.
        if (current_) OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
        if (ctx_) OSMesaDestroyContext(ctx_);
    }
    OsmesaTarget(const OsmesaTarget&) = delete;
    OsmesaTarget& operator=(const OsmesaTarget&) = delete;

    bool ready() const { return current_ && quad_; }
    GLUquadric* quad() const { return quad_; }

    /// The colour buffer as RGB rows from top to bottom (OSMesa's row 0 is
    /// the bottom one).
    void readRGB(std::vector<unsigned char>& rgb) const {
        const std::size_t w = static_cast<std::size_t>(width_);
        rgb.resize(3 * w * static_cast<std::size_t>(height_));
        for (int y = 0; y < height_; ++y) {
            const unsigned char* src = buffer_.data() + 4 * w * static_cast<std::size_t>(height_ - 1 - y);
            unsigned char* dst = rgb.data() + 3 * w * static_cast<std::size_t>(y);
            for (std::size_t x = 0; x < w; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
        }
    }

private:
    int width_, height_;
    OSMesaContext ctx_ = nullptr;
    std::vector<unsigned char> buffer_;
    bool current_ = false;
    GLUquadric* quad_ = nullptr;
};

}  // namespace

}  // namespace fluxskel

// Mesa keeps the framebuffers that OSMesaMakeCurrent makes for the life of
// the process; a leak check (sanitizer builds) must not report them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace fluxskel {

bool renderOffscreen(const SceneVolumes& vols, const OffscreenFrame& f, std::vector<unsigned char>& rgb,
                     std::string& error) {
    std::vector<std::vector<unsigned char>> images;
    if (!renderOffscreenTurns(vols, f, {OffscreenTurn{f.turn_x, f.turn_y, f.layers}}, images, error)) return false;
    rgb.swap(images[0]);
    return true;
}

bool renderOffscreenTurns(const SceneVolumes& vols, const OffscreenFrame& f, const std::vector<OffscreenTurn>& turns,
                          std::vector<std::vector<unsigned char>>& images, std::string& error) {
    GLint maxW = 0, maxH = 0;
    OSMesaGetIntegerv(OSMESA_MAX_WIDTH, &maxW);
    OSMesaGetIntegerv(OSMESA_MAX_HEIGHT, &maxH);
    if (f.width < 1 || f.height < 1 || (maxW > 0 && f.width > maxW) || (maxH > 0 && f.height > maxH)) {
        error = "the size " + std::to_string(f.width) + " x " + std::to_string(f.height) +
                " is outside what OSMesa draws (" + std::to_string(maxW) + " x " + std::to_string(maxH) + ")";
        return false;
    }
    OsmesaTarget target(f.width, f.height);
    if (!target.ready()) {
        error = "cannot make an OSMesa context";
        return false;
    }
    setFixedDrawingState();

    const int buttons[256] = {};
    FrameParams frame;
    frame.view = f.view;
    frame.depthCue = f.depthCue;
    frame.minCubePixels = f.minCubePixels;
    frame.win_x = f.width;
    frame.win_y = f.height;
    frame.max_depth = f.max_depth;
    frame.buttons = buttons;
    frame.imp_thr = f.imp_thr;
    frame.quad = target.quad();
    // Through the cache, as the window draws the cube views.
    SceneCache cache;
    images.assign(turns.size(), {});
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const OffscreenTurn& t = turns[i];
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        if (t.turn_x != 0.0f || t.turn_y != 0.0f) {
            glTranslatef(f.centre[0], f.centre[1], f.centre[2]);
            glRotatef(t.turn_x, 1.0f, 0.0f, 0.0f);
            glRotatef(t.turn_y, 0.0f, 1.0f, 0.0f);
            glTranslatef(-f.centre[0], -f.centre[1], -f.centre[2]);
        }
        frame.layers = t.layers;
        if (!f.fit.empty()) fitCamera(f.fit, vols, static_cast<double>(viewWidth(frame)) / static_cast<double>(f.height));
        renderScene(vols, frame, &cache);
        glFinish();
        target.readRGB(images[i]);
    }
    cache.release();
    for (const OffscreenTurn& t : turns)
        for (FrameLayer* layer : t.layers) layer->release();
    return true;
}

}  // namespace fluxskel
