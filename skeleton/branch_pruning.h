// Branch pruning of a curve skeleton: whole end branches kept or removed.
//
// A curve thinning keeps an end wherever the boundary has a bump, so a curve
// skeleton carries many short spurs besides the limbs. Pruning voxel by
// voxel from the tips shortens the limbs too; here the decision is per end
// branch (the voxels from an end to the first junction, a voxel of three or
// more skeleton neighbours): a kept branch stays whole, its end where the
// thinning put it, and the rest of the skeleton is peeled back to what is
// kept.
//
// selectBranches first removes the simple voxels that are not ends (a
// curve thinning leaves some beside diagonal steps and at tips), so that
// every end is a voxel of one neighbour, then decides by coverage, in the
// spirit of path-based skeletons
// with invalidation spheres (TEASAR, Sato et al. 2000): in each 26-connected
// component, from the voxel of largest radius r (the root), the path to the
// farthest voxel not yet covered (farthest along the skeleton, physical step
// lengths) is added, again and again, and each path voxel p covers the
// voxels of its component within s * r(p) + c of it, c = the largest side
// of the box around the skeleton's maximal balls (the object's extent, not
// the grid's) / 64 in the same units. The paths follow the skeleton's middle (steps
// on thin voxels weigh more, as in TEASAR), and the loops and the root,
// which every pruning keeps, cover from the start. A path's end (target) is
// dropped again when the end of its end branch turns out covered by the
// other paths, or by its own path only after a detour (a curve that runs
// back along the body it left, as thinnings leave on digital tubes; the
// branch is then trimmed back to where the detour starts); a dropped path
// no longer covers, and the next round chooses in its place. The end
// branches that hold a target are kept whole. Both terms of the cover scale
// with the object, so a setting means the same at every resolution: s = 2
// gives the bunny of shared/data 3 ends and 1 junction at 128^3 and 256^3
// and at thresholds -1, -5 and q0.02 (95 and 1039 ends unpruned at q0.02),
// a ball one voxel near its centre, and the tube shapes of tools/shapes.h
// their ends, junctions, branches and loops at 64^3 to 256^3.
//
// pruneBranchesByImportance decides by importance: an end branch is kept
// when one of its voxels has an importance of at least the value, and so is
// every such voxel.
//
// Both then remove, again and again, the simple voxels that are neither kept
// nor on a path (a spur from its tip inward, a junction whose spurs went),
// so the number of 26-connected components and the Euler number do not
// change; a loop's voxels are not simple and stay. Every component keeps at
// least its voxel of largest radius (a ball thins to about its centre).
//
// selectBranches last cuts every end branch back to its cap: the longest
// tail whose maximal balls each lie within the ball of a voxel before the
// cut (reaching at most half a step plus 12 % of that ball's radius beyond
// it) goes. A thinning runs a tube's curve on past the centre of its round
// cap, or in a hook along a flat end out to its rim; those voxels' balls
// add nothing to the shape the skeleton describes, only length (the T
// junction of tools/shapes.h at 256^3: branches 23 to 32 % long, 2 % after).
// A limb that tapers keeps its tip, where each ball reaches beyond the one
// before it.
//
// Conventions: marks non-zero = skeleton voxel; voxel (x, y, z) is
// v[z][y][x]; the skeleton keeps `border` >= 1 empty voxels on every side.
#pragma once

#include "volume/Volume.h"
#include "volume/grid_geometry.h"

namespace fluxskel {

/// The strength s of selectBranches that --curve uses. The bunny of
/// shared/data at q0.02, ends (junctions) at 128^3 and 256^3: s = 1 12 (10)
/// and 24 (20), s = 1.5 5 (3) and 8 (6), s = 2 3 (1) and 3 (1), s = 3 2 (0)
/// and 2 (0). Meshes of Debian's libcgal-demo voxelised by
/// bench/voxelise_mesh.py, ends at 128^3 -> 256^3 for s = 1.5 / 2 / 3: camel
/// 5 -> 11 / 5 -> 9 / 5 -> 4, cow 8 -> 10 / 5 -> 7 / 1 -> 1, dino 8 -> 12 /
/// 8 -> 11 / 4 -> 8, elephant 11 -> 9 / 6 -> 6 / 2 -> 2, cactus 4 -> 4 at
/// all three: s = 3 drops legs (the cow keeps 1 end, the elephant 2).
constexpr double kDefaultBranchStrength = 2.0;

struct BranchSelection {
    double strength = kDefaultBranchStrength;  ///< s; 0 or less keeps every branch
    /// Step lengths along x, y, z; the distances of `dist` must be in the
    /// same units (unit spacing: voxels).
    GridSpacing spacing;
    int border = 2;  ///< empty voxels on every side (the grid is the rest)
};

/// Removes the end branches that no path of the coverage selection ends in
/// (see above). `dist` gives the radius at each voxel. Returns the voxels
/// removed. Fatal: volumes of different sizes, a border below 1, a skeleton
/// voxel within the border.
long long selectBranches(Volume<unsigned char>& marks, const Volume<float>& dist, const BranchSelection& how);

/// Removes the end branches whose voxels' importance is all below `value`,
/// whole (see above); a value of 0 or less removes nothing. Returns the
/// voxels removed. Fatal as selectBranches.
long long pruneBranchesByImportance(Volume<unsigned char>& marks, const Volume<float>& importance, float value,
                                    int border);

}  // namespace fluxskel
