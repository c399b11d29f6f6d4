// The options of the loading: what counts as object, the grid's spacing,
// the program's checks and where the load's lines go.
#pragma once

#include <string>

#include "formats/sample_grid.h"
#include "process/memory_budget.h"
#include "process/option_parse.h"

namespace fluxskel {
class MessageSink;
}

namespace fluxskel {

/// Bytes a voxel of the bordered grid costs (process/memory_budget.h's
/// VoxelCost: the resident set's peak, then the address space's).
/// The full state of the viewer and --snapshot: 41 with the plain flux and
/// 43 with the curvature-corrected flux (bunny at 256^3, 8 threads), each
/// with 3 to spare.
constexpr VoxelCost kPlainFluxBytesPerVoxel = 44;
constexpr VoxelCost kCorrectedFluxBytesPerVoxel = 46;
/// The batch's roads, measured by bench/peak_memory.py (6 threads; the
/// ball, the blobs and the bunny at 256^3, the ball and the blobs at 512^3,
/// the blobs at 1024^3): each figure is the largest peak per voxel at
/// 512^3 and above, 5 % added. The peaks per voxel at 256^3 lie within the
/// figures too; below that the process's own few tens of MiB weigh more,
/// but are no concern. The address figure holds the untouched part of the
/// thinning queue's reserve (16 bytes an object voxel), and the address
/// space in use when the check runs (the libraries, the threads' stacks) is
/// counted apart. Resident set, then address space, in bytes a voxel:
/// --dump: 35.4 and 41.7 (the ball at 512^3, either method).
constexpr VoxelCost kDumpBytesPerVoxel{37.2, 43.8};
/// The lean state (no --dump, no --snapshot): the plain flux of a streamed
/// velocity 10.4 and 14.6 (the ball at 512^3; the blobs at 1024^3 10.2 and
/// 12.1); of a stored velocity (a spacing other than 1 1 1, or seeds) 22.3
/// and 22.7 (a seeded ball at 512^3); the curvature-corrected flux of a
/// streamed velocity 19.3 and 21.9 (the ball at 512^3), of a stored
/// velocity (seeds) 31.4 and 31.8 (the ball at 512^3).
constexpr VoxelCost kLeanPlainFluxBytesPerVoxel{10.9, 15.4};
/// The same with --graph, whose graph is built beside the state: 11.1 and
/// 14.6 (the ball's medial surfaces at 512^3, --graph g.json). The other
/// roads peak before the graph is built.
constexpr VoxelCost kLeanPlainFluxGraphBytesPerVoxel{11.7, 15.4};
constexpr VoxelCost kLeanStoredVelocityBytesPerVoxel{23.5, 23.9};
constexpr VoxelCost kLeanCorrectedFluxBytesPerVoxel{20.3, 23.0};
constexpr VoxelCost kLeanCorrectedStoredVelocityBytesPerVoxel{33.0, 33.4};
/// The collapse scheme: 38.6 and 39.4 with --dump or --snapshot, which keep
/// the feature transform; 34.6 and 38.4 without them (the ball at 512^3).
constexpr VoxelCost kCollapseBytesPerVoxel{40.6, 41.4};
constexpr VoxelCost kLeanCollapseBytesPerVoxel{36.4, 40.4};
/// What the loading stage checks beyond the readers (see load_checks.h).
struct LoadChecks {
    /// The run will compute the curvature-corrected flux: the corrected
    /// figures below apply.
    bool corrected = false;
    /// Bytes a voxel of the bordered grid costs on the caller's road, with
    /// method 0 and with any other method; the model is refused when that
    /// much memory is not to be had. 0: no check.
    VoxelCost bytesPerVoxel = kPlainFluxBytesPerVoxel;
    VoxelCost correctedBytesPerVoxel = kCorrectedFluxBytesPerVoxel;
    /// With method 0 on a format that may carry seeds (the binary field),
    /// whose velocity is then stored; 0: bytesPerVoxel.
    VoxelCost seededBytesPerVoxel = 0;
    /// The same with any other method; 0: correctedBytesPerVoxel.
    VoxelCost seededCorrectedBytesPerVoxel = 0;
    /// Refuse samples the reader would not read as what they are (an AVS
    /// field of floats, which the reader turns into a zeroed volume; VTK
    /// scalars wider than a byte). The viewer keeps the readers' behaviour.
    bool refuseNonByteSamples = false;
    /// Called with the bordered grid that the header announces and the bytes
    /// a voxel costs (the resident figure), before the reader allocates it (so that a later
    /// allocation failure can name them).
    void (*onGrid)(long long width, long long height, long long depth, double bytesPerVoxel) = nullptr;
};

struct LoadOptions {
    ObjectRule object;              ///< --level V / --label L; default: each reader's own
    bool overrideSpacing = false;
    double spacing[3] = {1, 1, 1};  ///< --spacing SX SY SZ
    // Set by the caller, not by an option:
    LoadChecks checks;
    /// The name the loading's refusals begin with: "<program>: <why>.".
    std::string program = "fluxskel";
    /// Where the load's lines (the readers' and the refusals') go as they
    /// come, besides the error text; null: nowhere. The programs pass
    /// standardStreams() (process/message_sink.h).
    MessageSink* echo = nullptr;
};

/// Takes the load option at argv[i] ("--level V", "--label L", "--spacing SX
/// SY SZ", also "--level=V" and "--label=L") and advances i past its values.
/// Bad: a missing or malformed value (not a number, a label that is not a
/// whole number, a spacing that is not a positive number).
OptionParse takeLoadOption(int argc, char** argv, int& i, LoadOptions& options);

/// The help lines of the load options, for a program's --help.
const char* loadOptionsHelp();

/// True when `text` is a whole decimal number as strtod reads it (no
/// trailing characters; "-0,5" is not one).
bool isNumberArgument(const char* text);

/// True when `text` is a whole base-10 integer as strtol reads it.
bool isIntegerArgument(const char* text);

}  // namespace fluxskel
