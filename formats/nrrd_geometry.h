// The grid geometry as NRRD headers write it: numbers and vectors with
// every digit kept, space directions and origin, and the replacement of a
// header's spacing.
#pragma once

#include <string>

#include "formats/nrrd.h"
#include "volume/grid_geometry.h"

namespace fluxskel {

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
