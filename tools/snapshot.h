// Snapshots of fluxskel-batch: one view of the skeletonizer's volumes drawn
// as the viewer's window draws it, into an offscreen context, written as PNG.
// This header needs no GL; the drawing lives in the render library and is
// linked only when OSMesa and libpng are available.
#pragma once

#include <string>

class collapseSkel3d;

namespace fluxskel {

enum class SnapshotView { Skeleton, Importance, Density, Velocity };

struct SnapshotRequest {
    std::string path;  ///< the PNG to write; empty: no snapshot
    SnapshotView view = SnapshotView::Skeleton;
    float imp_thr = 1e-5f;  ///< the viewer's start threshold (one step)
    int width = 800, height = 800;
    /// Degrees about the screen's horizontal axis (turn_x) and vertical axis
    /// (turn_y), through the camera's centre; turn_y is applied first.
    float turn_x = 0.0f, turn_y = 0.0f;
    bool settingsGiven = false;  ///< --view, --imp-thr, --size or --turn seen
};

/// The largest width or height accepted by --size.
constexpr int kSnapshotMaxSize = 8192;

/// True when this build can draw snapshots (OSMesa and libpng were found).
bool snapshotSupported();

/// Parses argv[i] when it is a snapshot option (--snapshot FILE, --view V,
/// --imp-thr X, --size W H, --turn DEG_X DEG_Y; the one-value options also
/// as --name=value), advancing i past its values. Returns 1 for a parsed
/// option, 0 when argv[i] is none of them, -1 after printing why a value is
/// refused.
int parseSnapshotOption(int argc, char** argv, int& i, SnapshotRequest& r);

/// Checks the parsed options as a whole: settings need --snapshot, and a
/// snapshot needs a build that can draw one. Prints why and returns false.
bool checkSnapshotOptions(const SnapshotRequest& r);

/// The lines of the option list of --help.
const char* snapshotHelp();

/// Draws the requested view of skel's volumes as the window shows it at
/// start-up (then turned), with the far clipping distance max_depth, and
/// writes the PNG. Prints why and returns false on failure.
bool writeSnapshot(const SnapshotRequest& r, const collapseSkel3d& skel, float max_depth);

}  // namespace fluxskel
