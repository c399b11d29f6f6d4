// The colour legend of the ramp views: the ramp as a bar in the top-right
// corner, with five labelled values, the view's name above and the values it
// hides below.
#pragma once

#include <string>
#include <vector>

#include "viewer/scene.h"

/// What a ramp view shows: value v in the colour float2rgb(scale * v), values
/// below `hidden_below` not drawn.
struct LegendScale {
    std::string title;
    float scale = 1.0f;
    float hidden_below = 0.0f;
};

/// The legend of a view: the importance view (scale 100, hiding values below
/// the threshold) and the density view (scale 0.05, hiding values below 1)
/// have one; false for the others.
bool legendFor(View view, float imp_thr, LegendScale& out);

/// The five labels from the bottom of the bar to its top: the values that
/// 0, 1/4, 1/2, 3/4 and all of the ramp stand for; the top one, where the
/// colour stops changing, reads ">=" the value.
std::vector<std::string> legendLabels(const LegendScale& s);

/// Where the legend goes in a window of width x height pixels ((0, 0) the
/// bottom-left corner): the bar's corners, with the labels right of it.
struct LegendBox {
    int bar_x0, bar_y0, bar_x1, bar_y1;
};
LegendBox legendBox(int width, int height);

/// Draws the legend over the frame, without lighting or depth test.
class LegendLayer : public FrameLayer {
public:
    LegendLayer() = default;
    explicit LegendLayer(LegendScale s) : scale_(std::move(s)) {}
    void set(LegendScale s) { scale_ = std::move(s); }
    void drawOverlay(int width, int height) override;

private:
    LegendScale scale_;
};
