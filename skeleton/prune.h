// Topology-safe pruning of a skeleton by its importance.
//
// pruneSkeleton removes from an object the simple voxels whose importance is
// below a value, lowest importance first, again and again until no voxel
// below the value is simple. A voxel that is not simple stays, whatever its
// importance, and so does every voxel whose importance is at least the value.
// Only simple voxels are removed, so the number of 26-connected components
// and the Euler number of the object do not change and no piece comes loose:
// what remains is the important part of the skeleton together with the
// voxels that connect it.
//
// An end of the skeleton that holds importance only because the importance
// arrived there and then jumped on (the collapse's projection walk moves
// density up to about 3.6 voxels along the velocity) would stay as the tip
// of a spur to nowhere, several of them a branch, more at higher resolution.
// So an end at or above the value counts as below it when some voxel within
// kReach = 4 voxels (along each axis) holds at least its importance but lies
// more than 3 * kReach steps away along the skeleton: its importance went
// there. The peel runs again until no such end is left. On the bunny of
// shared/data this made the end counts at 128^3 and 256^3 agree within 20 %
// (12 and 14 at a value of 0.03, against 12 and 16 without it). At a value
// of 0 or less the rule does not apply (no importance is below it).
//
// It is the repeated peel of simplify_skel (lowest value first, simple voxels
// only) without its first call's rebuild from a threshold, which can cut a
// skeleton apart. A priority queue holds the candidates, so the whole peel is
// one pass of O(n log n) for n object voxels instead of one scan of the
// volume per layer.
//
// Conventions: voxel (x, y, z) of a volume v is v[z][y][x]; any non-zero mark
// is object (26-connected object, 6-connected background). Object voxels must
// not lie on the outermost layer of the volume (the readers' border keeps
// them inside).
#pragma once

#include "volume/Volume.h"

namespace fluxskel {

/// Removes (sets to 0) the simple voxels of `marks` whose `importance` is
/// below `value` (NaN counts as below) and, with `curve`, also the simple
/// voxels at or above it that are not the end of a curve (exactly one object
/// neighbour), which thins the important part to curves whose ends are its
/// important tips. Lowest importance first; among equal
/// importances the voxel with the smaller `order` value goes first (the
/// distance to the boundary peels from outside in), then the one earlier in
/// scan order (z outermost, x innermost). After each removal the object
/// neighbours of the removed voxel are considered again; ends whose
/// importance went on (see above) are then taken as below the value and the
/// peel repeats. Returns the number of voxels removed. `importance` and `order` are only read.
/// Fatal: volumes of different dimensions, an object voxel on the outermost
/// layer.
long long pruneSkeleton(Volume<unsigned char>& marks, const Volume<float>& importance,
                        const Volume<float>& order, float value, bool curve = false);

}  // namespace fluxskel
