// The collapse scheme run to its end, in time that grows with the work done.
//
// runCollapse calls the steps of collapse_iteration again and again (the
// front advances by `step` a call; simple voxels of the boundary queue inside
// the front are removed, most object around them first; their density, at
// least one unit each, is carried along the velocity onto the object that
// remains) until a call removes nothing once the front has passed the deepest
// voxel. It differs from repeated collapse_iteration calls in two ways that
// make a call cost what it removes rather than what is queued:
//  - a queued voxel that is not simple is parked outside the queue (mark 254
//    kept, density left where it is, like an interior voxel's) until one of
//    its 26 neighbours is removed, which is the only event that can make it
//    simple; then it rejoins at the back of the next queue. On a long thin
//    object every call used to sort and test the whole remaining line of
//    non-simple voxels to remove its two ends: 216 s for a 2 x 2 x 32763 rod.
//  - the buffer of density that lands outside the object is kept between
//    calls and cleared where it was used, instead of a new full-size volume
//    a call.
// The order within a call's queue therefore differs from collapse_iteration's
// where parked voxels rejoin, so ties in the removal order can fall
// differently; every rule of a single call is the same.
//
// Each call prints collapse_iteration's statistics line ("tdens: ...") to
// standard output, where ipoints counts the active and the parked voxels.
//
// At the end the density of every voxel left is in dens[1 - iter % 2], the
// buffer of the current state (density.nrrd, the viewer's density view).
//
// Importance: the share of the mass created in the run (every removed voxel
// raised to one unit) that a voxel held when it was removed, or holds at the
// end when it is left, for voxels that held at least 2 units; 0 elsewhere.
// Most of the mass is created at the boundary, so the share a branch
// collects is the share of the boundary that drains into it, which does not
// depend on the resolution (a share of the object's voxel count would: the
// mass created is about 8 % of the voxels of a ball of 128 and 5 % at 256).
// dens_norm is not used.
//
// Preconditions: `s` has just been initialised (init) and has its velocity
// (vx, vy, vz); iter and curr_dst are 0. Single-threaded.
#pragma once

#include <functional>

#include "skeleton/collapseSkel3d.h"

namespace fluxskel {

struct CollapseRun {
    long long calls = 0;      ///< calls made
    bool converged = false;   ///< false when maxCalls stopped the run
    double mass = 0.0;        ///< density created: every removed voxel raised to one unit
    double massLeft = 0.0;    ///< density on the voxels left at the end (both buffers)
};

/// Runs the collapse scheme on `s` with a front step `step` (> 0) for at most
/// `maxCalls` calls; `onCall`, when set, is told the calls so far after each
/// call. Fatal: a step that is not positive, `s` not initialised.
CollapseRun runCollapse(collapseSkel3d& s, float step, long long maxCalls,
                        const std::function<void(long long calls)>& onCall = {});

}  // namespace fluxskel
