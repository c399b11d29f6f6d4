// Topology of the object of a byte volume: its 26-connected components and
// its Euler number.
//
// The object is the set of voxels with a value above `level`. The Euler
// number is that of the union of the closed unit cubes of the object voxels,
// V - E + F - C (vertices, edges, faces and cubes of the cube complex). With
// 26-connected object and 6-connected background it equals
// components - tunnels + cavities: 1 for a ball, 0 for a torus, 2 for a
// hollow ball or two separate balls. Removing simple voxels changes neither
// number, so comparing input and skeleton checks a thinning.
#pragma once

#include "volume/Volume.h"
#include "topology/object_components.h"

namespace fluxskel {

struct ObjectTopology {
    long long voxels = 0;      ///< object voxels
    long long components = 0;  ///< 26-connected components
    long long euler = 0;       ///< Euler number V - E + F - C

    bool sameAs(const ObjectTopology& o) const { return components == o.components && euler == o.euler; }
};

/// The Euler number of the object (value > level). Voxels outside the volume
/// count as background.
long long eulerNumber(const Volume<unsigned char>& vol, int level);

/// Voxel count, components and Euler number of the object (value > level).
ObjectTopology objectTopology(const Volume<unsigned char>& vol, int level);

/// The Euler number, and the voxel count, components and Euler number, of
/// an object packed into bit rows (objectRows).
long long eulerNumber(const ObjectRows& rows);
ObjectTopology objectTopology(const ObjectRows& rows);

}  // namespace fluxskel
