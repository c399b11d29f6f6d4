// Where a voxel grid lies in space: the world position of voxel (0, 0, 0),
// the distance between neighbouring voxels along each axis and the unit
// direction of each axis. Axis 0 is x (the fastest axis of the files and the
// columns of a Volume), 1 is y (rows), 2 is z (slices). Units are those of the
// file (millimetres for NIfTI and MetaImage, by convention).
#pragma once

#include <string>

#include "volume/nrrd.h"

namespace fluxskel {

struct GridGeometry {
    double origin[3] = {0, 0, 0};
    double spacing[3] = {1, 1, 1};
    /// directions[a] is the unit vector of axis a in world coordinates.
    double directions[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    /// The NRRD name of the world frame ("right-anterior-superior" for
    /// NIfTI, "left-posterior-superior" for MetaImage); empty: a plain 3-D
    /// space without named axes.
    std::string space;
    /// For measures taken from a distance volume on this grid (the graph's
    /// radii): true when the distances are physical already (computed with
    /// the spacing), false when they count voxels and are scaled here.
    bool physicalDistance = false;
};

/// A number and a vector "(a,b,c)" as the NRRD outputs write them (17
/// significant digits: the value comes back unchanged).
std::string nrrdNumber(double v);
std::string nrrdVector(const double v[3]);

/// The same geometry as an NRRD header states it: "space" (or "space
/// dimension: 3"), space directions = spacing times direction, space origin.
NrrdGeometry nrrdGeometry(const GridGeometry& grid);

/// Replaces the spacing of an NRRD geometry (--spacing): space directions
/// keep their directions and get the new lengths, per-axis spacings are
/// replaced, and a geometry that gives neither becomes the unit axes of a
/// 3-D space scaled by `spacing`.
void setNrrdSpacing(NrrdGeometry& geometry, const double spacing[3]);

}  // namespace fluxskel
