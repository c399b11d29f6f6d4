// Files of the skeleton graph: SWC trees, VTK XML PolyData, JSON and a CSV
// branch table; the format follows the file's extension.
//
//  .swc  One tree per component, samples "n T x y z R P" (physical position,
//        radius, parent; -1 for the tree's root), parents before children.
//        Samples: the nodes at their centroids and the voxels of the branches
//        between them. Types T: 6 end node, 5 junction node, 7 a surface,
//        loop or isolated node, 0 a branch voxel. The root is the
//        component's first end node (else its first node); the trees are
//        walked depth first. A branch that comes back to a node already in
//        the tree (a loop) is cut there: its last sample keeps its parent
//        and is not joined to the node; a comment line
//        "# cut: branch B, sample S not joined to sample T (node N)" lists
//        each cut.
//  .vtp  ASCII VTK XML PolyData: one polyline per branch (a loop repeats its
//        first point at the end), points from GraphBranch::points; point
//        data "radius" and "importance", cell data "branch_id", "length",
//        "kind" (0 end-end, 1 end-junction, 2 junction-junction, 3 loop) and
//        "component".
//  .json Grid, totals, components, nodes, branches with their voxel paths,
//        surface pieces with their voxels (voxel indices of the input grid).
//  .csv  The branch table, one row per branch.
// The graphs of the labels of a label volume (labelGraphsText) carry the
// label on everything, with branch, node, piece and component numbers
// counted within each label: .swc one label's trees, the header's second
// line "# label L"; .vtp point and cell data "label" (UInt32); .json
// "totals" summed over the labels, "labels" with each label's totals, and
// "label" first in every component, node, branch and surface piece; .csv a
// first column "label".
// Every file is written under a temporary name beside the target and renamed
// when complete, so a failed write leaves no partial file under the name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graph/skeleton_graph.h"

namespace fluxskel {

enum class GraphFormat { Unknown, Swc, Vtp, Json, Csv };

/// The format named by the path's extension (".swc", ".vtp", ".json",
/// ".csv", any case); Unknown otherwise.
GraphFormat graphFormatOf(const std::string& path);

std::string graphSwc(const SkeletonGraph& g);
std::string graphVtp(const SkeletonGraph& g);
std::string graphJson(const SkeletonGraph& g);
std::string graphCsv(const SkeletonGraph& g);

/// Writes g to `path` in the format of its extension. False with a one-line
/// reason in `error` for an unknown extension or a failed write.
bool writeGraphFile(const SkeletonGraph& g, const std::string& path, std::string& error);

/// One label's graph among those of a label volume.
struct LabelGraph {
    std::uint32_t label;
    const SkeletonGraph* graph;
};

/// The labels' graphs in `format` (not Unknown; Swc: exactly one graph),
/// in the order given; `grid` is the grid of all of them (the .json's).
std::string labelGraphsText(GraphFormat format, const std::vector<LabelGraph>& graphs, const GridGeometry& grid);

/// labelGraphsText in the format of the path's extension (a known one),
/// written whole or not at all. False with a one-line reason in `error`.
bool writeLabelGraphs(const std::vector<LabelGraph>& graphs, const GridGeometry& grid, const std::string& path,
                      std::string& error);

/// Builds the graph of a skeleton (see buildSkeletonGraph) and writes it to
/// every path, in order; `totals` are the graph's, `written` the paths
/// written. Stops at the first failure: false with a one-line reason in
/// `error`.
bool writeGraphOutputs(const std::vector<std::string>& paths, const Volume<unsigned char>& marks,
                       const Volume<float>& dist, const Volume<float>& importance, int border, const GridGeometry& grid,
                       GraphTotals& totals, std::vector<std::string>& written, std::string& error);

}  // namespace fluxskel
