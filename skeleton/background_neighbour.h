// Whether a voxel touches the background: the test that finds the boundary
// layer of an object (the start of the thinning, the log density's boundary
// value, the voxels the viewer draws).
#pragma once

#include "volume/Volume.h"

namespace fluxskel {

/// True when one of the 26 neighbours of (x, y, z) in v is at most t: a
/// background voxel of the threshold t, or, with t = 0, a voxel that a mark
/// volume (such as thin_img) does not mark. The voxel itself does not count.
/// Precondition: (x, y, z) does not lie on the outer layer of v (no bounds
/// are checked).
inline bool hasBackgroundNeighbour(const Volume<unsigned char>& v, int x, int y, int z, int t = 0) {
    // Branch-free over each row: most callers ask about interior voxels,
    // which need all 26 comparisons anyway.
    bool found = false;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy) {
            const unsigned char* row = v[z + dz][y + dy] + x;
            found |= (row[-1] <= t) | (row[1] <= t) | ((dz != 0 || dy != 0) & (row[0] <= t));
        }
    return found;
}

}  // namespace fluxskel
