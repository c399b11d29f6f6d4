// Feature transform and distance on a grid whose voxels are boxes with
// per-axis spacing (anisotropic voxels: thick slices of CT and MRI,
// light-sheet and electron microscopy stacks).
//
// Object: voxels whose value is > t; background (feature voxels): <= t.
// Volumes are indexed vol[z][y][x]; w, h, d are width, height and depth.
// Voxel (x, y, z) sits at the physical point (sx*x, sy*y, sz*z); distances
// are Euclidean in those physical units.
#pragma once

#include "volume/Volume.h"
#include "volume/grid_geometry.h"

namespace fluxskel {

/// Exact Euclidean feature transform with spacing s. On return F[z][y][x] is
/// the linear index zf + d*(yf + h*xf) of a background voxel nearest to
/// (x, y, z) in physical distance; a background voxel maps to itself. Among
/// equally near background voxels which one is chosen is unspecified (the
/// comparisons are in double precision). A volume without any background
/// voxel gives -1 everywhere. V is not modified. Linear time.
/// Fatal: F not w x h x d, w*h*d above the int range or a side of 2^28 or
/// more, a spacing that is not finite and positive.
void ft_3d_aniso(Volume<int>& F, Volume<unsigned char>& V, int t, const GridSpacing& s);

/// dist[z][y][x] = the physical distance from (x, y, z) to its feature voxel
/// F[z][y][x] (a transform as above), in float; 0 where F is -1. Returns the
/// largest value. Fatal: dist and F of different sizes.
float featureDistance(Volume<float>& dist, Volume<int>& F, const GridSpacing& s);

}  // namespace fluxskel
