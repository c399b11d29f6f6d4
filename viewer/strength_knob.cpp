// Pruning a kept curve skeleton at the strengths the keys choose.
#include "viewer/strength_knob.h"

#include <algorithm>
#include <cmath>

#include "process/fatal.h"

namespace fluxskel {

void StrengthKnob::start(collapseSkel3d& skel, const pipeline::RunOptions& options) {
    FLUXSKEL_CHECK(options.thinning.curve && options.branchStrength >= 0, "StrengthKnob", "start",
                   "curve thinning with a strength of 0 or more");
    options_ = options;
    unpruned_ = skel.thin_img;
    apply(skel, options.branchStrength);
}

double StrengthKnob::raise(collapseSkel3d& skel) {
    // The tolerance keeps a strength on a step from counting as below it.
    const double steps = std::floor(strength() / kStep + 1e-9) + 1;
    return apply(skel, std::min(kMaxStrength, steps * kStep));
}

double StrengthKnob::lower(collapseSkel3d& skel) {
    const double steps = std::ceil(strength() / kStep - 1e-9) - 1;
    return apply(skel, std::max(0.0, steps * kStep));
}

double StrengthKnob::apply(collapseSkel3d& skel, double strength) {
    options_.branchStrength = strength;
    skel.thin_img = unpruned_;
    removed_ = pipeline::pruneBranches(skel, options_);  // strength 0 removes nothing
    return strength;
}

}  // namespace fluxskel
