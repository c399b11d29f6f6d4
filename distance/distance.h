// Distance transforms of a thresholded byte volume.
//
// Object: voxels whose value is > t; background (feature voxels): <= t.
// Volumes are indexed vol[z][y][x] (x fastest in memory); w, h, d are the
// width, height and depth. Outputs are supplied by the caller, already sized
// w x h x d; the functions do not resize them (a mismatch stops the
// program).
#pragma once

#include "volume/Volume.h"

/// Stands for an infinite distance (no background voxel found).
constexpr int FT_INFINITY = 100000001;

/// Exact Euclidean feature transform. On return F[z][y][x] is the linear index
///   zf + d*(yf + h*xf)
/// of the nearest background voxel (xf, yf, zf); a background voxel maps to
/// itself. Among equally near background voxels the one with the smallest zf
/// wins, then the smallest yf, then the smallest xf (each pass keeps the
/// candidate with the smaller coordinate along its axis). Rows without any
/// background voxel are allowed: every voxel still gets its exact nearest
/// background voxel. A volume without any background voxel gives -1
/// everywhere. V is not modified. Linear time; scratch of a few lines.
/// Stops the program if F is not w x h x d, if w*h*d exceeds the int range
/// or a side reaches 2^28.
void ft_3d(Volume<int>& F, Volume<unsigned char>& V, int t);

/// Exact squared Euclidean distance to the nearest background voxel
/// (0 on background), or FT_INFINITY when the volume holds none. Separable:
/// row distances, then lower envelopes along y and along z, in saturating
/// arithmetic where FT_INFINITY absorbs every sum.
void edt_3d(Volume<int>& out, Volume<unsigned char>& V, int t);

/// Two-pass chamfer distance over the 26-neighbourhood with weights
/// {face, edge, corner}: 0 on background, FT_INFINITY on object before the
/// passes. The forward pass covers slices 1 .. d-1, the backward pass slices
/// d-2 .. 0; both only rows 1 .. h-2 and columns 1 .. w-2, so the outermost
/// rows and columns of every slice keep their initial values. Sums do not
/// saturate. Works in place in `out`.
void wedt_3d(Volume<int>& out, Volume<unsigned char>& V, int t, int* weights);
/// Weight sets: 3-4-5; city block {1, FT_INFINITY, FT_INFINITY}; chessboard {1, 1, 1}.
void set_weight_345(int* weights);
void set_weight_city_block(int* weights);
void set_weight_chessboard(int* weights);
