// The loading stage's own checks around the readers.
//
// Before a reader runs: the model must be a regular file (a folder, a named
// pipe or a device is refused instead of hanging or failing obscurely), the
// binary field's 64-bit dimensions must fit the 32 bits the reader keeps,
// the samples must be of a type the reader reads (when the caller asks for
// it), and the memory the road will need -- voxels of the bordered grid times
// the bytes a voxel costs -- must fit what the machine offers. After a binary
// field is read, every seed vector must be short enough for the flux's sum
// of 26 neighbours to stay finite.
//
// Each refusal is one line on standard error, "<program>: <why>.", with the
// path's control characters escaped, and an exit status.
#pragma once

#include "pipeline/loadModel.h"

namespace fluxskel {

/// The longest seed vector: 26 terms of at most its length each must not
/// overflow the flux.
constexpr double kMaxSeedLength = 3.4028234663852886e38 / 26;

/// Returns 0, or the exit status after printing why the model is refused.
/// `corrected`: the method selects the curvature-corrected flux.
int checkModelBeforeReading(const char* program, const char* path, ModelFormat format, bool corrected,
                            const LoadChecks& checks);

/// Returns 0, or kExitNotLoaded after naming the first seed whose vector
/// (z, y, x components, as stored) is finite but longer than kMaxSeedLength.
/// (A component that is not finite stays the skeletonizer's fatal check.)
int checkSeedVectors(const char* program, const char* path, int n, const float* vectors);

/// "fluxskel-batch" for "/usr/bin/fluxskel-batch".
const char* programName(const char* argv0);

}  // namespace fluxskel
