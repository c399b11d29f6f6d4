// The flux-ordered thinning on several threads: the opt-in road of
// ThinningRules::parallel.
//
// The sequential thinning (skeleton/hj3d.cpp) pops one voxel at a time from
// a priority queue, largest flux first. Here the candidates are grouped in
// buckets of flux values, and the thinning takes many at once, in rounds: a
// round takes the candidates of the highest buckets, a share of all, and
// handles them in the 8 subfields of the coordinates' parities (x % 2,
// y % 2, z % 2), one after the other: the slices of even z on the threads at
// once, each slice's 4 subfields in turn, then those of odd z. Two voxels of
// one subfield are never 26-neighbours, so the simple-point and end-point
// tests of a subfield's voxels read none of the voxels the same subfield
// removes, and removing all its simple voxels at once is removing them one
// by one in any order: the topology is kept by construction (the subfields
// of parallel thinning, as in Bertrand and Aktouf, "A three-dimensional
// thinning algorithm using subfields", 1994). A candidate with a candidate
// beside it of a higher flux (or of the same flux, earlier in the block's
// scan order) waits for a later round, so the flux order holds between
// neighbours. After the round the object neighbours of the removed voxels
// that are simple now become candidates, in the bucket of their flux or,
// when that bucket is taken already, in the last one taken (the next round
// takes them first).
//
// What a round does depends only on the set of its candidates and on the
// bits, never on which thread handles which voxel, so the result is the same
// bytes at every thread count. It is not the sequential order's: far voxels
// are removed in another order, and where the removal of one voxel makes a
// candidate of a neighbour of higher flux than the round's others, the
// sequential order takes that neighbour before them and the round after
// them. The skeletons differ by a few voxels along the surfaces and curves
// and keep their topology; the surfaces of thin tubes keep short spurs, and
// the branch pruning of curves may keep another set of branches.
#pragma once

#include "skeleton/bit_volume.h"
#include "volume/Volume.h"

namespace fluxskel {

/// The thinning's observer: report(removed, context) every `step` removals
/// (at the end of the round that passes a multiple of it) and once at the
/// end, on one of the threads, never on two at once. A null report calls
/// nothing.
struct ThinningObserver {
    void (*report)(long long removed, void* context) = nullptr;
    void* context = nullptr;
    long long step = 1;
};

/// Thins the object of `bits` by the flux, largest first, on
/// workerThreads() threads, at most 64 (process/worker_threads.h); the same rules as the
/// sequential thinning: a simple voxel is removed unless it is an end point
/// (kept in plane 2, or the end of a surface, or with `curve` the end of a
/// curve) whose flux is at or below `thr`, and then it stays for good.
/// `bits` has 3 planes: 0 the object (in: before the thinning, out: the
/// survivors), 1 the candidates (clear in and out), 2 the end points kept
/// (in: clear). `flux` is the flux of the object's voxels, same size as the
/// bits. Object voxels lie inside the grid's outermost layer.
void thinInParallel(BitVolume& bits, Volume<float>& flux, float thr, bool curve,
                    const ThinningObserver& observer);

}  // namespace fluxskel
