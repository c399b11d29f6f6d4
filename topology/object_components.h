// The 26-connected components of the object of a byte volume.
//
// The object is the set of voxels with a value above `level`; two object
// voxels are connected when they touch at a face, an edge or a corner.
// Voxels outside the volume count as background.
#pragma once

#include "volume/Volume.h"
#include "topology/object_rows.h"

namespace fluxskel {

/// The number of 26-connected components of the object (value > level).
/// The worker threads share the work out; the count is the same for every
/// thread count.
long long components26(const Volume<unsigned char>& vol, int level);

/// The same count on an object already packed into bit rows (runs[] and
/// totalRuns hold the rows' run counts, as objectRows leaves them).
long long components26(const ObjectRows& rows);

}  // namespace fluxskel
