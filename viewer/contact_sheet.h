// The contact sheet: pictures of one size in a grid under a caption, drawn
// into one RGB image. No GL here.
#pragma once

#include <string>
#include <vector>

namespace fluxskel {

struct SheetTile {
    std::vector<unsigned char> rgb;  ///< tile_w x tile_h, rows top to bottom
    std::string label;               ///< written in its top-left corner
};

struct Sheet {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  ///< rows top to bottom
};

/// Lays out the tiles (all tile_w x tile_h) row by row, ceil(sqrt(n))
/// columns, a gap of kSheetGap grey pixels between them, below a white band
/// with the caption lines. Lines too long for the sheet are cut at its edge.
Sheet composeSheet(const std::vector<SheetTile>& tiles, int tile_w, int tile_h,
                   const std::vector<std::string>& caption);

constexpr int kSheetGap = 4;
constexpr int kSheetMargin = 6;

}  // namespace fluxskel
