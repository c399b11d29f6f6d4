// Measures of the skeleton graph: the length of a digital centre path, the
// Euler number of a voxel set from its neighbourhood masks, and the area a
// sheet voxel stands for.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace fluxskel {

using Point3 = std::array<double, 3>;

/// Length of the polyline `points` after smoothing each coordinate with a
/// Gaussian of `sigma` points along the path (kernel cut at 3 sigma). Open
/// paths are extended past their ends by point reflection (p[-k] = 2 p[0] -
/// p[k]), so the ends stay fixed and straight lines stay straight; closed
/// paths (the last point joins the first; the first point is not repeated)
/// wrap around. Fewer than two points: 0.
double smoothedLength(const std::vector<Point3>& points, bool closed, double sigma = 2.0);

/// Bit k of a neighbourhood mask stands for the voxel at offset (dx, dy, dz)
/// with k = (dz+1)*9 + (dy+1)*3 + (dx+1); bit 13 is the voxel itself.
constexpr int neighbourBit(int dx, int dy, int dz) { return (dz + 1) * 9 + (dy + 1) * 3 + (dx + 1); }

/// The share of one voxel in the Euler number V - E + F - C of the union of
/// the closed unit cubes of a voxel set: `mask` holds the set's voxels among
/// its 26 neighbours. Each vertex, edge and face of the voxel's cube is
/// counted by the first voxel in scan order (z, then y, then x) that holds
/// it, so summing over the set's voxels gives its Euler number.
int eulerShare(std::uint32_t mask);

/// The area that one voxel of a one-voxel-thick sheet stands for: the face
/// of its column along k divided by |n_k|, n the unit normal of the sheet
/// there and k its largest component, so that a slanted sheet, one voxel per
/// column along k, is not undercounted. The normal is the axis of least
/// spread of `offsets` (the sheet's voxels near this one, relative to it and
/// in physical units, the voxel itself included). `spacing` is the grid's
/// (x, y, z); the face along k is the product of the other two. Fewer than
/// three voxels or all of them on one line: the face along z.
double sheetVoxelArea(const std::vector<Point3>& offsets, const double spacing[3]);

}  // namespace fluxskel
