// The window's surface and legend layers, kept between frames.
#include "viewer/window_layers.h"

#include "viewer/legend.h"
#include "viewer/surface_view.h"

// Builds one frame's layer list from the toggles, surface before legend; the pointers lead to
// function-local statics, so the caller must not delete them.
std::vector<FrameLayer*> windowLayers(const int* buttons, const CIsoSurface<unsigned char>& surf, float imp_thr) {
    std::vector<FrameLayer*> layers;
    if (buttons[int{'s'}]) {
        static SurfaceView surface;
        static bool meshSet = false;
        if (!meshSet) surface.set(surfaceMeshOf(surf), kSurfaceOpacity);
        meshSet = true;
        layers.push_back(&surface);
    }
    LegendScale scale;
    if (buttons[int{'l'}] && legendFor(chooseView(buttons), imp_thr, scale)) {
        static LegendLayer legend;
        // Set anew on every frame that shows it, because the view and imp_thr can change.
        legend.set(scale);
        layers.push_back(&legend);
    }
    return layers;
}
