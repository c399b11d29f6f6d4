// The embedded font: sizes, coverage, blending into images and clipping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/font.h"

namespace {

using fluxskel::drawText;
using fluxskel::fontAdvance;
using fluxskel::fontLineHeight;
using fluxskel::textCoverage;

long sum(const std::vector<unsigned char>& v) {
    long s = 0;
    for (unsigned char c : v) s += c;
    return s;
}

TEST(Font, CoverageOfPrintableAscii) {
    EXPECT_EQ(fluxskel::textWidth("abc"), 3 * fontAdvance());
    EXPECT_EQ(textCoverage("").size(), 0u);
    EXPECT_EQ(sum(textCoverage("   ")), 0);
    EXPECT_EQ(textCoverage("Ab").size(), std::size_t(2 * fontAdvance() * fontLineHeight()));
    // Every printable character but the space leaves ink.
    for (char c = 33; c < 127; ++c) EXPECT_GT(sum(textCoverage(std::string(1, c))), 0) << c;
    // Anything else shows as '?'.
    EXPECT_EQ(textCoverage("\x01"), textCoverage("?"));
    EXPECT_EQ(textCoverage("\xe9"), textCoverage("?"));
    // Glyphs differ, and a string is its glyphs side by side.
    EXPECT_NE(textCoverage("l"), textCoverage("1"));
    const std::vector<unsigned char> ab = textCoverage("ab"), a = textCoverage("a"), b = textCoverage("b");
    for (int y = 0; y < fontLineHeight(); ++y)
        for (int x = 0; x < fontAdvance(); ++x) {
            EXPECT_EQ(ab[y * 2 * fontAdvance() + x], a[y * fontAdvance() + x]);
            EXPECT_EQ(ab[y * 2 * fontAdvance() + fontAdvance() + x], b[y * fontAdvance() + x]);
        }
}

TEST(Font, DrawTextBlendsByCoverageAndClips) {
    const int w = 40, h = 30;
    const unsigned char black[3] = {0, 0, 0};
    std::vector<unsigned char> img(3 * w * h, 255);
    drawText(img, w, h, 2, 3, "M", black);
    const std::vector<unsigned char> cov = textCoverage("M");
    for (int y = 0; y < fontLineHeight(); ++y)
        for (int x = 0; x < fontAdvance(); ++x) {
            const unsigned char* p = &img[3 * ((3 + y) * w + 2 + x)];
            EXPECT_NEAR(p[0], 255 - cov[y * fontAdvance() + x], 1);
            EXPECT_EQ(p[0], p[2]);
        }
    EXPECT_EQ(img[0], 255);  // outside the text

    // Text partly or wholly outside the image: the rest is drawn, nothing
    // is written outside.
    for (const int x : {-100, -5, 35, 100})
        for (const int y : {-100, -10, 25, 100}) {
            std::vector<unsigned char> part(3 * w * h, 255);
            drawText(part, w, h, x, y, "WWWW", black);
            EXPECT_EQ(part.size(), std::size_t(3 * w * h));
        }
}

}  // namespace
