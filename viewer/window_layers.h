// What the window draws over its view: the object's surface (key 's') and
// the colour legend of a ramp view (key 'l'), both off at start-up.
#pragma once

#include <vector>

#include "isosurface/CIsoSurface.h"
#include "viewer/legend.h"
#include "viewer/scene.h"

/// The layers of the next frame for the window's toggles (256 entries by key
/// code): the surface of `surf` when 's' is on, the legend of the shown view
/// when 'l' is on and the view has one (its range measured on vols once per
/// view and threshold). The surface's buffers are filled on the first frame
/// that shows it and kept for the life of the window.
/// A view drawn by a layer of its own (the graph view): `viewLayer` comes first,
/// before the surface, and `viewLegend` is the legend that 'l' shows.
std::vector<FrameLayer*> windowLayers(const int* buttons, const CIsoSurface<unsigned char>& surf,
                                      const SceneVolumes& vols, float imp_thr, FrameLayer* viewLayer = nullptr,
                                      const LegendScale* viewLegend = nullptr);
