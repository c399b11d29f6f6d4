// Distance transforms of a thresholded byte volume.
//
// Object: voxels whose value is > t; background (feature voxels): <= t.
// Volumes are indexed vol[z][y][x] (x fastest in memory); w, h, d are the
// width, height and depth. Outputs are supplied by the caller, already sized
// w x h x d; the functions do not resize them.
#pragma once

#include "volume/Volume.h"

/// Stands for an infinite distance (no background voxel found).
constexpr int FT_INFINITY = 100000001;

/// Exact Euclidean feature transform. On return F[z][y][x] is the linear index
///   zf + d*(yf + h*xf)
/// of the nearest background voxel (xf, yf, zf); a background voxel maps to
/// itself. Ties: the candidate with the smaller coordinate along each pass's
/// axis wins (x, then y, then z). V is not modified.
void ft_3d(Volume<int>& F, Volume<unsigned char>& V, int t);

/// Exact squared Euclidean distance to the nearest background voxel
/// (0 on background), or FT_INFINITY when the volume holds none.
void edt_3d(Volume<int>& out, Volume<unsigned char>& V, int t);

/// Two-pass chamfer distance with weights {face, edge, corner}.
void wedt_3d(Volume<int>& out, Volume<unsigned char>& V, int t, int* weights);
void set_weight_345(int* weights);
void set_weight_city_block(int* weights);
void set_weight_chessboard(int* weights);
