/*
 * Decides whether a voxel size, or a whole grid geometry, can be computed with. The answer is a
 * phrase that completes a message, and an empty string means accepted. GridSpacing::valid and
 * geometryProblem both rest on spacingProblem, so they accept the same sizes.
 */
#include "volume/grid_geometry.h"

#include <cmath>
#include <cstdio>

namespace fluxskel {

bool GridSpacing::valid() const {
    return spacingProblem(x).empty() && spacingProblem(y).empty() && spacingProblem(z).empty();
}

std::string spacingProblem(double s) {
    char why[96];
    // Tested first so that NaN and infinity get this message; the comparisons below would
    // otherwise report them as not above 0 or above the maximum.
    if (!std::isfinite(s)) return "is not a finite number";
    if (!(s > 0)) return "is not above 0";
    if (s < kMinSpacing) {
        std::snprintf(why, sizeof why, "is below %g, where distances would not be finite", kMinSpacing);
        return why;
    }
    if (s > kMaxSpacing) {
        std::snprintf(why, sizeof why, "is above %g, where distances would not be finite", kMaxSpacing);
        return why;
    }
    return "";
}

std::string geometryProblem(const GridGeometry& g) {
    static const char* const kAxes[3] = {"x", "y", "z"};
    char number[32];
    for (int a = 0; a < 3; ++a) {
        const std::string why = spacingProblem(g.spacing[a]);
        if (why.empty()) continue;
        std::snprintf(number, sizeof number, "%g", g.spacing[a]);
        // Only the first bad axis is reported: spacings 1, 1, 1e-20 give "the spacing 1e-20 along
        // z is below 1e-18, where distances would not be finite".
        return std::string("the spacing ") + number + " along " + kAxes[a] + " " + why;
    }
    for (int a = 0; a < 3; ++a)
        if (!std::isfinite(g.origin[a])) {
            std::snprintf(number, sizeof number, "%g", g.origin[a]);
            return std::string("the origin ") + number + " along " + kAxes[a] + " is not a finite number";
        }
    return "";
}

}  // namespace fluxskel
