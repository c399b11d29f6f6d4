// fluxskel-batch's pictures: the skeletonizer's volumes drawn offscreen, as
// one snapshot or as a contact sheet of several views, written as PNG.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/loadModel.h"
#include "skeleton/collapseSkel3d.h"
#include "tools/snapshot.h"
#include "viewer/contact_sheet.h"
#include "viewer/font.h"
#include "viewer/graph_view.h"
#include "viewer/legend.h"
#include "viewer/offscreen.h"
#include "viewer/png_writer.h"
#include "viewer/surface_view.h"

namespace fluxskel {

// Turns a picture request into PNG files. setUp fills a Scene with frame settings and layers, draw
// renders it offscreen at one or more turns, and write stores the pixels. writePictures makes the
// single snapshot first and then the contact sheet, each from a Scene of its own. The turns carry
// raw pointers to layers the Scene owns, so setUp has to run before layers() and the Scene has to
// outlive the drawing. A drawing or writing failure prints one line on standard error and travels
// up as false.
std::string snapshotUnavailable() { return {}; }

namespace {

// In pixels; setUp passes it as minCubePixels for the two views of the run's skeleton, while the
// other views pass 0 and keep unit cubes.
constexpr float kSkeletonCubePixels = 5.0f;

// Both graph requests end in the same View, so setUp looks at the request again to tell colouring
// by length from colouring by radius.
View viewOf(const SnapshotRequest& r) {
    switch (r.view) {
        case SnapshotView::Skeleton: return View::Skeleton;
        // With a threshold taken from the run, the importance is shown on the run's skeleton
        // voxels instead of on those above a requested threshold.
        case SnapshotView::Importance: return r.impThrFromRun ? View::SkeletonImportance : View::Importance;
        case SnapshotView::Radius: return View::SkeletonRadius;
        case SnapshotView::Density: return View::Density;
        case SnapshotView::Velocity: return View::Velocity;
        case SnapshotView::Graph:
        case SnapshotView::GraphRadius: return View::Graph;
    }
    return View::None;
}

// The frame of a request and the layers it asks for.
struct Scene {
    OffscreenFrame frame;
    SurfaceView surface;
    std::unique_ptr<LegendLayer> legend;
    std::unique_ptr<GraphLayer> graph;  // the graph view's lines and points
    // The order is the drawing order: graph, surface, then legend. The pointers are not owning and
    // hold only while this Scene stays in place and keeps its graph and legend.
    std::vector<FrameLayer*> layers(bool withLegend) {
        std::vector<FrameLayer*> l;
        if (graph) l.push_back(graph.get());
        if (surfaceOn) l.push_back(&surface);
        if (withLegend && legend) l.push_back(legend.get());
        return l;
    }
    // Set by setUp when a surface is both asked for and present in the context; layers() leaves
    // the surface out otherwise.
    bool surfaceOn = false;
};

// Prepares a fresh Scene for pictures of tile_w x tile_h pixels. The turn is not part of it, which
// lets one Scene serve several turns.
void setUp(Scene& s, const SnapshotRequest& r, int tile_w, int tile_h, const collapseSkel3d& skel,
           float max_depth, const SnapshotContext& c) {
    s.frame.view = viewOf(r);
    // The skeleton's own views: shaded cubes large enough to show their
    // shading, fading with depth.
    const bool skeletonOnly = s.frame.view == View::SkeletonImportance || s.frame.view == View::SkeletonRadius;
    s.frame.depthCue = skeletonOnly;
    s.frame.minCubePixels = skeletonOnly ? kSkeletonCubePixels : 0.0f;
    if (r.fit) s.frame.fit = boundaryPoints(sceneVolumesOf(skel));
    s.frame.width = tile_w;
    s.frame.height = tile_h;
    s.frame.max_depth = max_depth;
    s.frame.imp_thr = r.imp_thr;
    startCameraCentre(skel.thin_img.getDepth(), s.frame.centre);
    s.surfaceOn = r.surface && c.surface != nullptr;
    if (s.surfaceOn) s.surface.set(surfaceMeshOf(*c.surface), r.opacity);
    LegendScale scale;
    if (s.frame.view == View::Graph) {
        // Only the two graph requests reach this branch, so whatever is not Graph is GraphRadius.
        const GraphColouring by = r.view == SnapshotView::Graph ? GraphColouring::Length : GraphColouring::Radius;
        GraphGeometry geometry = graphGeometry(viewerGraph(skel, c.spacing), kReaderBorder, by);
        // The legend's scale must be read before the geometry is moved into the layer below.
        scale = graphLegend(geometry, by);
        s.graph = std::make_unique<GraphLayer>();
        s.graph->set(std::move(geometry));
        if (r.legend) s.legend = std::make_unique<LegendLayer>(scale);
    } else if (r.legend && legendFor(s.frame.view, sceneVolumesOf(skel), r.imp_thr, scale)) {
        // Unlike the graph, these views get a legend only if legendFor accepts them; otherwise the
        // pointer stays null and layers() skips it.
        s.legend = std::make_unique<LegendLayer>(scale);
    }
}

// Renders all the turns of one Scene in a single call; images[i] belongs to turns[i], which the
// callers rely on when they label or write them.
bool draw(const Scene& s, const collapseSkel3d& skel, const std::vector<OffscreenTurn>& turns,
          std::vector<std::vector<unsigned char>>& images) {
    std::string error;
    if (renderOffscreenTurns(sceneVolumesOf(skel), s.frame, turns, images, error)) return true;
    std::fprintf(stderr, "fluxskel-batch: cannot draw the snapshot: %s.\n", error.c_str());
    return false;
}

bool write(const std::string& path, int w, int h, const std::vector<unsigned char>& rgb) {
    std::string error;
    if (writePNG(path, w, h, rgb.data(), error)) return true;
    std::fprintf(stderr, "fluxskel-batch: cannot write %s: %s.\n", path.c_str(), error.c_str());
    return false;
}

// "models/a.vtk" gives "a.vtk"; a path without a slash comes back whole.
std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// %g keeps six significant digits and drops trailing zeros: 2.0 gives "2", 0.00001 gives "1e-05".
std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The parts of the caption after the first line, in order: the scheme, its
// method and threshold, the skeleton's kind, the pruning, the spacing and
// the survivors.
std::vector<std::string> runParts(const SnapshotContext& c) {
    std::vector<std::string> parts;
    if (c.collapse) {
        parts.push_back("collapse iteration, step " + number(c.collapseStep));
    } else {
        parts.push_back("flux thinning");
        parts.push_back(std::string(c.corrected ? "curvature-corrected flux (method 1)" : "plain flux (method 0)"));
        // A negative share means the threshold was given as a flux value; from 0 up, the caption
        // names the share together with the flux it led to.
        if (c.thresholdShare >= 0)
            parts.push_back("threshold q" + number(c.thresholdShare) + " (flux " + number(c.thresholdUsed) + ")");
        else
            parts.push_back("threshold " + number(c.threshold));
    }
    parts.push_back(c.curve ? "curves" : "medial surfaces");
    if (c.prune) parts.push_back("pruned at importance " + number(c.pruneValue));
    if (c.spacing[0] == 1.0 && c.spacing[1] == 1.0 && c.spacing[2] == 1.0)
        parts.push_back("spacing 1 voxel");
    else
        parts.push_back("spacing " + number(c.spacing[0]) + " x " + number(c.spacing[1]) + " x " +
                        number(c.spacing[2]));
    parts.push_back(std::to_string(c.survivors) + " voxels survive");
    return parts;
}

// Every tile has the full requested width and height, so the sheet comes out larger than a single
// snapshot.
bool writeSheet(const SnapshotRequest& r, const collapseSkel3d& skel, float max_depth, const SnapshotContext& c) {
    Scene s;
    setUp(s, r, r.width, r.height, skel, max_depth, c);
    const std::vector<SheetView> views = sheetViews(r);
    std::vector<OffscreenTurn> turns;
    // One legend for the sheet, on its last view.
    for (std::size_t i = 0; i < views.size(); ++i)
        turns.push_back({views[i].turn_x, views[i].turn_y, s.layers(i + 1 == views.size())});
    std::vector<std::vector<unsigned char>> images;
    if (!draw(s, skel, turns, images)) return false;
    std::vector<SheetTile> tiles;
    for (std::size_t i = 0; i < views.size(); ++i) {
        char label[96];
        // The names are C strings, so one side is made a std::string to compare characters instead
        // of addresses. Only the view called "turned" has its angles in the label.
        if (std::string(views[i].name) == "turned")
            std::snprintf(label, sizeof label, "turned %g, %g", static_cast<double>(views[i].turn_x),
                          static_cast<double>(views[i].turn_y));
        else
            std::snprintf(label, sizeof label, "%s", views[i].name);
        // The pixels are moved out, so images[i] must not be read after this.
        tiles.push_back({std::move(images[i]), label});
    }
    // The sheet's width as composeSheet lays it out, in characters.
    const int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(tiles.size()))));
    // Two columns of 400 pixels make 800 plus one gap, less a margin on either side. This has to
    // follow composeSheet's layout, or the caption is wrapped for the wrong width.
    const int width = columns * r.width + (columns - 1) * kSheetGap - 2 * kSheetMargin;
    // The lower limit of 20 also keeps a negative width, possible with very small tiles, from
    // turning into a huge unsigned count.
    const std::size_t chars = static_cast<std::size_t>(std::max(20, width / fontAdvance()));
    const Sheet sheet = composeSheet(tiles, r.width, r.height, sheetCaption(r, c, chars));
    return write(r.sheetPath, sheet.width, sheet.height, sheet.rgb);
}

}  // namespace

// The first line, model and view, is never wrapped. The run's parts then fill the following lines
// greedily, each part kept whole, so one longer than `chars` gets a line to itself.
std::vector<std::string> sheetCaption(const SnapshotRequest& r, const SnapshotContext& c, std::size_t chars) {
    // Indexed by the enumerator's value, so the names must stay in the order of SnapshotView and a
    // new view needs an entry here.
    static const char* const kViewNames[] = {"skeleton", "importance", "density", "velocity",
                                             "radius",   "graph",      "graph-radius"};
    std::string view = std::string(kViewNames[static_cast<int>(r.view)]) + " view";
    if (r.view == SnapshotView::Importance && r.impThrFromRun) view += " of the skeleton";
    if (r.surface) view += ", surface";
    if (r.fit) view += ", fitted";
    std::vector<std::string> lines{baseName(c.model) + ": " + view};
    std::string line;
    for (const std::string& part : runParts(c)) {
        // The 2 stands for the ", " before the part: with 30 characters allowed, a line of 19 and
        // a part of 10 make 31, so the part starts a new line.
        if (!line.empty() && line.size() + 2 + part.size() > chars) {
            lines.push_back(line + ",");
            line.clear();
        }
        line += (line.empty() ? "" : ", ") + part;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// An empty path skips that picture, and with both empty the result is true. A failed snapshot
// prevents the sheet, but a snapshot already written stays when the sheet fails.
bool writePictures(const SnapshotRequest& r, const collapseSkel3d& skel, float max_depth,
                   const SnapshotContext& context) {
    if (!r.path.empty()) {
        Scene s;
        setUp(s, r, r.width, r.height, skel, max_depth, context);
        std::vector<std::vector<unsigned char>> images;
        if (!draw(s, skel, {OffscreenTurn{r.turn_x, r.turn_y, s.layers(true)}}, images)) return false;
        if (!write(r.path, r.width, r.height, images[0])) return false;
    }
    return r.sheetPath.empty() || writeSheet(r, skel, max_depth, context);
}

}  // namespace fluxskel
