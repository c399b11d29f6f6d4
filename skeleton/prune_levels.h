// Pruning levels for an interactive viewer: a skeleton pruned step by step.
//
// Level 0 is the skeleton as the thinning left it; level L of kLevels prunes
// it (pruneSkeleton, topology kept) at the importance below which the share
// L / kLevels of its voxels lies, so that every step removes a similar part
// whatever the model, the method and the resolution. The first change of
// level takes a copy of the skeleton's marks; each later change starts again
// from that copy, so lowering the level brings voxels back.
//
// The skeletonizer's thin_img is the skeleton (non-zero marks), imp its
// importance and dist the peel order among equal importances; the marks are
// rewritten, nothing else.
#pragma once

#include <vector>

#include "skeleton/collapseSkel3d.h"

namespace fluxskel {

class PruneLevels {
public:
    static constexpr int kLevels = 20;

    /// One level up (at most kLevels) or down (at least 0); prunes skel's
    /// marks to the new level and returns its importance value (0 at level 0).
    float raise(collapseSkel3d& skel) { return apply(skel, level_ < kLevels ? level_ + 1 : level_); }
    float lower(collapseSkel3d& skel) { return apply(skel, level_ > 0 ? level_ - 1 : 0); }
    int level() const { return level_; }

private:
    float apply(collapseSkel3d& skel, int level);

    bool captured_ = false;
    Volume<unsigned char> skeleton_;
    std::vector<float> sorted_;  // the skeleton's importances, ascending
    int level_ = 0;
};

}  // namespace fluxskel
