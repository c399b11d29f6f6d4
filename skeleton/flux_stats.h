// Statistics of the flux over the object: range and quantiles.
//
// The flux of the plain method lies in a few tens around zero, the corrected
// flux of the curvature-corrected method can reach +-1e37 on ordinary shapes,
// and both move with the resolution. A quantile (the flux below which a given
// share of the object lies) means the same for both methods and at every
// resolution, so thresholds can be given and explained as quantiles.
//
// Conventions: the object is the set of voxels with a positive distance to the
// boundary (dist > 0: init gives every object voxel a distance of at least 1
// and every background voxel 0), so the statistics can be taken after the
// thinning has cleared the marks of the removed voxels. Voxels whose flux is
// not a number are counted apart and take no part in the range or the
// quantiles; infinite values do.
#pragma once

#include <vector>

#include "volume/Volume.h"

namespace fluxskel {

struct FluxQuantile {
    double share;  ///< in [0, 1]
    float value;   ///< the flux at that share
};

struct FluxStatistics {
    long long voxels = 0;      ///< object voxels with a flux that is a number
    long long notANumber = 0;  ///< object voxels whose flux is NaN
    float min = 0.0f, max = 0.0f;
    std::vector<FluxQuantile> quantiles;  ///< in the order of the shares asked for
};

/// The shares the summaries show: 0.1 %, 1 %, 2 %, 5 %, 10 %, 50 %.
const std::vector<double>& summaryShares();

/// Range and the quantiles at `shares` (each in [0, 1]) of `flux` over the
/// object of `dist`. The quantile at share q is the k-th smallest value with
/// k = max(1, ceil(q * n)) for n values: at least a share q of the object has
/// a flux at or below it. With no value every field stays 0. -0 and +0
/// count as equal values. The worker threads share the volume out; the
/// results are the same for every thread count.
/// Fatal: volumes of different dimensions, a share outside [0, 1].
FluxStatistics fluxStatistics(const Volume<float>& flux, const Volume<float>& dist,
                              const std::vector<double>& shares);

/// Parses a threshold written as a quantile, "q" followed by a share in
/// [0, 1] ("q0.02", "q1e-3"). False for any other text.
bool parseQuantile(const char* text, double& share);

}  // namespace fluxskel
