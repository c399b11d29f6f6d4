// The files of a fluxskel-batch run, in the folder of -o.
//  - importance.fld: the importance volume exactly as the viewer's 'e' key
//    writes it ("out.fld"), byte for byte: with the reader's border of 2
//    voxels on every side, its first header line naming "out.fld".
//  - skeleton.nrrd (uint8: 255 at the voxels that survive thinning, else 0)
//    and importance.nrrd (float32). Every NRRD output is cropped to the input
//    grid: its voxel (i, j, k) is voxel (i, j, k) of the model file. For an
//    NRRD model the outputs carry its space, space directions and origin.
//  - with --dump: distance.nrrd, flux.nrrd (dens[0]), logdensity.nrrd
//    (dens[1]), velocity.nrrd (3 float components per voxel) and feature.nrrd
//    (the nearest background voxel of each voxel as 3 int16 coordinates of
//    the input grid; the border's voxels have coordinates -2, -1 or the
//    grid's size and above).
//  - with --collapse: density.nrrd (the current density buffer) instead of
//    flux.nrrd and logdensity.nrrd.
#pragma once

#include <string>
#include <vector>

#include "volume/Volume.h"
#include "formats/nrrd.h"

class collapseSkel3d;

namespace fluxskel {
namespace batch {

struct Options;

/// dir/name, without a doubled slash.
std::string joinPath(const std::string& dir, const std::string& name);

/// Makes the folder and its missing parents; false when that fails or the
/// path is not a folder.
bool makeFolder(const std::string& dir);

/// Writes v as exportAVSField writes it, but with `headerName` as the file
/// name of the first header line, to `path` (through a temporary file in
/// the same folder). False after printing why.
bool writeAVSFieldNamed(Volume<float>& v, const std::string& path, const std::string& headerName);

/// The run's files (see above) into o.outDir; appends each path written to
/// `written`. False after printing why a file could not be written.
bool writeOutputs(const Options& o, const NrrdGeometry& geometry, collapseSkel3d& skel,
                  std::vector<std::string>& written);

}  // namespace batch
}  // namespace fluxskel
