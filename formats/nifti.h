// NIfTI-1 and NIfTI-2 volumes (.nii, .nii.gz): the header read with
// nifticlib, the samples with zlib.
//
// Three spatial axes (further axes must have size 1), integer or real
// samples of 8 to 64 bits; the scaling slope and intercept are applied when
// the header sets a slope. Axis order as stored: i (x) fastest, then j, k.
// Geometry: the sform when its code is set, else the qform, else the voxel
// sizes; in NIfTI's world frame (RAS+), named "right-anterior-superior".
// Default object: non-zero samples.
#pragma once

#include "formats/sample_grid.h"

namespace fluxskel {

/// Reads the file into `grid`. Reports (process/message_sink.h)
/// "readNIfTI: loading volume of dimensions: %d %d %d.\n" once the header has
/// passed its checks; on a refusal reports "readNIfTI: <reason>." and returns
/// false. Before the samples are read the header's sizes are checked
/// (gridSizeFits with `border`) and the file's length (all samples, or for
/// .gz 1/1032 of them, deflate's largest expansion).
bool readNIfTI(const char* path, int border, SampleGrid& grid);

}  // namespace fluxskel
