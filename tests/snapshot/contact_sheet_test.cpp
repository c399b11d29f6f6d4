// The contact sheet's layout: the grid, the caption band and the labels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/contact_sheet.h"
#include "viewer/font.h"

namespace {

using fluxskel::composeSheet;
using fluxskel::kSheetGap;
using fluxskel::Sheet;
using fluxskel::SheetTile;

// A tile of one flat colour.
SheetTile flat(int w, int h, unsigned char v, const std::string& label = "") {
    // All three channels get the same value, so a test can read any one of them to tell which tile
    // a pixel came from.
    return {std::vector<unsigned char>(3 * w * h, v), label};
}

// Three bytes a pixel, top row first; y is widened before the product so that the offset is not
// computed in int.
const unsigned char* at(const Sheet& s, int x, int y) { return &s.rgb[3 * (std::size_t(y) * s.width + x)]; }

TEST(ContactSheet, TilesInARowMajorGridBelowTheCaption) {
    const int w = 30, h = 20;
    // In these cases cols is the smallest number whose square holds the tiles, and rows is tiles /
    // cols rounded up: 5 tiles take 3 columns and 2 rows, with one cell left over.
    struct Case {
        int tiles, cols, rows;
    } cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 2, 2}, {4, 2, 2}, {5, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tiles);
        std::vector<SheetTile> tiles;
        for (int t = 0; t < c.tiles; ++t) tiles.push_back(flat(w, h, static_cast<unsigned char>(10 * (t + 1))));
        const Sheet s = composeSheet(tiles, w, h, {"one line", "two lines"});
        const int band = 2 * fluxskel::fontLineHeight() + 2 * fluxskel::kSheetMargin;
        ASSERT_EQ(s.width, c.cols * w + (c.cols - 1) * kSheetGap);
        ASSERT_EQ(s.height, band + c.rows * h + (c.rows - 1) * kSheetGap);
        ASSERT_EQ(s.rgb.size(), std::size_t(3) * s.width * s.height);
        for (int t = 0; t < c.tiles; ++t) {
            // With 5 tiles, t = 4 falls in column 4 % 3 = 1 and row 4 / 3 = 1, so x0 = 30 + gap
            // and y0 = band + 20 + gap.
            const int x0 = (t % c.cols) * (w + kSheetGap), y0 = band + (t / c.cols) * (h + kSheetGap);
            EXPECT_EQ(at(s, x0, y0)[0], 10 * (t + 1));
            EXPECT_EQ(at(s, x0 + w - 1, y0 + h - 1)[2], 10 * (t + 1));
        }
        EXPECT_EQ(at(s, s.width - 1, 0)[0], 255);  // the band is white
    }
}

TEST(ContactSheet, CaptionAndLabelsAreWritten) {
    const int w = 120, h = 60;
    // The empty caption still takes one line, so both bands are equally high and the sheets can be
    // compared pixel by pixel.
    const Sheet plain = composeSheet({flat(w, h, 255), flat(w, h, 255)}, w, h, {""});
    const Sheet text = composeSheet({flat(w, h, 255, "front"), flat(w, h, 255)}, w, h, {"torus.vtk"});
    ASSERT_EQ(plain.rgb.size(), text.rgb.size());
    int band = 0, first = 0, second = 0;
    const int top = fluxskel::fontLineHeight() + 2 * fluxskel::kSheetMargin;
    for (int y = 0; y < text.height; ++y)
        for (int x = 0; x < text.width; ++x) {
            if (at(plain, x, y)[0] == at(text, x, y)[0]) continue;
            if (y < top)
                ++band;
            else if (x < w)
                ++first;
            else
                ++second;
        }
    EXPECT_GT(band, 20);
    EXPECT_GT(first, 20);
    // The gap between the tiles counts as second too, so this also holds the label of the first
    // tile within its own right edge.
    EXPECT_EQ(second, 0);
    // A caption wider than the sheet is cut at its edge.
    const Sheet wide = composeSheet({flat(w, h, 255)}, w, h, {std::string(200, 'W')});
    EXPECT_EQ(wide.width, w);
}

}  // namespace
