// The contact sheet: the grid, the caption band and the labels, and the
// caption's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/snapshot.h"
#include "viewer/contact_sheet.h"
#include "viewer/font.h"

namespace {

using fluxskel::composeSheet;
using fluxskel::kSheetGap;
using fluxskel::Sheet;
using fluxskel::SheetTile;

// A tile of one flat colour.
SheetTile flat(int w, int h, unsigned char v, const std::string& label = "") {
    // Three equal bytes for each pixel, so a test can read the tile's value from any one channel:
    // a 30 x 20 tile is 1800 bytes of v.
    return {std::vector<unsigned char>(3 * w * h, v), label};
}

// Rows are packed without padding, three bytes a pixel. The index is not checked, so callers
// compare the picture's size first and keep x and y inside it.
const unsigned char* at(const Sheet& s, int x, int y) { return &s.rgb[3 * (std::size_t(y) * s.width + x)]; }

TEST(ContactSheet, TilesInARowMajorGridBelowTheCaption) {
    const int w = 30, h = 20;
    struct Case {
        // The grid takes the fewest columns whose square holds the tiles, then as many rows as
        // they fill: 5 tiles need 3 columns, as 2 x 2 is too few, and 2 rows.
        int tiles, cols, rows;
    } cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 2, 2}, {4, 2, 2}, {5, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tiles);
        std::vector<SheetTile> tiles;
        // Each tile gets its own grey, 10 to 50, so a swapped or misplaced tile shows as a wrong
        // value and none is mistaken for the white band.
        for (int t = 0; t < c.tiles; ++t) tiles.push_back(flat(w, h, static_cast<unsigned char>(10 * (t + 1))));
        const Sheet s = composeSheet(tiles, w, h, {"one line", "two lines"});
        const int band = 2 * fluxskel::fontLineHeight() + 2 * fluxskel::kSheetMargin;
        ASSERT_EQ(s.width, c.cols * w + (c.cols - 1) * kSheetGap);
        ASSERT_EQ(s.height, band + c.rows * h + (c.rows - 1) * kSheetGap);
        ASSERT_EQ(s.rgb.size(), std::size_t(3) * s.width * s.height);
        for (int t = 0; t < c.tiles; ++t) {
            const int x0 = (t % c.cols) * (w + kSheetGap), y0 = band + (t / c.cols) * (h + kSheetGap);
            EXPECT_EQ(at(s, x0, y0)[0], 10 * (t + 1));
            EXPECT_EQ(at(s, x0 + w - 1, y0 + h - 1)[2], 10 * (t + 1));
        }
        EXPECT_EQ(at(s, s.width - 1, 0)[0], 255);  // the band is white
    }
}

TEST(ContactSheet, CaptionAndLabelsAreWritten) {
    const int w = 120, h = 60;
    // The caption is one empty line, not an empty list, so both sheets reserve the same band and
    // differ in ink only.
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
    // Neither sheet labels the second tile, so a difference right of the first tile would be a
    // label running over its edge.
    EXPECT_EQ(second, 0);
    // A caption wider than the sheet is cut at its edge.
    const Sheet wide = composeSheet({flat(w, h, 255)}, w, h, {std::string(200, 'W')});
    EXPECT_EQ(wide.width, w);
}

}  // namespace

namespace {

TEST(SheetCaption, SaysHowTheRunWent) {
    fluxskel::SnapshotRequest r;
    fluxskel::SnapshotContext thinning;
    // The caption keeps the file name and drops the directories.
    thinning.model = "/data/bunny_128.vtk";
    thinning.threshold = 0.0f;  // "q0.02" read as a number
    thinning.corrected = true;
    thinning.thresholdShare = 0.02;
    thinning.thresholdUsed = -8.00222f;
    // Only x is changed, so the caption has to list all three spacings; the collapse case keeps
    // them equal and gets the short form, 1 voxel.
    thinning.spacing[0] = 0.5;
    thinning.survivors = 1234;
    fluxskel::SnapshotContext collapse;
    collapse.model = "tjunction.vtk";
    collapse.collapse = true;
    collapse.collapseStep = 1.0f;
    collapse.corrected = false;
    collapse.curve = true;
    collapse.prune = true;
    collapse.pruneValue = 0.03f;
    collapse.survivors = 48;
    fluxskel::SnapshotRequest radius;
    radius.view = fluxskel::SnapshotView::Radius;
    radius.surface = radius.fit = true;
    const struct {
        const fluxskel::SnapshotRequest& r;
        const fluxskel::SnapshotContext& c;
        // Upper bound in characters for the lines after the first. At 50, the collapse, step and
        // curves parts make 35 characters and the pruning part would bring them to 62, so it
        // starts a new line.
        std::size_t chars;
        std::vector<std::string> lines;
    } cases[] = {
        {r, thinning, 200,
         {"bunny_128.vtk: skeleton view",
          "flux thinning, curvature-corrected flux (method 1), threshold q0.02 (flux -8.00222), medial surfaces, "
          "spacing 0.5 x 1 x 1, 1234 voxels survive"}},
        // No method nor threshold for the collapse; broken between parts.
        {radius, collapse, 50,
         {"tjunction.vtk: radius view, surface, fitted", "collapse iteration, step 1, curves,",
          "pruned at importance 0.03, spacing 1 voxel,", "48 voxels survive"}},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> lines = fluxskel::sheetCaption(c.r, c.c, c.chars);
        EXPECT_EQ(lines, c.lines);
        for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_LE(lines[i].size(), c.chars);
    }
}

}  // namespace
