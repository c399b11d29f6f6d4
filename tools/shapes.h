// Sample solid shapes as byte volumes: 255 object, 0 background.
//
// Every shape is made in an n x n x n volume (x fastest; vol[z][y][x]) and
// keeps at least two empty voxels on every side. The shapes are what tests,
// benchmarks and ./run.sh work on, so that no binary sample is committed.
#pragma once

#include <string>
#include <vector>

#include "volume/Volume.h"
#include "formats/label_volume.h"

namespace shapes {

constexpr unsigned char kObject = 255;
constexpr int kMinSize = 8;

/// The known shape names: ball, box, torus, tube, dumbbell, tjunction,
/// plate, twoballs, blobs, tubetree (a trunk forking in two), looptree (a
/// ring with a stem).
const std::vector<std::string>& names();

/// Fills `out` with shape `name` in an n^3 volume (n >= kMinSize). `seed`
/// only affects "blobs". Returns false for an unknown name or a too small n.
bool make(const std::string& name, int n, Volume<unsigned char>& out, unsigned seed = 1);

/// A segmentation for the label tests and benchmarks: `count` random tubes
/// (bent once) and blobs (three overlapping balls) in an n^3 grid, labels 1 ..
/// count in the order of placement. Their sizes follow the mean spacing
/// n / cbrt(count), so that they fill about a fifth of the grid and many
/// touch or cut into one another: a voxel keeps the label of the first shape
/// that covered it (a later shape can thus come out in pieces, or vanish).
/// Two empty voxels on every side. n >= kMinSize, count >= 1.
fluxskel::LabelVolume makeLabels(int n, int count, unsigned seed = 1);

/// A seed for the binary field format: position (z, y, x) and vector (z, y, x).
struct Seed {
    int pos[3];
    float vec[3];
};

/// `count` seeds at object voxels of `vol`, spread along the scan order, with
/// unit vectors along the axes. Positions are in the coordinates of the volume
/// as a reader with `border` loads it.
std::vector<Seed> pickSeeds(Volume<unsigned char>& vol, int count, int border);

// --- writers of the three input formats ---------------------------------------
/// Binary VTK structured points; DIMENSIONS lists depth, width, height.
bool writeVTK(const std::string& path, Volume<unsigned char>& vol);
/// AVS field of bytes.
bool writeAVS(const std::string& path, Volume<unsigned char>& vol);
/// Binary field file with its seed list.
bool writeDAT(const std::string& path, Volume<unsigned char>& vol, const std::vector<Seed>& seeds);
/// Chooses the writer by the path's ending (.vtk, .fld, .dat).
bool writeByExtension(const std::string& path, Volume<unsigned char>& vol,
                      const std::vector<Seed>& seeds);

}  // namespace shapes
