// The window's surface and legend layers, kept between frames.
#include "viewer/window_layers.h"

#include "viewer/legend.h"
#include "viewer/surface_view.h"

std::vector<FrameLayer*> windowLayers(const int* buttons, const CIsoSurface<unsigned char>& surf,
                                      const SceneVolumes& vols, float imp_thr, FrameLayer* viewLayer,
                                      const LegendScale* viewLegend) {
    std::vector<FrameLayer*> layers;
    if (viewLayer) layers.push_back(viewLayer);
    if (buttons[int{'s'}]) {
        static SurfaceView surface;
        static bool meshSet = false;
        if (!meshSet) surface.set(surfaceMeshOf(surf), kSurfaceOpacity);
        meshSet = true;
        layers.push_back(&surface);
    }
    if (!buttons[int{'l'}]) return layers;
    if (viewLegend) {
        static LegendLayer own;
        own.set(*viewLegend);
        layers.push_back(&own);
        return layers;
    }
    // The window's ramp views do not change with the pruning keys: their
    // range is measured again only for another view or threshold.
    static LegendLayer legend;
    static bool shown = false, known = false;
    static View lastView = View::None;
    static float lastThr = 0.0f;
    const View view = chooseView(buttons);
    if (!known || view != lastView || imp_thr != lastThr) {
        LegendScale scale;
        shown = legendFor(view, vols, imp_thr, scale);
        if (shown) legend.set(scale);
        known = true;
        lastView = view;
        lastThr = imp_thr;
    }
    if (shown) layers.push_back(&legend);
    return layers;
}
