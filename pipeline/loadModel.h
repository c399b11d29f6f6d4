// The loading stage of the programs: the command line `threshold method
// model`, the reader chosen by the model path, a border of two empty voxels,
// the far clipping distance and the flattened copy of the volume; with the
// load options, what counts as object and the grid's spacing.
#pragma once

#include <memory>
#include <vector>

#include "volume/Volume.h"
#include "formats/nrrd.h"
#include "pipeline/load_options.h"

namespace fluxskel {

/// Voxels brighter than this are object (surface test, marks, feature transform).
constexpr int kObjectLevel = 150;
/// Empty voxels every reader adds on each side, so that object voxels never
/// touch the outermost layer.
constexpr int kReaderBorder = 2;

/// Exit statuses of the loading stage.
constexpr int kExitUsage = 1;
constexpr int kExitUnknownFormat = 255;  // main returns -1
constexpr int kExitNotLoaded = 2;        // a file that yields no volume
constexpr int kExitNoMemory = 5;         // the run would not fit the memory

enum class ModelFormat { Unknown, AVSField, VTKField, BinaryField, NRRD, DetachedNRRD, NIfTI, TIFFStack, MetaImage };

/// The reader a path selects, by substring anywhere in the file's own name
/// (the last path component), in this order: ".fld", ".vtk", ".dat", ".nrrd", ".nhdr", ".nii" (also .nii.gz),
/// ".tif" (also .tiff), ".mha", ".mhd". A ".vtk" file whose title line does
/// not begin with '#' is read in VTK's own axis order (vtk_standard.h);
/// every other ".vtk" file by readVTKField.
ModelFormat modelFormat(const char* path);

/// What the loading stage hands to the run sequence.
struct LoadedModel {
    float threshold = 0;     ///< flux threshold (first argument)
    bool corrected = false;  ///< method != 0: curvature-corrected flux
    const char* path = nullptr;
    Volume<unsigned char> volume;  ///< with the border
    int nseeds = 0;                ///< seeds of a binary field file, records (z, y, x)
    std::unique_ptr<int[]> seedpos;
    std::unique_ptr<float[]> seedvec;
    std::vector<unsigned char> flat;  ///< the volume flattened, x fastest
    int width = 0, height = 0, depth = 0;
    float maxDepth = 0;  ///< far clipping distance: 1.5 * |(w, h, d)|
    /// Where the grid lies, as the NRRD outputs state it: an NRRD model's
    /// own header fields, the geometry of the standard grid formats, none
    /// for AVS, '#'-titled VTK and binary field files; --spacing replaces
    /// the spacing.
    NrrdGeometry geometry;

    /// Frees the volume and its flattened copy (the skeletonizer keeps its own).
    void releaseInput();
};

/// Prints the usage text with the program name.
void printUsage(const char* program);

/// Checks the argument count, the threshold (a whole decimal number as
/// strtod reads it), the method (a whole base-10 integer) and the model's
/// format without touching any file. Prints the usage text (after the
/// argument at fault) or "Unknown file format." and returns the exit status
/// on a refused command line; returns 0 when it is accepted.
int checkCommandLine(int argc, char** argv);

/// The loading stage: checks the command line, reads the model with a border
/// of 2 and fills `out`. Returns 0, or the exit status after printing why.
int loadModel(int argc, char** argv, LoadedModel& out);
int loadModel(int argc, char** argv, const LoadOptions& options, LoadedModel& out);

}  // namespace fluxskel
