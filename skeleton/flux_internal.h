// The log density with a scratch volume, for hj3d.
#pragma once

#include "skeleton/collapseSkel3d.h"

namespace fluxskel {

/// s.get_logdensity(L), the same values bit for bit. With a scratch volume of
/// the object's dimensions (may be null), the part of each value that does
/// not depend on L is computed in storage order and kept there, which spares
/// the sweep in distance order most of its scattered reads; the scratch's
/// values at the deep object voxels are overwritten, all others are kept.
void logDensity(collapseSkel3d& s, Volume<float>& L, Volume<float>* scratch);

}  // namespace fluxskel
