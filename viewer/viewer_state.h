// The viewer's process-wide state, all with program lifetime.
//
// skel, imp_thr and surf are defined together in viewer_state.cpp, so that
// static initialisation runs in that order.
#pragma once

#include <GL/glu.h>

#include "isosurface/CIsoSurface.h"
#include "skeleton/collapseSkel3d.h"

/// Display toggles flipped by the keyboard, indexed by key code.
extern int buttons[256];
/// Step by which '+' and '-' move the importance threshold.
extern float imp_step;
/// Importance display threshold; starts at imp_step and never falls below it.
extern float imp_thr;
/// Window size; the reshape handler stores the new size.
extern int win_x, win_y;
/// Far clipping distance: 1.5 * sqrt(w^2 + h^2 + d^2) of the loaded volume.
extern float max_depth;
extern int win_id;
extern GLUquadric* quad;
/// Last mouse position and button states (0 to 2), kept for the record only.
extern int mx, my;
extern int mouse_down[3];

/// The one skeletonizer; its volumes are what the viewer draws.
extern collapseSkel3d skel;
/// The level-150 surface of the loaded volume: the run sequence's validity
/// test, then the surface that the 's' key shows around the view.
extern CIsoSurface<unsigned char> surf;
