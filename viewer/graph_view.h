// The graph view: the skeleton's graph (graph/skeleton_graph.h) drawn as
// lines along its branches, coloured on the ramp of the scene (float2rgb)
// by branch length or by mean radius, and its nodes as points, ends and
// junctions each in a colour of their own that the ramp never takes; the
// voxels of its sheets (a medial surface's surface pieces) as small grey
// points.
//
// Coordinates: the view's (voxel (x, y, z) of the bordered volume at
// (x, y, z)), so the lines lie inside the object's surface and on the
// voxels of the skeleton view. Lengths and radii: the graph's physical
// units.
#pragma once

#include <vector>

#include "graph/skeleton_graph.h"
#include "viewer/legend.h"
#include "viewer/scene.h"

class collapseSkel3d;

/// What colours the branches.
enum class GraphColouring { Length, Radius };

/// The colours of the nodes: ends (and isolated points) magenta, junctions
/// (and the nodes where branches meet a sheet) black. Loop nodes, a point
/// of a loop without junctions, are not drawn.
extern const float kGraphEndColour[3];
extern const float kGraphJunctionColour[3];
extern const float kGraphSheetColour[3];

/// The graph of the skeleton in skel's marks, with the radius from dist and
/// the importance from imp, on a grid of voxel size `spacing` (x, y, z;
/// the distances physical already when it is not 1 1 1, as the run measures
/// them).
fluxskel::SkeletonGraph viewerGraph(const collapseSkel3d& skel, const double spacing[3]);

/// The geometry of the view: two vertices (x, y, z) per line segment with a
/// colour (r, g, b) per vertex, one vertex per drawn node with its colour,
/// one per sheet voxel, and the range of the branch values (ViewRange: least
/// and greatest value, the ramp from the first to the second, the branches
/// counted).
struct GraphGeometry {
    std::vector<float> lines, lineColours;
    std::vector<float> points, pointColours;
    std::vector<float> sheets;
    ViewRange range;
    bool voxelUnits = true;  ///< the graph's grid is the voxel grid (spacing 1 1 1)
};

/// The branches of g as polylines from node[0]'s point through the path's
/// voxels to node[1]'s point (the graph's centre path; a loop closes on its
/// node), coloured by the branch's value; `border` is the readers' border
/// the graph dropped from its indices.
GraphGeometry graphGeometry(const fluxskel::SkeletonGraph& g, int border, GraphColouring by);

/// The legend of the view: title "branch length" or "mean radius" (with
/// ", vox" on the voxel grid), the
/// range of g's branches, and what the points are (the sheets' when the
/// geometry has any).
LegendScale graphLegend(const GraphGeometry& geometry, GraphColouring by);

/// Draws the geometry after the view, unlit, lines 3 pixels wide, node
/// points 9 pixels and sheet points 3, with the depth test, so that a surface drawn after it covers
/// it translucently.
class GraphLayer : public FrameLayer {
public:
    void set(GraphGeometry g) { geometry_ = std::move(g); }
    void drawInModel() override;

private:
    GraphGeometry geometry_;
};
