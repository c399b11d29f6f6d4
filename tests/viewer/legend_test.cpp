// The legend's contents and place: which views have one, the labelled
// values (the range drawn, not a fixed one), the strip it takes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/legend.h"
#include "tests/viewer/scene_fixture.h"

namespace {

// A few importance and density values and a two-voxel skeleton; the
// distance as the radius.
struct Scene : Fixture {
    Scene() {
        imp[3][3][2] = 0.002f;
        imp[3][3][3] = 0.004f;
        imp[3][3][4] = 0.05f;
        dens1[3][3][3] = 10.0f;
        thin[3][3][3] = thin[3][3][4] = 255;
        dist[3][3][3] = 2.0f;
        dist[3][3][4] = 3.0f;
    }
};

TEST(Legend, RampViewsOnly) {
    const Scene sc;
    LegendScale s;
    EXPECT_FALSE(legendFor(View::Skeleton, sc.vols(), 1e-5f, s));
    EXPECT_FALSE(legendFor(View::Velocity, sc.vols(), 1e-5f, s));
    EXPECT_FALSE(legendFor(View::None, sc.vols(), 1e-5f, s));
    ASSERT_TRUE(legendFor(View::Importance, sc.vols(), 2e-5f, s));
    EXPECT_EQ(s.title, "importance");
    EXPECT_EQ(s.range.scale, 100.0f);
    EXPECT_EQ(s.hidden, (std::vector<std::string>{"hidden:", "< 2e-05"}));
    ASSERT_TRUE(legendFor(View::Density, sc.vols(), 1e-5f, s));
    EXPECT_EQ(s.title, "density");
    EXPECT_EQ(s.hidden.back(), "< 1");
    ASSERT_TRUE(legendFor(View::SkeletonRadius, sc.vols(), 1e-5f, s));
    EXPECT_EQ(s.range.count, 2);
}

TEST(Legend, LabelsSpanTheValuesDrawn) {
    // The importance view colours v as float2rgb(100 v), which stops changing
    // at 0.01: the bar runs from the least value drawn to there, and the top
    // reads ">=" because 0.05 is drawn too. The hidden range is the threshold.
    const Scene sc;
    const struct {
        View view;
        float thr;
        std::vector<std::string> labels;
    } cases[] = {
        {View::Importance, 1e-5f, {"0.002", "0.004", "0.006", "0.008", ">=0.01"}},
        {View::Importance, 0.003f, {"0.004", "0.0055", "0.007", "0.0085", ">=0.01"}},
        // Above the ramp's top every value drawn is one colour: the bar is
        // the values drawn, without ">=".
        {View::Importance, 0.03f, {"0.05", "0.05", "0.05", "0.05", "0.05"}},
        {View::Importance, 0.1f, {"none drawn"}},
        {View::Density, 1e-5f, {"10", "10", "10", "10", "10"}},
        // Fitted to the skeleton's own values.
        {View::SkeletonRadius, 1e-5f, {"2", "2.25", "2.5", "2.75", "3"}},
        {View::SkeletonImportance, 1e-5f, {"0.004", "0.0155", "0.027", "0.0385", "0.05"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.labels.front());
        LegendScale s;
        ASSERT_TRUE(legendFor(c.view, sc.vols(), c.thr, s));
        EXPECT_EQ(legendLabels(s), c.labels);
    }
}

TEST(Legend, StripAtTheRightEdgeHoldsItsTexts) {
    const Scene sc;
    LegendScale s;
    ASSERT_TRUE(legendFor(View::SkeletonRadius, sc.vols(), 1e-5f, s));
    for (const int size : {200, 300, 400, 800, 1600}) {
        SCOPED_TRACE(size);
        const LegendBox b = legendBox(s, size, size);
        EXPECT_GE(b.bar_x0, size - legendWidth(s));
        EXPECT_LT(b.bar_x1, size);
        EXPECT_GT(b.bar_y0, size / 2);
        EXPECT_LT(b.bar_y1, size);
        EXPECT_GE(b.bar_y1 - b.bar_y0, 40);
        EXPECT_LE(b.bar_y1 - b.bar_y0, 220);
    }
    LegendLayer layer(s);
    EXPECT_EQ(layer.reservedRight(400, 400), legendWidth(s));
    EXPECT_LT(legendWidth(s), 160);
}

}  // namespace
