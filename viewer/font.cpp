// The embedded font and its two uses: coverage for GL, blending into images.
#include "viewer/font.h"

namespace fluxskel {

namespace {
#include "viewer/font_glyphs.inc"

const unsigned char* glyph(char c) {
    // Without the unsigned cast, bytes above 127 would be negative where char is signed. A UTF-8
    // character of two bytes therefore shows as two '?'.
    const int code = static_cast<unsigned char>(c);
    // The table begins at the space, code 32: 'A' (65) is entry 33.
    return kGlyphs[(code >= 32 && code <= 126 ? code : '?') - 32];
}
}  // namespace

int fontAdvance() { return kGlyphWidth; }
int fontLineHeight() { return kGlyphHeight; }

int textWidth(const std::string& text) { return kGlyphWidth * static_cast<int>(text.size()); }

std::vector<unsigned char> textCoverage(const std::string& text) {
    const int w = textWidth(text);
    std::vector<unsigned char> out(static_cast<std::size_t>(w) * kGlyphHeight);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char* g = glyph(text[i]);
        for (int y = 0; y < kGlyphHeight; ++y)
            for (int x = 0; x < kGlyphWidth; ++x)
                out[static_cast<std::size_t>(y) * w + i * kGlyphWidth + x] = g[y * kGlyphWidth + x];
    }
    return out;
}

void drawText(std::vector<unsigned char>& image, int width, int height, int x, int y,
              const std::string& text, const unsigned char rgb[3]) {
    const int w = textWidth(text);
    const std::vector<unsigned char> cov = textCoverage(text);
    for (int ty = 0; ty < kGlyphHeight; ++ty) {
        const int py = y + ty;
        // Clipping goes pixel by pixel, so x and y may be negative or lie beyond the image.
        if (py < 0 || py >= height) continue;
        for (int tx = 0; tx < w; ++tx) {
            const int px = x + tx;
            if (px < 0 || px >= width) continue;
            const int a = cov[static_cast<std::size_t>(ty) * w + tx];
            if (a == 0) continue;
            unsigned char* p = &image[3 * (static_cast<std::size_t>(py) * width + px)];
            // Adding 127 rounds to the nearest value. Ink 38 at coverage 128 over white gives
            // (4864 + 32385 + 127) / 255 = 146; coverage 255 gives exactly the ink.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<unsigned char>((rgb[c] * a + p[c] * (255 - a) + 127) / 255);
        }
    }
}

}  // namespace fluxskel
