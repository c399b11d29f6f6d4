// SkeletonVoxels: the voxels of a skeleton with their 26 skeleton
// neighbours, and which of them form sheets (surface pieces).
//
// Input: voxel marks (non-zero = skeleton voxel) with `border` empty voxels
// on every side, border >= 1, so that every skeleton voxel keeps its 26
// neighbours inside the volume. Axes: x column, y row, z slice; voxel
// (x, y, z) is marks[z][y][x]. Voxels are numbered 0.. in scan order (z,
// then y, then x) and keep the coordinates of the bordered volume.
#pragma once

#include <cstdint>
#include <vector>

#include "graph/skeleton_graph.h"

namespace fluxskel {

class SkeletonVoxels {
public:
    /// Fatal (unit "SkeletonGraph"): a skeleton voxel within `border` of the
    /// volume's edge.
    SkeletonVoxels(const Volume<unsigned char>& marks, int border);

    int size() const { return int(voxels_.size()); }
    /// Coordinates in the bordered volume.
    const GraphVoxel& voxel(int i) const { return voxels_[i]; }
    /// The number of skeleton neighbours.
    int degree(int i) const { return int(first_[i + 1] - first_[i]); }
    /// The skeleton neighbours as a mask (bit neighbourBit(dx, dy, dz)).
    std::uint32_t mask(int i) const { return mask_[i]; }
    /// Calls f(neighbour id, its neighbourBit) for every skeleton neighbour.
    template <class F>
    void forNeighbours(int i, F f) const {
        for (std::size_t k = first_[i]; k < first_[i + 1]; ++k) f(nb_[k], int(nbBit_[k]));
    }
    /// The first neighbour (the voxel needs one).
    int firstNeighbour(int i) const { return nb_[first_[i]]; }

private:
    std::vector<GraphVoxel> voxels_;
    std::vector<std::size_t> first_;  // neighbours of voxel i: nb_[first_[i] .. first_[i+1])
    std::vector<int> nb_;
    std::vector<std::uint8_t> nbBit_;
    std::vector<std::uint32_t> mask_;
};

/// The background sides of a voxel whose skeleton neighbours are `mask`: the
/// 6-connected components of the background of its 18-neighbourhood that
/// touch one of its faces (Malandain, Bertrand and Ayache, "Topological
/// segmentation of discrete surfaces", IJCV 1993: 1 on a curve, an end or a
/// sheet's rim, 2 inside a sheet, more where sheets meet; 0 inside a solid).
int backgroundSides(std::uint32_t mask);

/// The sheet voxels of a skeleton and their surface pieces.
struct Sheets {
    std::vector<char> sheet;                // per voxel
    std::vector<int> piece;                 // per voxel: its piece, or -1
    std::vector<std::vector<int>> pieces;   // the voxels of each piece, in the order found
};

/// Sheet voxels: two or more background sides; then every neighbour of a
/// sheet voxel that is not a curve leaving the sheet (exactly one sheet
/// neighbour and one other) joins, until none does. Pieces: the
/// 26-connected sets of sheet voxels, numbered in scan order of their first
/// voxel.
Sheets findSheets(const SkeletonVoxels& v);

}  // namespace fluxskel
