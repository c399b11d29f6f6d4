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
// Each check returns false with the reason in `error` (the path's control
// characters escaped, no final stop); the loading reports it as
// "<program>: <why>." for standard error.
#pragma once

#include <string>

#include "pipeline/loadModel.h"

namespace fluxskel {

/// The longest seed vector: 26 terms of at most its length each must not
/// overflow the flux.
constexpr double kMaxSeedLength = 3.4028234663852886e38 / 26;

/// True, or false with the reason when the model is refused: `failure` is
/// NoMemory for the memory check, else NotLoaded. checks.corrected selects
/// the curvature-corrected flux's figures.
bool checkModelBeforeReading(const std::string& path, ModelFormat format, const LoadChecks& checks,
                             LoadFailure& failure, std::string& error);

/// True, or false naming the first seed whose vector (z, y, x components, as
/// stored) is finite but longer than kMaxSeedLength. (A component that is
/// not finite stays the skeletonizer's fatal check.)
bool checkSeedVectors(const std::string& path, int n, const float* vectors, std::string& error);

}  // namespace fluxskel
