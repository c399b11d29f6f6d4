// End points and junctions of a skeleton.
//
// Counts, over the object of a byte volume (non-zero voxels, 26-adjacency):
//  - ends: voxels with exactly one object neighbour (the ends of curves);
//  - junctions: 26-connected groups of voxels with three or more object
//    neighbours (where branches meet; a thick crossing is one junction).
//    These are junction clusters, not the graph's junction nodes
//    (graph/skeleton_graph.h): the graph merges the same clusters into
//    nodes but calls a node a junction only when three or more branch ends
//    meet there, so a cluster that two branches pass through (a staircase
//    corner, a thick spot) counts here and not there. On curves the ends
//    are the same voxels in both (the graph's sheets take in the ends
//    beside them);
//  - simple voxels, and among them those that are not ends: after a curve
//    thinning that kept the topology every survivor is either not simple or
//    the end of a curve, so that count must be 0.
// Object voxels must not lie on the outermost layer of the volume.
#pragma once

#include "volume/Volume.h"
#include "topology/object_rows.h"

namespace fluxskel {

struct BranchPoints {
    long long voxels = 0;
    long long ends = 0;
    long long junctions = 0;
    long long simple = 0;         ///< voxels whose removal keeps the topology
    long long simpleNotEnds = 0;  ///< simple voxels that are not ends
    /// Voxels inside a sheet: two skeleton neighbours or more and the
    /// background on two sides (backgroundSides, graph/skeleton_voxels.h),
    /// the seeds of the graph's surface pieces. None on a curve skeleton.
    long long sheets = 0;
};

/// Fatal: an object voxel on the outermost layer.
BranchPoints countBranchPoints(Volume<unsigned char>& marks);

/// The same counts on the skeleton packed into bit rows (objectRows with
/// level 0), so that one packing serves this and objectTopology.
BranchPoints countBranchPoints(const ObjectRows& rows);

}  // namespace fluxskel
