// SkeletonGraph: the voxels of a skeleton as a graph of nodes and branches,
// with the sheets of a surface skeleton kept apart as surface pieces.
//
// Input: the voxel marks of a skeleton (non-zero = skeleton voxel), the
// distance volume (distance of each voxel to its nearest background voxel,
// in voxel steps) and the importance volume, all of one size and with
// `border` empty voxels on every side (the readers' border). Axes: x column,
// y row, z slice; voxel (x, y, z) of a volume v is v[z][y][x]. Every
// skeleton voxel must keep its 26 neighbours inside the volume (border >= 1).
//
// Output conventions:
//  - Voxel indices are those of the input grid: the border is dropped, so
//    index = bordered index - border.
//  - Physical position = origin + spacing * index, per axis (GridGeometry).
//  - Radius = the distance to the boundary, in physical units: the distance
//    volume's value (voxel centre to the nearest background voxel centre)
//    times spacing[0] (distances are measured on an isotropic grid), or the
//    value itself when GridGeometry::physicalDistance says the distances
//    were measured with the grid's spacing already. Of all
//    the background voxels around a deep voxel one lies close outside the
//    sampled shape's surface, so this is that surface's distance plus a
//    small fraction of a voxel (the torus test: 0.12 voxel).
//
// How the graph is made:
//  1. Every skeleton voxel is classified by its 26 skeleton neighbours:
//     end (1), branch (2), junction (3 or more), isolated (0).
//  2. Sheets: a voxel is a sheet voxel when its skeleton neighbours split the
//     background of its 18-neighbourhood into two or more 6-connected sides
//     that touch its faces (the surface classes of Malandain, Bertrand and
//     Ayache, "Topological segmentation of discrete surfaces", IJCV 1993; a
//     curve voxel leaves one side). Sheet voxels then take in every
//     neighbour that is not a curve leaving the sheet (one sheet neighbour
//     and one other), until none is added: rims, junctions and thick spots
//     at a sheet join it. Each 26-connected set of sheet voxels is a surface
//     piece: voxel count and area (each voxel adds the area of its column
//     along the dominant axis k of the sheet's normal n, 1 / |n_k| voxel
//     faces, n from the principal axes of the piece's voxels in its 3x3x3
//     block). Each piece gets one node of kind Surface, at the centroid of
//     its voxels; branches that run into the sheet end there.
//  3. Nodes: 26-adjacent junction voxels merge into one node at their
//     centroid; each end voxel is a node. A node's kind follows from its
//     degree (the branch ends on it): 0 isolated, 1 end, 3 or more junction.
//     A node of degree 2 is no junction (a corner of a staircase, a thick
//     spot): its voxels join the branch through it.
//  4. Branches: the ordered voxel paths between nodes. A closed loop without
//     any node becomes one branch whose first and last node is the loop's
//     first voxel in scan order (smallest z, then y, then x), of kind Loop.
//     A loop of at most 8 voxels of its own through a single node (a corner
//     of a thick junction, a ring around one background voxel) becomes part
//     of that node (or surface piece); the node's Euler number keeps a real
//     tunnel counted among the loops.
//  5. Every skeleton voxel belongs to exactly one node, branch or surface
//     piece (surface nodes own no voxels).
//
// Branch length: the centre path (the end nodes' positions and the branch's
// voxels between them) is smoothed with a Gaussian of sigma = 2 voxel steps
// along the path, the ends extended by point reflection so that they stay
// fixed and straight lines stay straight (a closed loop wraps around), and
// the segment lengths of the smoothed path are summed. This removes the
// staircase bias of counting voxel steps (+8 % at slope 1:2); the error
// left is below 0.5 % on digital lines of slopes 1:1, 1:2 and 1:3 and on a
// digital circle of radius 20 (see the tests).
//
// Loops: the independent loops of a component are its cycle rank,
// branches - nodes + 1, plus 1 - chi for every surface piece and merged
// junction cluster whose own Euler number chi is not 1 (a sheet with a hole,
// a junction blob around a tunnel). Branches meet nodes and pieces at single
// voxels, so the sum is components - Euler number of the skeleton, the
// count the topology report implies: tunnels less cavities (a closed sheet
// around a cavity of the object counts -1).
#pragma once

#include <array>
#include <vector>

#include "volume/Volume.h"
#include "volume/grid_geometry.h"

namespace fluxskel {

/// A voxel of the input grid (border dropped).
struct GraphVoxel {
    int x, y, z;
};

enum class NodeKind { Isolated, End, Junction, Loop, Surface };
enum class BranchKind { EndEnd, EndJunction, JunctionJunction, Loop };

/// Lower-case names as the files write them: "isolated", "end", "junction",
/// "loop", "surface"; "end-end", "end-junction", "junction-junction", "loop".
const char* nodeKindName(NodeKind k);
const char* branchKindName(BranchKind k);

struct GraphNode {
    NodeKind kind = NodeKind::End;
    double index[3] = {0, 0, 0};     ///< centroid in voxel indices of the input grid
    double position[3] = {0, 0, 0};  ///< physical position of the centroid
    double radius = 0;               ///< at the node's voxel nearest the centroid
    double importance = 0;           ///< at that voxel
    int degree = 0;                  ///< branch ends on the node (a loop counts twice)
    int component = 0;
    int surface = -1;                ///< the surface piece of a Surface node, else -1
    std::vector<GraphVoxel> voxels;  ///< the voxels the node owns (none for Surface)
};

/// Branch kinds: a Surface node counts as a junction (the branch joins the
/// rest of the skeleton there); Isolated never occurs at a branch end.
struct GraphBranch {
    BranchKind kind = BranchKind::EndEnd;
    int node[2] = {0, 0};
    /// The branch's own voxels from node[0] to node[1], ends excluded.
    std::vector<GraphVoxel> path;
    /// The centre path: node[0]'s position (a Surface end: the sheet voxel
    /// the branch touches), the path's voxels, node[1]'s position; physical.
    std::vector<std::array<double, 3>> points;
    /// Radius and importance at each point (a node end: the node's values).
    std::vector<double> pointRadius, pointImportance;
    double length = 0;      ///< smoothed centre path, physical units
    double endToEnd = 0;    ///< distance between the first and last point
    double meanRadius = 0, minRadius = 0;
    double meanImportance = 0, maxImportance = 0;
    int component = 0;
};

struct SurfacePiece {
    long long voxelCount = 0;
    double area = 0;  ///< physical units squared
    int node = -1;    ///< its Surface node
    int component = 0;
    std::vector<GraphVoxel> voxels;
};

struct GraphTotals {
    long long nodes = 0, branches = 0, surfacePieces = 0, components = 0;
    long long loops = 0;         ///< independent loops (see above)
    long long curveLoops = 0;    ///< of which the cycle rank of nodes and branches
    long long skeletonVoxels = 0, surfaceVoxels = 0;
    double length = 0;           ///< sum of the branch lengths
    double surfaceArea = 0;
};

struct SkeletonGraph {
    std::vector<GraphNode> nodes;
    std::vector<GraphBranch> branches;
    std::vector<SurfacePiece> surfaces;
    std::vector<GraphTotals> components;  ///< per component, in order of first voxel
    GraphTotals totals;
    GridGeometry grid;
};

/// Builds the graph of the skeleton `marks` (see the conventions above).
/// dist and importance must have the size of marks. `at`: the input grid's
/// index of marks' first voxel inside the border, for a crop of a larger
/// grid (a label's box); indices and positions are then the larger grid's. Fatal (unit
/// "SkeletonGraph"): volumes of different sizes, a border below 1, a
/// skeleton voxel within `border` of the volume's edge.
SkeletonGraph buildSkeletonGraph(const Volume<unsigned char>& marks, const Volume<float>& dist,
                                 const Volume<float>& importance, int border, const GridGeometry& grid,
                                 const GraphVoxel& at = GraphVoxel{0, 0, 0});

}  // namespace fluxskel
