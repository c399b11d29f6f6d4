// The colour legend of the ramp views: the ramp over the values drawn as a
// bar in a strip at the right edge that the view leaves free, with five
// labelled values, the view's name above and what it hides below.
#pragma once

#include <string>
#include <vector>

#include "viewer/scene.h"

/// What a ramp view shows: the range of the values drawn and their colours
/// (viewRange), under a title, and the lines that say what is not drawn.
struct LegendScale {
    std::string title;
    ViewRange range;
    std::vector<std::string> hidden;
};

/// The legend of a view drawn from vols with threshold imp_thr: the
/// importance view (hiding values below the threshold), the density view
/// (hiding values below 1) and the skeleton's views (hiding the voxels off
/// the skeleton) have one; false for the others.
bool legendFor(View view, const SceneVolumes& vols, float imp_thr, LegendScale& out);

/// The bar's values: from the least value drawn (bottom) to the greatest, or
/// to where the ramp reaches its top colour when values lie beyond it.
void legendBarRange(const ViewRange& r, float& bottom, float& top);

/// The five labels from the bottom of the bar to its top, at 0, 1/4, 1/2,
/// 3/4 and all of the bar's values; the top one reads ">=" the value when
/// greater values are drawn in its colour. "none drawn" alone when the view
/// draws nothing.
std::vector<std::string> legendLabels(const LegendScale& s);

/// Where the legend goes in a window of width x height pixels ((0, 0) the
/// bottom-left corner): the bar's corners, with the labels right of it.
struct LegendBox {
    int bar_x0, bar_y0, bar_x1, bar_y1;
};
LegendBox legendBox(const LegendScale& s, int width, int height);

/// The width of the strip at the right edge that the legend takes.
int legendWidth(const LegendScale& s);

/// Draws the legend in its strip, without lighting or depth test; the view
/// is drawn beside the strip (reservedRight), so the two never overlap.
class LegendLayer : public FrameLayer {
public:
    LegendLayer() = default;
    explicit LegendLayer(LegendScale s) : scale_(std::move(s)) {}
    void set(LegendScale s) { scale_ = std::move(s); }
    void drawOverlay(int width, int height) override;
    int reservedRight(int width, int height) const override;

private:
    LegendScale scale_;
};
