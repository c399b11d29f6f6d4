// The branch pruning's strength as the window's keys move it: the curve
// skeleton is kept as the curve thinning left it, and each change prunes a
// fresh copy of it at the new strength, so that a key press costs one
// branch selection and not a thinning, and lowering the strength brings the
// branches back.
//
// The skeletonizer's thin_img holds the skeleton (non-zero marks) and dist
// the radius at each voxel; the marks are rewritten, nothing else.
#pragma once

#include "pipeline/pipeline.h"
#include "skeleton/collapseSkel3d.h"

namespace fluxskel {

class StrengthKnob {
public:
    /// The step of the keys; multiples of it print without float noise.
    static constexpr double kStep = 0.25;
    /// The greatest strength the keys reach: beyond it every object keeps
    /// about one path.
    static constexpr double kMaxStrength = 8.0;

    /// Takes skel's marks as the unpruned curve skeleton (the curve thinning
    /// of `options` run with strength 0) and prunes them at
    /// options.branchStrength (0 or more; any value, not only a step).
    void start(collapseSkel3d& skel, const pipeline::RunOptions& options);

    /// To the next multiple of kStep above the strength (at most
    /// kMaxStrength) or below it (at least 0), and skel's marks pruned so.
    /// Returns the new strength.
    double raise(collapseSkel3d& skel);
    double lower(collapseSkel3d& skel);

    double strength() const { return options_.branchStrength; }
    /// Voxels the last pruning removed from the unpruned skeleton.
    long long removed() const { return removed_; }

private:
    double apply(collapseSkel3d& skel, double strength);

    pipeline::RunOptions options_;
    Volume<unsigned char> unpruned_;
    long long removed_ = 0;
};

}  // namespace fluxskel
