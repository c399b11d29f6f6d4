// Label volumes: segmentations whose voxels hold the number of the object
// they belong to (0: background), and their NRRD files.
//
// Layout: voxel (x, y, z) is labels[x + w*(y + h*z)], x fastest, with no
// border (the file's own grid). Labels are 0 (the background) and above: a
// file of signed samples that holds a negative one is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/nrrd.h"

namespace fluxskel {

struct LabelVolume {
    int w = 0, h = 0, d = 0;
    std::vector<std::uint32_t> labels;
    NrrdGeometry geometry;  ///< where the grid lies, as the file gave it

    std::size_t index(int x, int y, int z) const { return std::size_t(x) + std::size_t(w) * (std::size_t(y) + std::size_t(h) * z); }
    std::uint32_t at(int x, int y, int z) const { return labels[index(x, y, z)]; }
    std::uint32_t& at(int x, int y, int z) { return labels[index(x, y, z)]; }
    /// w x h x d zeroed voxels.
    void resize(int width, int height, int depth);
};

/// Reads an NRRD file of 8-, 16-, 32- or 64-bit integer samples (raw or gzip)
/// into `out`. 64-bit samples must fit 32 bits. On failure returns false
/// with `error` holding the reason (one sentence) and `out` empty. Volumes
/// above 2^31-1 voxels or 32767 per axis are refused before any allocation;
/// the data are checked to be all there first.
bool readLabelNRRD(const char* path, LabelVolume& out, std::string& error);

/// Writes `v` as uint16 samples (uint32 when a label exceeds 65535) with its
/// geometry. False after a message on standard error when writing fails.
bool writeLabelNRRD(const std::string& path, const LabelVolume& v, const std::string& content);

}  // namespace fluxskel
