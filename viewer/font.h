// Text in the pictures: one embedded monospaced font (DejaVu Sans Mono at
// 13 pixels, printable ASCII), as 8-bit coverage, drawn the same way in the
// window, offscreen and into finished images. No GL here.
#pragma once

#include <string>
#include <vector>

namespace fluxskel {

/// Width of one character cell and height of a line, in pixels.
int fontAdvance();
int fontLineHeight();

/// Width of `text` in pixels: fontAdvance() per character.
int textWidth(const std::string& text);

/// Coverage of `text` (0 to 255), textWidth x fontLineHeight bytes, rows from
/// top to bottom. Characters outside printable ASCII show as '?'.
std::vector<unsigned char> textCoverage(const std::string& text);

/// Blends `text` in the colour rgb into an RGB image of width x height (rows
/// top to bottom, 3 bytes a pixel), the top-left corner of its first cell at
/// (x, y); what falls outside the image is clipped.
void drawText(std::vector<unsigned char>& image, int width, int height, int x, int y,
              const std::string& text, const unsigned char rgb[3]);

}  // namespace fluxskel
