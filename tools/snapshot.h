// Snapshots of fluxskel-batch: one view of the skeletonizer's volumes drawn
// as the viewer's window draws it, into an offscreen context, written as PNG.
// This header needs no GL; the drawing lives in the render library, built
// only when OSMesa and libpng are available. fluxskel-batch does not link
// it: it opens the drawing module (the render library as a shared module
// beside the executable) when a picture is asked for, so that the runs
// without pictures do not carry OSMesa and its libraries.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "isosurface/CIsoSurface.h"
#include "process/option_parse.h"

class collapseSkel3d;

namespace fluxskel {

/// Radius: the skeleton's voxels coloured by their distance to the boundary.
/// Graph, GraphRadius: the skeleton's graph, its branches coloured by length
/// or by mean radius (viewer/graph_view.h).
enum class SnapshotView { Skeleton, Importance, Density, Velocity, Radius, Graph, GraphRadius };

struct SnapshotRequest {
    std::string path;  ///< the PNG to write; empty: no snapshot
    SnapshotView view = SnapshotView::Skeleton;
    float imp_thr = 1e-5f;  ///< the viewer's start threshold (one step)
    /// --imp-thr run: the importance view shows the run's skeleton, each
    /// voxel in the colour of its importance, whatever its value.
    bool impThrFromRun = false;
    /// --fit: each picture fitted to the model's bounding box.
    bool fit = false;
    int width = 800, height = 800;
    /// Degrees about the screen's horizontal axis (turn_x) and vertical axis
    /// (turn_y), through the camera's centre; turn_y is applied first.
    float turn_x = 0.0f, turn_y = 0.0f;
    bool turnGiven = false;
    bool settingsGiven = false;  ///< --view, --imp-thr, --size or --turn seen
    /// --surface: the object's surface around the view, with --opacity.
    bool surface = false;
    float opacity = 0.3f;  ///< the window's opacity (kSurfaceOpacity of the drawing)
    bool legend = false;     ///< --legend: the colour legend of a ramp view
    std::string sheetPath;   ///< --views FILE: the contact sheet; empty: none
    bool extrasGiven = false;  ///< --surface, --opacity, --legend, --fit seen

    /// A snapshot or a contact sheet is asked for.
    bool wanted() const { return !path.empty() || !sheetPath.empty(); }
};

/// The turns of the contact sheet's views: front (the start camera), side,
/// top, and the turned view (--turn, 30 25 without it).
struct SheetView {
    const char* name;
    float turn_x, turn_y;
};
constexpr float kSheetTurnX = 30.0f, kSheetTurnY = 25.0f;

/// What the pictures draw and write besides the skeletonizer's volumes.
struct SnapshotContext {
    /// The input's surface at the object level, for --surface (its arrays
    /// stay in use while the pictures are drawn); null: none.
    const CIsoSurface<unsigned char>* surface = nullptr;
    /// The contact sheet's caption.
    std::string model;
    float threshold = 0.0f;
    bool corrected = false;
    long long survivors = 0;
    /// How the run went, for the caption: the collapse scheme and its step
    /// (else the flux thinning with `threshold` and `corrected`), the
    /// threshold given as the quantile "qS" (S, else -1) and the flux value
    /// it stood for, curves, the pruning and its importance, the spacing
    /// (1 1 1: voxels).
    bool collapse = false;
    float collapseStep = 0.0f;
    double thresholdShare = -1.0;
    float thresholdUsed = 0.0f;
    bool curve = false;
    bool prune = false;
    float pruneValue = 0.0f;
    double spacing[3] = {1.0, 1.0, 1.0};
};

/// The largest width or height accepted by --size, and by --size with --views.
constexpr int kSnapshotMaxSize = 8192;
constexpr int kSheetMaxTile = 4096;

/// Empty when this build can draw snapshots (OSMesa and libpng were found
/// and, for fluxskel-batch, its drawing module is in place), else why not:
/// one clause for "this build cannot make snapshots: ...".
std::string snapshotUnavailable();

/// Parses argv[i] when it is a snapshot option (--snapshot FILE, --views
/// FILE, --view V, --imp-thr X, --size W H, --turn DEG_X DEG_Y, --surface,
/// --opacity A, --legend; the one-value options also as --name=value),
/// advancing i past its values. Bad after printing why a value is refused.
OptionParse parseSnapshotOption(int argc, char** argv, int& i, SnapshotRequest& r);

/// Checks the parsed options as a whole: settings need --snapshot or
/// --views, and pictures need a build that can draw them. Prints why and returns false.
bool checkSnapshotOptions(const SnapshotRequest& r);

/// The lines of the option list of --help.
const char* snapshotHelp();

/// The views of the contact sheet for a request, in their order.
std::vector<SheetView> sheetViews(const SnapshotRequest& r);

/// Writes what r asks for: the snapshot (--snapshot: the requested view of
/// skel's volumes as the window shows it at start-up, then turned, with the
/// far clipping distance max_depth), the contact sheet
/// (--views: the sheet views side by side, each of --size, under a caption
/// with the model's name, the view and how the run went: scheme, method,
/// threshold, curves, pruning, spacing, survivors), with
/// the surface and the legend when asked for. Prints why and returns false
/// on failure.
bool writePictures(const SnapshotRequest& r, const collapseSkel3d& skel, float max_depth,
                   const SnapshotContext& context);

/// The contact sheet's caption in lines of at most `chars` characters (a
/// line breaks between parts): the model's file name and the view, then how
/// the run went, its parts joined by ", ". Drawn by the render library.
std::vector<std::string> sheetCaption(const SnapshotRequest& r, const SnapshotContext& c, std::size_t chars);

/// The drawing module: its file beside fluxskel-batch, and its one entry
/// point, which does what writePictures does (returns 1 on success, 0 after
/// printing why). `key` is snapshotModuleKey of the caller: a module built
/// from other sources refuses it.
constexpr const char* kSnapshotModuleFile = "fluxskel_snapshot.so";
constexpr const char* kSnapshotEntryName = "fluxskel_snapshot_write";
extern "C" {
typedef int SnapshotEntry(unsigned long long key, const SnapshotRequest* r, const collapseSkel3d* skel,
                          float max_depth, const SnapshotContext* context);
}

/// The sizes of the structures that cross to the drawing module (with the
/// skeletonizer's, skel_bytes), under a version of their meaning (2: the
/// graph views).
constexpr unsigned long long snapshotModuleKey(std::size_t skel_bytes) {
    return (2ull << 56) ^ (static_cast<unsigned long long>(sizeof(SnapshotRequest)) << 40) ^
           (static_cast<unsigned long long>(sizeof(SnapshotContext)) << 24) ^ skel_bytes;
}

}  // namespace fluxskel
