// The skeletonizer's fields on a grid with per-axis voxel spacing.
//
// The distance, the velocity and the flux are physical quantities: on a grid
// of boxes sx x sy x sz they are measured in the spacing's units, while the
// thinning and its topology tests stay on the grid (neighbourhoods of voxels).
// These are the anisotropic counterparts of init's distance and kernel
// tables and of hj3d's velocity; a unit spacing keeps the grid's own code.
// Conventions as in collapseSkel3d.h (vol[z][y][x], the 3x3x3 table index
// (dz+1)*9 + (dy+1)*3 + (dx+1)).
#pragma once

#include "volume/grid_geometry.h"
#include "skeleton/collapseSkel3d.h"

namespace fluxskel {

/// The 27 unit physical directions to the neighbours,
/// (sx*dx, sy*dy, sz*dz) / (|.| + 1e-7), three floats per entry; the centre
/// entry is (0, 0, 0). dir81 holds 81 floats.
void physicalDirections(const GridSpacing& s, float* dir81);

/// init's distance step on a grid of spacing s, into sk's volumes (sized by
/// init): the unit physical directions into sk.kernel_dir, the anisotropic
/// feature transform into sk.ft, the physical distance into sk.dist and the
/// object marks (255 where V > t) into sk.thin_img. Returns the largest
/// distance.
float physicalDistances(collapseSkel3d& sk, Volume<unsigned char>& V, int t, const GridSpacing& s);

/// The velocity at every object voxel of sk.thin_img: the unit gradient of
/// sk.dist in physical units (the smoothed central differences of hj3d, each
/// divided by its axis' spacing). Where the gradient vanishes the velocity
/// is left as it was. Object voxels lie inside the outermost layer.
void physicalVelocity(collapseSkel3d& sk, const GridSpacing& s);

}  // namespace fluxskel
