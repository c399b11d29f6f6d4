// The files of a run, in the folder an output request names (fluxskel-batch's
// -o, the Python module's out).
//  - importance.fld: the importance volume exactly as the viewer's 'e' key
//    writes it ("out.fld"), byte for byte: with the reader's border of 2
//    voxels on every side, its first header line naming "out.fld".
//  - skeleton.nrrd (uint8: 255 at the voxels that survive thinning, else 0)
//    and importance.nrrd (float32). Every NRRD output is cropped to the input
//    grid: its voxel (i, j, k) is voxel (i, j, k) of the model file. For an
//    NRRD model the outputs carry its space, space directions and origin.
//  - with dump (--dump): distance.nrrd, flux.nrrd (dens[0]), logdensity.nrrd
//    (dens[1]), velocity.nrrd (3 float components per voxel) and feature.nrrd
//    (the nearest background voxel of each voxel as 3 int16 coordinates of
//    the input grid; the border's voxels have coordinates -2, -1 or the
//    grid's size and above).
//  - after the collapse scheme (--collapse): density.nrrd (the current density buffer) instead of
//    flux.nrrd and logdensity.nrrd.
#pragma once

#include <string>
#include <vector>

#include "volume/Volume.h"
#include "formats/nrrd.h"

class collapseSkel3d;

namespace fluxskel {
namespace report {

/// Which files of a run to write, and where.
struct OutputRequest {
    std::string folder = ".";  ///< made beforehand (makeFolder)
    /// The input grid's geometry, repeated in the NRRD headers; empty for a
    /// model without one.
    NrrdGeometry geometry;
    /// The run was the collapse scheme: density.nrrd, and no flux or log
    /// density among the dumped volumes.
    bool collapse = false;
    bool dump = false;  ///< the intermediate volumes too
};

/// dir/name, without a doubled slash.
std::string joinPath(const std::string& dir, const std::string& name);

/// Makes the folder and its missing parents; false when that fails or the
/// path is not a folder.
bool makeFolder(const std::string& dir);
/// The same, with the system's error code of a failure in `error` (ENOTDIR
/// when a file that is no folder stands in the way; 0 on success).
bool makeFolder(const std::string& dir, int& error);

/// Writes v as exportAVSField writes it, but with `headerName` as the file
/// name of the first header line, to `path` (through a temporary file in
/// the same folder). False after printing why.
bool writeAVSFieldNamed(Volume<float>& v, const std::string& path, const std::string& headerName);

/// The files of `request` (see above) from the skeletonizer's volumes into
/// request.folder; appends each path written to `written`. False after
/// printing why a file could not be written.
bool writeOutputs(const OutputRequest& request, collapseSkel3d& skel, std::vector<std::string>& written);

}  // namespace report
}  // namespace fluxskel
