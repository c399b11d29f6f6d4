// Where a voxel grid lies in space, and the size of its voxels: the world
// position of voxel (0, 0, 0), the distance between neighbouring voxels along
// each axis and the unit direction of each axis. Axis 0 is x (the fastest axis of the files and the
// columns of a Volume), 1 is y (rows), 2 is z (slices). Units are those of the
// file (millimetres for NIfTI and MetaImage, by convention).
#pragma once

#include <string>

namespace fluxskel {

/// Physical size of a voxel along x (columns), y (rows) and z (slices).
struct GridSpacing {
    double x = 1.0, y = 1.0, z = 1.0;

    /// True for the unit cube (1 1 1), which keeps the grid's own road.
    bool isUnit() const { return x == 1.0 && y == 1.0 && z == 1.0; }
    /// True when every spacing is a usable voxel size (spacingProblem).
    bool valid() const;
};

/// The smallest and largest voxel size a run computes with: between them the
/// distances and their squares across the largest grid (32767 voxels along
/// each axis) stay normal, finite single-precision numbers.
constexpr double kMinSpacing = 1e-18, kMaxSpacing = 1e14;

/// Why `s` cannot be the voxel size along an axis, as a phrase such as "is
/// not a finite number" or "is below 1e-18, where distances would not be
/// finite"; empty when it can.
std::string spacingProblem(double s);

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

/// Why `g` cannot be a grid: a spacing that spacingProblem refuses, or an
/// origin that is not finite, as one phrase naming the axis ("the spacing
/// 0 along y is not above 0"); empty when it can.
std::string geometryProblem(const GridGeometry& g);

}  // namespace fluxskel
