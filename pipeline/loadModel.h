// The loading stage: the reader chosen by the model path, a border of two
// empty voxels, the far clipping distance and the flattened copy of the
// volume; with the load options, what counts as object and the grid's
// spacing. A library call: no command line, nothing printed unless the
// caller asks (LoadOptions::echo). The programs' command line is
// pipeline/command_line.h.
#pragma once

#include <memory>
#include <string>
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

enum class ModelFormat { Unknown, AVSField, VTKField, BinaryField, NRRD, DetachedNRRD, NIfTI, TIFFStack, MetaImage };

/// The reader a path selects, by substring anywhere in the file's own name
/// (the last path component), in this order: ".fld", ".vtk", ".dat", ".nrrd", ".nhdr", ".nii" (also .nii.gz),
/// ".tif" (also .tiff), ".mha", ".mhd". A ".vtk" file whose title line does
/// not begin with '#' is read in VTK's own axis order (vtk_standard.h);
/// every other ".vtk" file by readVTKField.
ModelFormat modelFormat(const char* path);

/// Why a load failed, for callers that answer each differently (the
/// programs' exit statuses, Python's exception types).
enum class LoadFailure {
    None,
    UnknownFormat,  ///< the path names no format: "Unknown file format."
    NotLoaded,      ///< a file refused by a check or a reader, or that yields no volume
    NoMemory,       ///< the run would not fit the memory (LoadChecks)
};

/// What the loading stage hands to the run sequence.
struct LoadedModel {
    std::string path;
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

/// Reads the model at `path` with a border of kReaderBorder into `out`,
/// after the checks of load_checks.h. The lines of the readers and of the
/// refusals go to options.echo as they come (standard output's lines and
/// standard error's, see process/message_sink.h); on failure `error` holds
/// them, standard output's first ("readNRRD: ...\n", "No volume could be
/// loaded from PATH.\n", "fluxskel: PATH is a folder, not a model file.\n"),
/// and `failure` says which failure it is. A broken file may still end in
/// a fatal check of a reader (process/fatal.h).
bool loadModel(const std::string& path, const LoadOptions& options, LoadedModel& out, LoadFailure& failure,
               std::string& error);

}  // namespace fluxskel
