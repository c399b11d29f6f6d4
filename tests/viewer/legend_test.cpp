// The legend's contents and place: which views have one, the labelled
// values, the box inside the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/legend.h"

namespace {

TEST(Legend, RampViewsOnly) {
    LegendScale s;
    EXPECT_FALSE(legendFor(View::Skeleton, 1e-5f, s));
    EXPECT_FALSE(legendFor(View::Velocity, 1e-5f, s));
    EXPECT_FALSE(legendFor(View::None, 1e-5f, s));
    ASSERT_TRUE(legendFor(View::Importance, 2e-5f, s));
    EXPECT_EQ(s.title, "importance");
    EXPECT_EQ(s.scale, 100.0f);
    EXPECT_EQ(s.hidden_below, 2e-5f);
    ASSERT_TRUE(legendFor(View::Density, 1e-5f, s));
    EXPECT_EQ(s.title, "density");
    EXPECT_EQ(s.hidden_below, 1.0f);
}

TEST(Legend, LabelsAreTheValuesOfTheRampsQuarters) {
    // The views colour v as float2rgb(scale * v), which stops changing at 1.
    LegendScale s;
    legendFor(View::Importance, 1e-5f, s);
    EXPECT_EQ(legendLabels(s), (std::vector<std::string>{"0", "0.0025", "0.005", "0.0075", ">=0.01"}));
    legendFor(View::Density, 1e-5f, s);
    EXPECT_EQ(legendLabels(s), (std::vector<std::string>{"0", "5", "10", "15", ">=20"}));
}

TEST(Legend, BoxStaysInTheTopRightCorner) {
    for (const int size : {200, 300, 400, 800, 1600}) {
        SCOPED_TRACE(size);
        const LegendBox b = legendBox(size, size);
        EXPECT_GT(b.bar_x0, size / 2);
        EXPECT_LT(b.bar_x1, size);
        EXPECT_GT(b.bar_y0, size / 2);
        EXPECT_LT(b.bar_y1, size);
        EXPECT_GE(b.bar_y1 - b.bar_y0, 40);
        EXPECT_LE(b.bar_y1 - b.bar_y0, 220);
    }
}

}  // namespace
