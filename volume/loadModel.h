// The loading stage of the programs: the command line `threshold method
// model`, the reader chosen by the model path, a border of two empty voxels,
// the far clipping distance and the flattened copy of the volume.
#pragma once

#include <memory>
#include <vector>

#include "volume/Volume.h"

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

/// Bytes a voxel of the bordered grid costs: the peak address space of the
/// programs (bunny at 256^3, 8 threads, one heap; less the 260 MiB of a tiny
/// model) was 41 with the plain flux, 43 with the curvature-corrected flux
/// and 42 with the batch's collapse scheme; each has 3 to spare.
constexpr double kPlainFluxBytesPerVoxel = 44;
constexpr double kCorrectedFluxBytesPerVoxel = 46;
constexpr double kCollapseBytesPerVoxel = 45;

enum class ModelFormat { Unknown, AVSField, VTKField, BinaryField, NRRD };

/// The reader a path selects, by substring anywhere in the path, in this
/// order: ".fld", ".vtk", ".dat", ".nrrd".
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

    /// Frees the volume and its flattened copy (the skeletonizer keeps its own).
    void releaseInput();
};

/// What the loading stage checks beyond the readers (see load_checks.h).
struct LoadChecks {
    /// Bytes a voxel of the bordered grid costs on the caller's road, with
    /// method 0 and with any other method; the model is refused when that
    /// much memory is not to be had. 0: no check.
    double bytesPerVoxel = kPlainFluxBytesPerVoxel;
    double correctedBytesPerVoxel = kCorrectedFluxBytesPerVoxel;
    /// Refuse samples the reader would not read as what they are (an AVS
    /// field of floats, which the reader turns into a zeroed volume; VTK
    /// scalars wider than a byte). The viewer keeps the readers' behaviour.
    bool refuseNonByteSamples = false;
    /// Called with the bordered grid that the header announces and the bytes
    /// a voxel costs, before the reader allocates it (so that a later
    /// allocation failure can name them).
    void (*onGrid)(long long width, long long height, long long depth, double bytesPerVoxel) = nullptr;
};

/// Prints the usage text with the program name.
void printUsage(const char* program);

/// Checks the argument count and the model's format without touching any
/// file. Prints the usage text or "Unknown file format." and returns the exit
/// status on a refused command line; returns 0 when it is accepted.
int checkCommandLine(int argc, char** argv);

/// The loading stage: checks the command line, reads the model with a border
/// of 2 and fills `out`. Returns 0, or the exit status after printing why.
int loadModel(int argc, char** argv, LoadedModel& out, const LoadChecks& checks = LoadChecks());

}  // namespace fluxskel
