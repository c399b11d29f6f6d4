// The legend: ramp bar, ticks and labels drawn in window pixels.
#define GL_GLEXT_PROTOTYPES 1
#include "viewer/legend.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstdio>

#include "viewer/font.h"

namespace {

// Draws a colour bar with ticks, labels, a title and a note in a strip at the window's right edge.
// legendFor fills the scale for a ramp view, legendBox places the bar, and drawOverlay paints
// everything in window pixels. The strip's width comes from one function for both the space
// reserved from the view and the bar's position, so the two agree. Bar colours and label numbers
// likewise share legendBarRange.
constexpr int kMargin = 10;
constexpr int kBarWidth = 14;
constexpr int kLabelGap = 6;
constexpr int kLabelChars = 8;
constexpr int kTicks = 5;
const GLfloat kInk[3] = {0.15f, 0.15f, 0.15f};

// Three significant digits: a float's noise never shows.
std::string formatValue(float v) {
    char text[32];
    // 0.123456 reads 0.123, and 1234.5 reads 1.23e+03.
    std::snprintf(text, sizeof text, "%.3g", static_cast<double>(v));
    return text;
}

// Text with its bottom-left corner at window pixel (x, y), in the ink colour
// blended by the font's coverage.
void drawTextAt(int x, int y, const std::string& text) {
    const int w = fluxskel::textWidth(text), h = fluxskel::fontLineHeight();
    if (w == 0) return;
    const std::vector<unsigned char> cov = fluxskel::textCoverage(text);
    std::vector<unsigned char> rgba(4 * cov.size());
    for (int row = 0; row < h; ++row)  // GL rows go bottom to top
        for (int col = 0; col < w; ++col) {
            // The coverage starts at the top row: with 17 rows, row 0 goes to row 16 of the image.
            unsigned char* p = &rgba[4 * (static_cast<std::size_t>(h - 1 - row) * w + col)];
            for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>(255.0f * kInk[c] + 0.5f);
            // Coverage becomes alpha, so the text needs the blending that drawOverlay switches on.
            p[3] = cov[static_cast<std::size_t>(row) * w + col];
        }
    // A window position bypasses the matrices and stays valid outside the window, so text crossing
    // an edge is clipped, not dropped. Four bytes a pixel also fit the default row alignment
    // without padding.
    glWindowPos2i(x, y);
    glDrawPixels(w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

void drawBar(const LegendBox& b, const ViewRange& range) {
    float bottom = 0, top = 0;
    legendBarRange(range, bottom, top);
    glBegin(GL_QUADS);
    const int rows = b.bar_y1 - b.bar_y0;
    for (int r = 0; r < rows; ++r) {
        float rgb[3];
        // Each pixel row takes the value at its centre: with 200 rows, row 0 lies 0.0025 of the
        // way up.
        const float v = bottom + (top - bottom) * (static_cast<float>(r) + 0.5f) / static_cast<float>(rows);
        float2rgb((v - range.offset) * range.scale, rgb);
        glColor3fv(rgb);
        const GLfloat y0 = static_cast<GLfloat>(b.bar_y0 + r), y1 = y0 + 1.0f;
        glVertex2f(static_cast<GLfloat>(b.bar_x0), y0);
        glVertex2f(static_cast<GLfloat>(b.bar_x1), y0);
        glVertex2f(static_cast<GLfloat>(b.bar_x1), y1);
        glVertex2f(static_cast<GLfloat>(b.bar_x0), y1);
    }
    glEnd();
    glColor3fv(kInk);
    // Half a pixel outwards puts the outline on the centres of the pixels around the bar, so it
    // covers none of the ramp.
    const GLfloat x0 = b.bar_x0 - 0.5f, x1 = b.bar_x1 + 0.5f, y0 = b.bar_y0 - 0.5f, y1 = b.bar_y1 + 0.5f;
    glBegin(GL_LINE_LOOP);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
}

// Multiplying before dividing keeps the last tick exactly on bar_y1: a bar of 70 has ticks at 0,
// 17, 35, 52 and 70.
int tickY(const LegendBox& b, int i) { return b.bar_y0 + (b.bar_y1 - b.bar_y0) * i / (kTicks - 1); }

}  // namespace

bool legendFor(View view, const SceneVolumes& vols, float imp_thr, LegendScale& out) {
    // Fails for views without a ramp or without their volume, before out is changed. The
    // skeleton's value views succeed even then, with a count of 0, and get the "none drawn" label.
    if (!viewRange(view, vols, imp_thr, out.range)) return false;
    switch (view) {
        case View::Importance:
            out.title = "importance";
            out.hidden = {"hidden:", "< " + formatValue(imp_thr)};
            return true;
        case View::Density:
            out.title = "density";
            out.hidden = {"hidden:", "< 1"};
            return true;
        case View::SkeletonImportance:
            out.title = "importance";
            out.hidden = {"on the", "skeleton", "only"};
            return true;
        case View::SkeletonRadius:
            out.title = "radius, vox";
            out.hidden = {"on the", "skeleton", "only"};
            return true;
        default: return false;
    }
}

void legendBarRange(const ViewRange& r, float& bottom, float& top) {
    bottom = r.lo;
    // With lo 0.002, hi 0.5 and a top() of 0.01 the bar ends at 0.01. If even the least value is
    // at or past top(), it runs to hi instead, so it cannot turn upside down.
    top = r.hi > r.top() && r.top() > r.lo ? r.top() : r.hi;
}

std::vector<std::string> legendLabels(const LegendScale& s) {
    // Without values the range has no meaningful ends; drawOverlay recognises this case by the
    // single label.
    if (s.range.count == 0) return {"none drawn"};
    float bottom = 0, top = 0;
    legendBarRange(s.range, bottom, top);
    std::vector<std::string> labels;
    for (int i = 0; i < kTicks; ++i)
        labels.push_back(formatValue(bottom + (top - bottom) * static_cast<float>(i) / (kTicks - 1)));
    if (top < s.range.hi) labels.back() = ">=" + labels.back();
    return labels;
}

int legendWidth(const LegendScale& s) {
    // The strip fits the widest of bar plus labels, title and note lines, with a margin on both
    // sides.
    int text = kBarWidth + kLabelGap + kLabelChars * fluxskel::fontAdvance();
    text = std::max(text, fluxskel::textWidth(s.title));
    for (const std::string& line : s.hidden) text = std::max(text, fluxskel::textWidth(line));
    return text + 2 * kMargin;
}

LegendBox legendBox(const LegendScale& s, int width, int height) {
    LegendBox b;
    b.bar_x0 = width - legendWidth(s) + kMargin;
    b.bar_x1 = b.bar_x0 + kBarWidth;
    // Leaves room for the title: at height 800 with 17-pixel lines bar_y1 is 761, and the title
    // fills 773 to 790.
    b.bar_y1 = height - kMargin - fluxskel::fontLineHeight() - 2 * kLabelGap;
    // A quarter of the window, held between 40 and 220 pixels: 800 gives 200, 1200 gives 220 and
    // 100 gives 40.
    b.bar_y0 = b.bar_y1 - std::max(40, std::min(220, height / 4));
    return b;
}

int LegendLayer::reservedRight(int, int) const { return legendWidth(scale_); }

void LegendLayer::drawOverlay(int width, int height) {
    const LegendBox b = legendBox(scale_, width, height);
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_TRANSFORM_BIT | GL_PIXEL_MODE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_PROJECTION);
    // Matrices are not part of the saved attributes, so both stacks are pushed here and popped at
    // the end.
    glPushMatrix();
    glLoadIdentity();
    // One unit becomes one pixel only with the viewport on the whole window, as renderScene sets
    // it before the overlays.
    glOrtho(0.0, width, 0.0, height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    drawBar(b, scale_.range);
    const std::vector<std::string> labels = legendLabels(scale_);
    // Labels centred on their ticks: the capitals fill rows 4 to 12 of 17.
    if (labels.size() == kTicks) {
        glBegin(GL_LINES);
        for (int i = 0; i < kTicks; ++i) {
            const GLfloat y = tickY(b, i) + 0.5f;
            glVertex2f(static_cast<GLfloat>(b.bar_x1), y);
            glVertex2f(static_cast<GLfloat>(b.bar_x1 + kLabelGap / 2), y);
        }
        glEnd();
        // Text is drawn in a loop of its own because pixel drawing is not allowed between glBegin
        // and glEnd. Lowering it by 8 puts the middle row of the capitals on the tick.
        for (int i = 0; i < kTicks; ++i) drawTextAt(b.bar_x1 + kLabelGap, tickY(b, i) - 8, labels[i]);
    } else {
        drawTextAt(b.bar_x1 + kLabelGap, (b.bar_y0 + b.bar_y1) / 2 - 8, labels.front());
    }
    // Title and note clear of the top and bottom labels.
    drawTextAt(b.bar_x0, b.bar_y1 + 2 * kLabelGap, scale_.title);
    // Text is placed by its bottom edge, so the first note line drops by its own height as well as
    // the gap.
    int line = b.bar_y0 - 2 * kLabelGap - fluxskel::fontLineHeight();
    for (const std::string& text : scale_.hidden) {
        drawTextAt(b.bar_x0, line, text);
        line -= fluxskel::fontLineHeight();
    }

    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}
