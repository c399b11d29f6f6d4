// The graph view's geometry from the skeleton graph, and its drawing.
#include "viewer/graph_view.h"

#include <GL/gl.h>

#include <algorithm>

#include "pipeline/loadModel.h"
#include "skeleton/collapseSkel3d.h"

// Turns the skeleton's marks into a branch graph, flattens that graph into float arrays and draws
// them as lines and points. viewerGraph builds the graph, graphGeometry converts it to view
// coordinates and colours, and GraphLayer draws the stored result after the view. The value range
// found while colouring travels with the geometry, so graphLegend labels the same ramp the lines
// use, provided both get the same GraphColouring.
const float kGraphEndColour[3] = {1.0f, 0.0f, 1.0f};
const float kGraphJunctionColour[3] = {0.0f, 0.0f, 0.0f};
const float kGraphSheetColour[3] = {0.6f, 0.6f, 0.6f};

fluxskel::SkeletonGraph viewerGraph(const collapseSkel3d& skel, const double spacing[3]) {
    fluxskel::GridGeometry grid;
    for (int a = 0; a < 3; ++a) grid.spacing[a] = spacing[a];
    grid.physicalDistance = !(spacing[0] == 1.0 && spacing[1] == 1.0 && spacing[2] == 1.0);
    // The graph's indices lose this border, so graphGeometry must be given the same one to put the
    // lines back on the voxels.
    return fluxskel::buildSkeletonGraph(skel.thin_img, skel.dist, skel.imp, fluxskel::kReaderBorder, grid);
}

namespace {

double valueOf(const fluxskel::GraphBranch& b, GraphColouring by) {
    return by == GraphColouring::Length ? b.length : b.meanRadius;
}

// The ramp over the branches' values, from the least to the greatest.
ViewRange branchRange(const fluxskel::SkeletonGraph& g, GraphColouring by) {
    ViewRange r;
    for (const fluxskel::GraphBranch& b : g.branches) {
        const float v = static_cast<float>(valueOf(b, by));
        // The first branch sets both ends, so the range does not depend on what ViewRange starts
        // with.
        r.lo = r.count == 0 ? v : std::min(r.lo, v);
        r.hi = r.count == 0 ? v : std::max(r.hi, v);
        ++r.count;
    }
    r.offset = r.lo;
    // Lengths 4, 10 and 16 give offset 4 and scale 1/12, so 10 lands at 0.5. With equal values the
    // scale of 1 avoids a division by zero and puts every branch at the ramp's start.
    r.scale = r.hi > r.lo ? 1.0f / (r.hi - r.lo) : 1.0f;
    return r;
}

void push(std::vector<float>& out, const float v[3]) { out.insert(out.end(), v, v + 3); }

}  // namespace

GraphGeometry graphGeometry(const fluxskel::SkeletonGraph& g, int border, GraphColouring by) {
    GraphGeometry out;
    out.range = branchRange(g, by);
    out.voxelUnits = g.grid.spacing[0] == 1.0 && g.grid.spacing[1] == 1.0 && g.grid.spacing[2] == 1.0;
    // The centre path is physical: back to the bordered voxel grid.
    auto viewPoint = [&](const std::array<double, 3>& p, float v[3]) {
        // With origin 0, spacing 0.5 and border 1, a physical 3.0 becomes 3.0 / 0.5 + 1 = 7.
        for (int a = 0; a < 3; ++a)
            v[a] = static_cast<float>((p[a] - g.grid.origin[a]) / g.grid.spacing[a] + border);
    };
    for (const fluxskel::GraphBranch& b : g.branches) {
        float rgb[3];
        float2rgb((static_cast<float>(valueOf(b, by)) - out.range.offset) * out.range.scale, rgb);
        // GL_LINES takes separate pairs, so inner points are stored twice and branches stay
        // unconnected: 4 points give 3 segments, 6 vertices. A branch of fewer than two points
        // adds no line but still counts in the range.
        for (std::size_t i = 1; i < b.points.size(); ++i) {
            float p0[3], p1[3];
            viewPoint(b.points[i - 1], p0);
            viewPoint(b.points[i], p1);
            push(out.lines, p0);
            push(out.lines, p1);
            push(out.lineColours, rgb);
            push(out.lineColours, rgb);
        }
    }
    for (const fluxskel::GraphNode& n : g.nodes) {
        const bool end = n.kind == fluxskel::NodeKind::End || n.kind == fluxskel::NodeKind::Isolated;
        const bool junction = n.kind == fluxskel::NodeKind::Junction || n.kind == fluxskel::NodeKind::Surface;
        if (!end && !junction) continue;
        // Node indices are already voxels, so only the border is added, without the origin and
        // spacing step of the branch points.
        const float p[3] = {static_cast<float>(n.index[0] + border), static_cast<float>(n.index[1] + border),
                            static_cast<float>(n.index[2] + border)};
        push(out.points, p);
        push(out.pointColours, end ? kGraphEndColour : kGraphJunctionColour);
    }
    for (const fluxskel::SurfacePiece& piece : g.surfaces)
        for (const fluxskel::GraphVoxel& v : piece.voxels) {
            const float p[3] = {float(v.x + border), float(v.y + border), float(v.z + border)};
            push(out.sheets, p);
        }
    return out;
}

LegendScale graphLegend(const GraphGeometry& geometry, GraphColouring by) {
    LegendScale s;
    s.title = by == GraphColouring::Length ? "branch length" : "mean radius";
    if (geometry.voxelUnits) s.title += ", vox";
    s.range = geometry.range;
    s.hidden = {"dots:", "magenta ends", "black junctions"};
    if (!geometry.sheets.empty()) s.hidden.push_back("grey sheets");
    return s;
}

namespace {

void drawArrays(GLenum mode, const std::vector<float>& vertices, const std::vector<float>& colours) {
    // The two arrays must be equally long, because the draw reads one colour for each vertex.
    if (vertices.empty()) return;
    // This is read as a memory address only while no array buffer is bound; SceneCache unbinds its
    // own before the layers draw.
    glVertexPointer(3, GL_FLOAT, 0, vertices.data());
    glColorPointer(3, GL_FLOAT, 0, colours.data());
    glDrawArrays(mode, 0, static_cast<GLsizei>(vertices.size() / 3));
}

}  // namespace

void GraphLayer::drawInModel() {
    // The attribute stack does not cover the client array switches, which are therefore turned off
    // by hand below.
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT | GL_POINT_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glLineWidth(3.0f);
    drawArrays(GL_LINES, geometry_.lines, geometry_.lineColours);
    glPointSize(9.0f);
    drawArrays(GL_POINTS, geometry_.points, geometry_.pointColours);
    // The sheets have no colours of their own: left on, this array would override the grey and be
    // read past the node colours. The grey is set afterwards because drawing with a colour array
    // leaves the current colour undefined.
    glDisableClientState(GL_COLOR_ARRAY);
    if (!geometry_.sheets.empty()) {
        glColor3fv(kGraphSheetColour);
        glPointSize(3.0f);
        glVertexPointer(3, GL_FLOAT, 0, geometry_.sheets.data());
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(geometry_.sheets.size() / 3));
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopAttrib();
}
