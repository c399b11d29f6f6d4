/*
 * Turns grid geometry into NRRD header text and rescales it in that form. Numbers go out through
 * nrrdNumber and nrrdVector; setNrrdSpacing parses the direction vectors back, changes their
 * lengths and formats them again.
 */
#include "formats/nrrd_geometry.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fluxskel {
namespace {

/// Parses "(a,b,c)"; false for anything else (such as "none").
bool parseVector(const std::string& text, double v[3]) {
    return std::sscanf(text.c_str(), " (%lf ,%lf ,%lf )", &v[0], &v[1], &v[2]) == 3;
}

}  // namespace

std::string nrrdNumber(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v == 0 ? 0.0 : v);  // no "-0"
    return text;
}

std::string nrrdVector(const double v[3]) {
    return "(" + nrrdNumber(v[0]) + "," + nrrdNumber(v[1]) + "," + nrrdNumber(v[2]) + ")";
}

NrrdGeometry nrrdGeometry(const GridGeometry& grid) {
    NrrdGeometry g;
    g.space = grid.space;
    if (g.space.empty()) g.spaceDimension = 3;
    for (int a = 0; a < 3; ++a) {
        double d[3];
        for (int c = 0; c < 3; ++c) d[c] = grid.directions[a][c] * grid.spacing[a];
        g.directions[a] = nrrdVector(d);
    }
    g.origin = nrrdVector(grid.origin);
    return g;
}

void setNrrdSpacing(NrrdGeometry& geometry, const double spacing[3]) {
    if (!geometry.hasSpace() || geometry.directions[0].empty()) {
        if (!geometry.spacings[0].empty()) {
            for (int a = 0; a < 3; ++a) geometry.spacings[a] = nrrdNumber(spacing[a]);
            return;
        }
        // Replaces the whole geometry, origin included, then falls through so that the loop below
        // scales the new axes.
        geometry = nrrdGeometry(GridGeometry());
    }
    for (int a = 0; a < 3; ++a) {
        double d[3];
        if (!parseVector(geometry.directions[a], d)) continue;
        const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Written as a negation so that a NaN length is skipped like a zero one; the axis keeps
        // its text.
        if (!(length > 0)) continue;
        // With spacing 0.5, the vector (0,0,2) has length 2, so the factor 0.25 gives (0,0,0.5).
        for (double& c : d) c *= spacing[a] / length;
        geometry.directions[a] = nrrdVector(d);
    }
}

}  // namespace fluxskel
