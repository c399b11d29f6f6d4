// The options of the loading: what counts as object, the grid's spacing,
// the program's checks and where the load's lines go.
#pragma once

#include <string>

#include "formats/sample_grid.h"
#include "process/option_parse.h"

namespace fluxskel {
class MessageSink;
}

namespace fluxskel {

/// Bytes a voxel of the bordered grid costs: the peak address space of the
/// programs (8 threads; less the address space of a tiny model: 268 MiB
/// with a heap per thread when these were measured, about 90 MiB since the
/// batch's threads share one heap).
/// The full state of the viewer, --dump and --snapshot: 41 with the plain
/// flux and 43 with the curvature-corrected flux (bunny at 256^3), each with
/// 3 to spare; the batch's --dump now peaks at 37.3 (bunny at 256^3, either
/// method) and 37.9 (blobs at 512^3, method 1).
constexpr double kPlainFluxBytesPerVoxel = 44;
constexpr double kCorrectedFluxBytesPerVoxel = 46;
/// The batch's lean state (no --dump, no --snapshot), each the larger of the
/// bunny at 256^3 and blobs at 512^3, with about 3 to spare: the plain flux
/// of a streamed velocity 13.5 and 10.9; the plain flux of a stored velocity
/// (a spacing other than 1 1 1, or seeds) 20.4 and 21.1 (a seeded torus at
/// 256^3: 21.4); the curvature-corrected flux of a streamed velocity 23.8
/// and 19.1 (the ball at 256^3: 24.4), of a stored velocity (seeds) 29.9 and
/// 29.6.
constexpr double kLeanPlainFluxBytesPerVoxel = 16;
constexpr double kLeanStoredVelocityBytesPerVoxel = 24;
constexpr double kLeanCorrectedFluxBytesPerVoxel = 28;
constexpr double kLeanCorrectedStoredVelocityBytesPerVoxel = 33;
/// The batch's collapse scheme: 38.0 and 38.4.
constexpr double kCollapseBytesPerVoxel = 41;

/// What the loading stage checks beyond the readers (see load_checks.h).
struct LoadChecks {
    /// The run will compute the curvature-corrected flux: the corrected
    /// figures below apply.
    bool corrected = false;
    /// Bytes a voxel of the bordered grid costs on the caller's road, with
    /// method 0 and with any other method; the model is refused when that
    /// much memory is not to be had. 0: no check.
    double bytesPerVoxel = kPlainFluxBytesPerVoxel;
    double correctedBytesPerVoxel = kCorrectedFluxBytesPerVoxel;
    /// With method 0 on a format that may carry seeds (the binary field),
    /// whose velocity is then stored; 0: bytesPerVoxel.
    double seededBytesPerVoxel = 0;
    /// The same with any other method; 0: correctedBytesPerVoxel.
    double seededCorrectedBytesPerVoxel = 0;
    /// Refuse samples the reader would not read as what they are (an AVS
    /// field of floats, which the reader turns into a zeroed volume; VTK
    /// scalars wider than a byte). The viewer keeps the readers' behaviour.
    bool refuseNonByteSamples = false;
    /// Called with the bordered grid that the header announces and the bytes
    /// a voxel costs, before the reader allocates it (so that a later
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
