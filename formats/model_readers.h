// The reader of each model format, and what the load options change in it:
// the object rule and the geometry that the outputs carry.
#pragma once

#include "pipeline/loadModel.h"

namespace fluxskel {

/// Reads the model at out.path in `format` with `border` empty voxels into
/// out.volume (left empty when the reader refuses the file, after its
/// message), out.geometry and, for a binary field, the seeds.
///
/// With the default object rule every format reads as it always has (AVS
/// bytes and '#'-titled VTK bytes mapped as readVTKField maps them, 255 for
/// binary field and NRRD objects) and the new formats mark non-zero samples
/// (VTK-convention bytes: as readVTKField). A --level or --label rule is
/// applied to the file's sample values: AVS and VTK bytes as stored, the
/// 0/255 of a binary field, the samples of every other format (NRRD files
/// are then read with teem).
void readModelFile(ModelFormat format, int border, const LoadOptions& options, LoadedModel& out);

}  // namespace fluxskel
