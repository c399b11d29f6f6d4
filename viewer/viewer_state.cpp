// Definitions of the viewer's state. skel, imp_thr and surf stand in this
// order on purpose: that is the order of their static initialisation.
#include "viewer/viewer_state.h"

int buttons[256] = {};
float imp_step = 1e-5f;
int win_x = 800, win_y = 800;
float max_depth = 0.0f;
int win_id = 0;
GLUquadric* quad = nullptr;
int mx = 0, my = 0;
int mouse_down[3] = {0, 0, 0};

collapseSkel3d skel;
float imp_thr = imp_step;
CIsoSurface<unsigned char> surf;
