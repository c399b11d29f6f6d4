// Digital curves for the graph tests: lines and circles as voxel lists.
#pragma once

#include <array>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace graphtest {

// A 26-connected digital line from the origin with `steps` steps of slope
// rise:run in the xy plane (y = round(x * rise / run)), offset by `o`.
inline std::vector<std::array<int, 3>> digitalLine(int run, int rise, int steps, int o) {
    std::vector<std::array<int, 3>> v;
    for (int x = 0; x <= steps; ++x)
        v.push_back({o + x, o + int(std::floor(double(x) * rise / run + 0.5)), o});
    return v;
}

// The voxels of a digital circle of radius r in the plane z = c: the voxels
// crossed by the circle, thinned to a 26-connected ring by taking, per angle
// step, the voxel nearest the circle.
inline std::vector<std::array<int, 3>> digitalCircle(double r, int c) {
    std::vector<std::array<int, 3>> v;
    std::set<std::pair<int, int>> seen;
    const int steps = int(std::ceil(16 * r));
    for (int i = 0; i < steps; ++i) {
        const double a = 2 * M_PI * i / steps;
        const int x = int(std::lround(c + r * std::cos(a))), y = int(std::lround(c + r * std::sin(a)));
        if (seen.insert({x, y}).second) v.push_back({x, y, c});
    }
    return v;
}

}  // namespace graphtest
