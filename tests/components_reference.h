// The 26-connected components of a byte volume's object (value > level),
// counted by a flood fill from every voxel not reached yet: the reference
// of the run-based count.
#pragma once

#include <array>
#include <vector>

#include "volume/Volume.h"

namespace testref {

// Object means strictly above level, so a voxel equal to level is background. A volume with no
// object voxel returns 0.
inline long long components26(const Volume<unsigned char>& v, int level) {
    const int w = v.getWidth(), h = v.getHeight(), d = v.getDepth();
    // One flag per voxel at x + w * (y + h * z). That index is computed in int, so the volume must
    // hold fewer than 2^31 voxels.
    std::vector<char> seen(std::size_t(w) * h * d, 0);
    long long count = 0;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (v(x, y, z) <= level || seen[x + w * (y + h * z)]) continue;
                ++count;
                std::vector<std::array<int, 3>> stack{{x, y, z}};
                // Marked when pushed, not when popped, so a voxel enters the stack at most once
                // even if several neighbours reach it.
                seen[x + w * (y + h * z)] = 1;
                while (!stack.empty()) {
                    const std::array<int, 3> p = stack.back();
                    stack.pop_back();
                    for (int dz = -1; dz <= 1; ++dz)
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) {
                                // The offset 0, 0, 0 is p itself, which is already marked and so
                                // drops out below.
                                const int a = p[0] + dx, b = p[1] + dy, c = p[2] + dz;
                                if (a < 0 || b < 0 || c < 0 || a >= w || b >= h || c >= d) continue;
                                if (v(a, b, c) <= level || seen[a + w * (b + h * c)]) continue;
                                seen[a + w * (b + h * c)] = 1;
                                stack.push_back({a, b, c});
                            }
                }
            }
    return count;
}

}  // namespace testref
