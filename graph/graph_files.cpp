/*
 * Turns one skeleton graph, or the graphs of several labels, into the text of a graph file and
 * writes it in the format its path's extension names. SwcWriter walks a graph into numbered trees;
 * the other formats have builders shared between the single-graph and the labelled functions,
 * which differ in a flag or a row prefix. A text is complete in memory before the atomic writer
 * gets it. The text builders read the graphs without changing them, and the writing functions
 * report failure by false and an error string.
 */
#include "graph/graph_files.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "graph/graph_measures.h"
#include "process/atomic_file.h"
#include "process/fatal.h"
#include "process/printable.h"

namespace fluxskel {

// The last dot counts only if it belongs to the file name and not to a directory: in
// "runs.v2/graph" the dot is at 4 and the slash at 7, so the format is Unknown. A name that ends
// in a dot has an empty extension and is Unknown too.
GraphFormat graphFormatOf(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return GraphFormat::Unknown;
    std::string ext = path.substr(dot + 1);
    // The cast is needed because tolower takes an unsigned char value or EOF, while a plain char
    // of a non-ASCII name can be negative.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "swc") return GraphFormat::Swc;
    if (ext == "vtp") return GraphFormat::Vtp;
    if (ext == "json") return GraphFormat::Json;
    if (ext == "csv") return GraphFormat::Csv;
    return GraphFormat::Unknown;
}

namespace {

// Numbers: 9 significant digits (floats survive exactly), null in JSON for
// what is not finite.
std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    return buf;
}
std::string jsonNum(double v) { return std::isfinite(v) ? num(v) : "null"; }
std::string triple(const double* v) { return "[" + jsonNum(v[0]) + ", " + jsonNum(v[1]) + ", " + jsonNum(v[2]) + "]"; }
std::string voxelList(const std::vector<GraphVoxel>& voxels) {
    std::string s = "[";
    for (std::size_t i = 0; i < voxels.size(); ++i) {
        const GraphVoxel& v = voxels[i];
        s += (i ? ", [" : "[") + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + "]";
    }
    return s + "]";
}

int swcType(NodeKind k) {
    switch (k) {
        case NodeKind::End: return 6;
        case NodeKind::Junction: return 5;
        default: return 7;
    }
}

// The SWC trees: samples numbered from 1 in the order they are written.
class SwcWriter {
public:
    // sample_ starts at 0 for every node, which can mean "not written yet" because sample numbers
    // begin at 1. labelLine is empty or a whole line with its newline, since write() puts it into
    // the header unchanged.
    SwcWriter(const SkeletonGraph& g, std::string labelLine)
        : g_(g), labelLine_(std::move(labelLine)), sample_(g.nodes.size(), 0), used_(g.branches.size(), 0) {
        incident_.resize(g.nodes.size());
        for (int b = 0; b < int(g.branches.size()); ++b) {
            incident_[g.branches[b].node[0]].push_back({b, 0});
            incident_[g.branches[b].node[1]].push_back({b, 1});
        }
    }
    // The cuts are known only after the walks but stand above the samples, hence the separate
    // cuts_ and body_. Numbering and texts are not reset, so a writer serves for one call.
    std::string write() {
        std::vector<int> root(std::size_t(g_.components.size()), -1);
        for (int k = 0; k < int(g_.nodes.size()); ++k) {
            int& r = root[g_.nodes[k].component];
            // Takes the component's first node, then replaces it once by the first end node. With
            // kinds junction, end, end at nodes 0, 1, 2 the root moves from 0 to 1 and stays, as
            // node 1 is an end already.
            if (r < 0 || (g_.nodes[r].kind != NodeKind::End && g_.nodes[k].kind == NodeKind::End)) r = k;
        }
        for (std::size_t c = 0; c < root.size(); ++c) {
            body_ += "# tree " + std::to_string(c) + ": component " + std::to_string(c) + "\n";
            walk(root[c]);
        }
        std::string head = "# fluxskel skeleton graph: one tree per component, physical positions\n" + labelLine_ +
                           "# columns: n T x y z R P\n"
            "# types: 6 end node, 5 junction node, 7 surface, loop or isolated node, 0 branch voxel\n";
        return head + cuts_ + body_;
    }

private:
    int emit(int type, const double* p, double r, int parent) {
        const int n = next_++;
        body_ += std::to_string(n) + " " + std::to_string(type) + " " + num(p[0]) + " " + num(p[1]) + " " +
                 num(p[2]) + " " + num(r) + " " + std::to_string(parent) + "\n";
        return n;
    }
    // Storing the number also marks the node as reached, which is how walk tells a new node from
    // one that closes a loop.
    int emitNode(int k, int parent) {
        const GraphNode& nd = g_.nodes[k];
        return sample_[k] = emit(swcType(nd.kind), nd.position, nd.radius, parent);
    }
    // Uses its own stack, so a long chain of nodes costs no call depth. A node is written before
    // it is pushed, and a branch's voxels before the node at its far end, which keeps parents
    // above their children.
    void walk(int root) {
        emitNode(root, -1);
        std::vector<int> stack{root};
        while (!stack.empty()) {
            const int k = stack.back();
            stack.pop_back();
            for (const auto& [b, end] : incident_[k]) {
                // A branch is listed at both of its ends. Without this test it would be written
                // again from the far node, or twice from the one node of a loop.
                if (used_[b]) continue;
                used_[b] = 1;
                const GraphBranch& br = g_.branches[b];
                int parent = sample_[k];
                const int inner = int(br.points.size()) - 2;  // the path's voxels
                for (int i = 0; i < inner; ++i) {
                    // From end 1 the path is walked backwards. With 5 points inner is 3: end 0
                    // takes points 1, 2, 3 and end 1 takes 3, 2, 1. Two points, a branch between
                    // touching nodes, give no voxel samples.
                    const int p = end == 0 ? 1 + i : inner - i;
                    parent = emit(0, br.points[p].data(), br.pointRadius[p], parent);
                }
                // For a loop branch this is the node just left; its sample is set already, so the
                // branch ends in a cut.
                const int far = br.node[1 - end];
                if (sample_[far] == 0) {
                    emitNode(far, parent);
                    stack.push_back(far);
                } else {
                    cuts_ += "# cut: branch " + std::to_string(b) + ", sample " + std::to_string(parent) +
                             " not joined to sample " + std::to_string(sample_[far]) + " (node " +
                             std::to_string(far) + ")\n";
                }
            }
        }
    }

    const SkeletonGraph& g_;
    const std::string labelLine_;
    std::vector<int> sample_;
    std::vector<char> used_;
    std::vector<std::vector<std::pair<int, int>>> incident_;
    std::string body_, cuts_;
    int next_ = 1;
};

// The file holds the enumerator's own value, so reordering BranchKind would change what the codes
// in the .vtp mean.
int kindCode(BranchKind k) { return int(k); }

// count is the number of single values, not of tuples, so three-component data passes three times
// its number of points. value(i) returns the text of value i.
template <class F>
std::string dataArray(const char* type, const char* name, int components, std::size_t count, F value) {
    std::string s = std::string("        <DataArray type=\"") + type + "\"";
    if (name) s += std::string(" Name=\"") + name + "\"";
    if (components > 1) s += " NumberOfComponents=\"" + std::to_string(components) + "\"";
    s += " format=\"ascii\">\n";
    for (std::size_t i = 0; i < count; ++i)  // eight values a line
        s += (i % 8 == 0 ? "          " : " ") + value(i) + (i % 8 == 7 ? "\n" : "");
    // The loop itself ends a line after its eighth value, so only a partial last line is closed
    // here: 10 values make a line of 8 and one of 2, while 16 need nothing more.
    if (count % 8 != 0) s += "\n";
    return s + "        </DataArray>\n";
}

// Returns a whole object with both braces. The component list in jsonText strips the first
// character, so the text must go on starting with a single brace.
std::string totalsJson(const GraphTotals& t) {
    return "{\"nodes\": " + std::to_string(t.nodes) + ", \"branches\": " + std::to_string(t.branches) +
           ", \"surface_pieces\": " + std::to_string(t.surfacePieces) + ", \"loops\": " + std::to_string(t.loops) +
           ", \"curve_loops\": " + std::to_string(t.curveLoops) + ", \"length\": " + jsonNum(t.length) +
           ", \"surface_area\": " + jsonNum(t.surfaceArea) + ", \"skeleton_voxels\": " +
           std::to_string(t.skeletonVoxels) + ", \"surface_voxels\": " + std::to_string(t.surfaceVoxels) + "}";
}

}  // namespace

std::string graphSwc(const SkeletonGraph& g) { return SwcWriter(g, "").write(); }

namespace {

// The files' texts over one or several graphs: one graph as it always was,
// or the graphs of labels with a "label" field on everything.
std::string vtpText(const std::vector<LabelGraph>& graphs, bool labelled) {
    std::vector<const Point3*> points;
    std::vector<double> radius, importance;
    std::vector<long long> connectivity, offsets;
    std::vector<std::uint32_t> pointLabel;
    struct Cell {
        const GraphBranch* branch;
        int id;
        std::uint32_t label;
    };
    std::vector<Cell> cells;
    for (const LabelGraph& lg : graphs)
        for (std::size_t id = 0; id < lg.graph->branches.size(); ++id) {
            const GraphBranch& b = lg.graph->branches[id];
            for (std::size_t i = 0; i < b.points.size(); ++i) {
                // Polylines share no points: a node where three branches meet is written three
                // times. So connectivity just counts up, and an offset is the number of points up
                // to the end of its polyline. Branches of 3 and 2 points give connectivity 0 1 2 3
                // 4 and offsets 3 5.
                connectivity.push_back((long long)points.size());
                points.push_back(&b.points[i]);
                radius.push_back(b.pointRadius[i]);
                importance.push_back(b.pointImportance[i]);
                pointLabel.push_back(lg.label);
            }
            offsets.push_back((long long)points.size());
            // The id starts again at 0 in each graph, so among several labels a branch is named by
            // label and id together.
            cells.push_back({&b, int(id), lg.label});
        }
    const std::size_t nb = cells.size();
    std::string s =
        "<?xml version=\"1.0\"?>\n"
        "<VTKFile type=\"PolyData\" version=\"1.0\" byte_order=\"LittleEndian\" header_type=\"UInt64\">\n"
        "  <PolyData>\n"
        "    <Piece NumberOfPoints=\"" +
        std::to_string(points.size()) + "\" NumberOfVerts=\"0\" NumberOfLines=\"" + std::to_string(nb) +
        "\" NumberOfStrips=\"0\" NumberOfPolys=\"0\">\n"
        "      <PointData Scalars=\"radius\">\n";
    s += dataArray("Float64", "radius", 1, radius.size(), [&](std::size_t i) { return num(radius[i]); });
    s += dataArray("Float64", "importance", 1, importance.size(), [&](std::size_t i) { return num(importance[i]); });
    if (labelled)
        s += dataArray("UInt32", "label", 1, pointLabel.size(), [&](std::size_t i) { return std::to_string(pointLabel[i]); });
    s += "      </PointData>\n      <CellData Scalars=\"branch_id\">\n";
    s += dataArray("Int32", "branch_id", 1, nb, [&](std::size_t i) { return std::to_string(cells[i].id); });
    s += dataArray("Float64", "length", 1, nb, [&](std::size_t i) { return num(cells[i].branch->length); });
    s += dataArray("Int32", "kind", 1, nb, [&](std::size_t i) { return std::to_string(kindCode(cells[i].branch->kind)); });
    s += dataArray("Int32", "component", 1, nb, [&](std::size_t i) { return std::to_string(cells[i].branch->component); });
    if (labelled)
        s += dataArray("UInt32", "label", 1, nb, [&](std::size_t i) { return std::to_string(cells[i].label); });
    s += "      </CellData>\n      <Points>\n";
    // The coordinates are flattened: value i is coordinate i % 3 of point i / 3, so value 7 is the
    // y of point 2.
    s += dataArray("Float64", "Points", 3, points.size() * 3,
                   [&](std::size_t i) { return num((*points[i / 3])[i % 3]); });
    s += "      </Points>\n      <Lines>\n";
    s += dataArray("Int64", "connectivity", 1, connectivity.size(),
                   [&](std::size_t i) { return std::to_string(connectivity[i]); });
    s += dataArray("Int64", "offsets", 1, offsets.size(), [&](std::size_t i) { return std::to_string(offsets[i]); });
    s += "      </Lines>\n    </Piece>\n  </PolyData>\n</VTKFile>\n";
    return s;
}

// Omits the opening brace but writes the closing one, because jsonList puts the brace, and the
// label if there is one, in front. A surface node has an empty voxel list here; its voxels stand
// with its piece.
std::string nodeJson(std::size_t k, const GraphNode& n) {
    std::string s = "\"id\": " + std::to_string(k) + ", \"kind\": \"" + nodeKindName(n.kind) +
                    "\", \"degree\": " + std::to_string(n.degree) + ", \"component\": " + std::to_string(n.component) +
                    ", \"index\": " + triple(n.index) + ", \"position\": " + triple(n.position) +
                    ", \"radius\": " + jsonNum(n.radius) + ", \"importance\": " + jsonNum(n.importance);
    if (n.surface >= 0) s += ", \"surface_piece\": " + std::to_string(n.surface);
    return s + ", \"voxels\": " + voxelList(n.voxels) + "}";
}

// Lacks its opening brace, like nodeJson. The path leaves out the voxels of the end nodes, so it
// is "[]" when the two nodes touch.
std::string branchJson(std::size_t i, const GraphBranch& b) {
    return "\"id\": " + std::to_string(i) + ", \"nodes\": [" + std::to_string(b.node[0]) + ", " +
           std::to_string(b.node[1]) + "], \"kind\": \"" + branchKindName(b.kind) +
           "\", \"component\": " + std::to_string(b.component) + ", \"length\": " + jsonNum(b.length) +
           ", \"end_to_end\": " + jsonNum(b.endToEnd) + ", \"radius\": {\"mean\": " + jsonNum(b.meanRadius) +
           ", \"min\": " + jsonNum(b.minRadius) + "}, \"importance\": {\"mean\": " + jsonNum(b.meanImportance) +
           ", \"max\": " + jsonNum(b.maxImportance) + "}, \"path\": " + voxelList(b.path) + "}";
}

std::string pieceJson(std::size_t i, const SurfacePiece& p) {
    return "\"id\": " + std::to_string(i) + ", \"node\": " + std::to_string(p.node) +
           ", \"component\": " + std::to_string(p.component) + ", \"voxel_count\": " + std::to_string(p.voxelCount) +
           ", \"area\": " + jsonNum(p.area) + ", \"voxels\": " + voxelList(p.voxels) + "}";
}

// Plain sums also hold for the loop counts, which are themselves sums over components, and no
// component spans two graphs.
void addTotals(GraphTotals& into, const GraphTotals& t) {
    into.nodes += t.nodes, into.branches += t.branches, into.surfacePieces += t.surfacePieces;
    into.components += t.components, into.loops += t.loops, into.curveLoops += t.curveLoops;
    into.skeletonVoxels += t.skeletonVoxels, into.surfaceVoxels += t.surfaceVoxels;
    into.length += t.length, into.surfaceArea += t.surfaceArea;
}

// A JSON list, one element a line: item(graph, i) gives element i of a
// graph without its opening brace.
template <class Count, class Item>
std::string jsonList(const std::vector<LabelGraph>& graphs, bool labelled, Count count, Item item) {
    // Testing s and not i places the commas across graphs: with 0, 2 and 1 elements the first line
    // gets none and the next two do. The caller has written the opening bracket, so an empty list
    // adds just "]".
    std::string s;
    for (const LabelGraph& lg : graphs) {
        const std::string open = labelled ? "{\"label\": " + std::to_string(lg.label) + ", " : std::string("{");
        for (std::size_t i = 0; i < count(*lg.graph); ++i)
            s += std::string(s.empty() ? "\n    " : ",\n    ") + open + item(*lg.graph, i);
    }
    return s.empty() ? "]" : s + "\n  ]";
}

std::string jsonText(const std::vector<LabelGraph>& graphs, const GridGeometry& grid, bool labelled) {
    GraphTotals totals;
    for (const LabelGraph& lg : graphs) addTotals(totals, lg.graph->totals);
    std::string s = "{\n  \"grid\": {\"spacing\": " + triple(grid.spacing) + ", \"origin\": " + triple(grid.origin) +
                    "},\n  \"totals\": " + totalsJson(totals) + ",\n";
    if (labelled) {
        s += "  \"labels\": [";
        for (std::size_t i = 0; i < graphs.size(); ++i)
            s += std::string(i ? ",\n    " : "\n    ") + "{\"label\": " + std::to_string(graphs[i].label) +
                 ", \"totals\": " + totalsJson(graphs[i].graph->totals) + "}";
        s += graphs.empty() ? "],\n" : "\n  ],\n";
    }
    // jsonList supplies the opening brace, so totalsJson's own is cut off with substr(1). A
    // component's number is not written; it is the place in the list, counted within the label.
    s += "  \"components\": [" +
         jsonList(graphs, labelled, [](const SkeletonGraph& g) { return g.components.size(); },
                  [](const SkeletonGraph& g, std::size_t c) { return totalsJson(g.components[c]).substr(1); });
    s += ",\n  \"nodes\": [" +
         jsonList(graphs, labelled, [](const SkeletonGraph& g) { return g.nodes.size(); },
                  [](const SkeletonGraph& g, std::size_t k) { return nodeJson(k, g.nodes[k]); });
    s += ",\n  \"branches\": [" +
         jsonList(graphs, labelled, [](const SkeletonGraph& g) { return g.branches.size(); },
                  [](const SkeletonGraph& g, std::size_t i) { return branchJson(i, g.branches[i]); });
    s += ",\n  \"surface_pieces\": [" +
         jsonList(graphs, labelled, [](const SkeletonGraph& g) { return g.surfaces.size(); },
                  [](const SkeletonGraph& g, std::size_t i) { return pieceJson(i, g.surfaces[i]); });
    return s + "\n}\n";
}

// The columns must stay in the order in which csvRows writes the values. labelGraphsText puts the
// label column in front.
const char* const kCsvHeader =
    "branch,node_a,node_b,kind,component,voxels,length,end_to_end,radius_mean,radius_min,importance_mean,"
    "importance_max\n";

// prefix brings its own comma, "7," for label 7, and is empty for a lone graph. The voxels column
// counts the path without the end nodes and can be 0. A graph without branches adds no rows.
std::string csvRows(const SkeletonGraph& g, const std::string& prefix) {
    std::string s;
    for (std::size_t i = 0; i < g.branches.size(); ++i) {
        const GraphBranch& b = g.branches[i];
        s += prefix + std::to_string(i) + "," + std::to_string(b.node[0]) + "," + std::to_string(b.node[1]) + "," +
             branchKindName(b.kind) + "," + std::to_string(b.component) + "," + std::to_string(b.path.size()) + "," +
             num(b.length) + "," + num(b.endToEnd) + "," + num(b.meanRadius) + "," + num(b.minRadius) + "," +
             num(b.meanImportance) + "," + num(b.maxImportance) + "\n";
    }
    return s;
}

}  // namespace

std::string graphVtp(const SkeletonGraph& g) { return vtpText({LabelGraph{0, &g}}, false); }

std::string graphJson(const SkeletonGraph& g) { return jsonText({LabelGraph{0, &g}}, g.grid, false); }

std::string graphCsv(const SkeletonGraph& g) { return kCsvHeader + csvRows(g, ""); }

// An .swc takes a single graph because SwcWriter numbers samples from 1, and a second set of trees
// would repeat the numbers. The .csv has one header for all graphs and keeps it when the list is
// empty.
std::string labelGraphsText(GraphFormat format, const std::vector<LabelGraph>& graphs, const GridGeometry& grid) {
    std::string s;
    switch (format) {
        case GraphFormat::Swc:
            FLUXSKEL_CHECK(graphs.size() == 1, "graph files", "labelGraphsText", "graphs.size()==1");
            return SwcWriter(*graphs[0].graph, "# label " + std::to_string(graphs[0].label) + "\n").write();
        case GraphFormat::Vtp: return vtpText(graphs, true);
        case GraphFormat::Json: return jsonText(graphs, grid, true);
        case GraphFormat::Csv:
            s = std::string("label,") + kCsvHeader;
            for (const LabelGraph& lg : graphs) s += csvRows(*lg.graph, std::to_string(lg.label) + ",");
            return s;
        case GraphFormat::Unknown: break;
    }
    FLUXSKEL_CHECK(false, "graph files", "labelGraphsText", "a known format");
    return s;
}

namespace {

// Whole or not at all, never through a link (see process/atomic_file.h).
bool writeAtomically(const std::string& path, const std::string& text, std::string& error) {
    if (writeFileAtomically(path, text, error)) return true;
    // The right side reads the writer's reason before error is overwritten, so the message holds
    // both the path and the cause.
    error = "cannot write " + printable(path) + ": " + error;
    return false;
}

}  // namespace

bool writeGraphFile(const SkeletonGraph& g, const std::string& path, std::string& error) {
    switch (graphFormatOf(path)) {
        case GraphFormat::Swc: return writeAtomically(path, graphSwc(g), error);
        case GraphFormat::Vtp: return writeAtomically(path, graphVtp(g), error);
        case GraphFormat::Json: return writeAtomically(path, graphJson(g), error);
        case GraphFormat::Csv: return writeAtomically(path, graphCsv(g), error);
        case GraphFormat::Unknown: break;
    }
    error = "cannot tell the graph format of " + path + " (use .swc, .vtp, .json or .csv)";
    return false;
}

// The path must have a known extension: unlike writeGraphFile, this does not turn an unknown one
// into an error text but runs into the check in labelGraphsText. Callers can settle that
// beforehand with graphFormatOf.
bool writeLabelGraphs(const std::vector<LabelGraph>& graphs, const GridGeometry& grid, const std::string& path,
                      std::string& error) {
    return writeAtomically(path, labelGraphsText(graphFormatOf(path), graphs, grid), error);
}

// The graph is built once, so the files agree with each other. totals is set before the first
// write and holds even if a write fails. written gains a path after each success and is not
// cleared here.
bool writeGraphOutputs(const std::vector<std::string>& paths, const Volume<unsigned char>& marks,
                       const Volume<float>& dist, const Volume<float>& importance, int border, const GridGeometry& grid,
                       GraphTotals& totals, std::vector<std::string>& written, std::string& error) {
    const SkeletonGraph g = buildSkeletonGraph(marks, dist, importance, border, grid);
    totals = g.totals;
    for (const std::string& path : paths) {
        if (!writeGraphFile(g, path, error)) return false;
        written.push_back(path);
    }
    return true;
}

}  // namespace fluxskel
