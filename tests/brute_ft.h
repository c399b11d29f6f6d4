// Stand-in feature transform for the tests until the real one is linked.
#pragma once
#include <climits>
#include <vector>
#include "distance/distance.h"

// For every voxel of V, finds by brute force the nearest voxel with a value of at most t and
// stores its packed coordinates in F. Squared distance splits by axis, so a search along x is
// refined along y, then z, each pass choosing among the winners of the one before.
void ft_3d(Volume<int>& F, Volume<unsigned char>& V, int t) {
    const int w = V.getWidth(), h = V.getHeight(), d = V.getDepth();
    const long long INF = LLONG_MAX / 4;
    // best[x][y][z] feature coordinates via separable exact passes.
    std::vector<int> fx(w * h * d, -1), fy(w * h * d, -1), fz(w * h * d, -1);
    auto id = [&](int x, int y, int z) { return (z * h + y) * w + x; };
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                long long best = INF; int bx = -1;
                // The strict comparison gives ties to the lowest x2; a row without a feature keeps
                // bx at -1.
                for (int x2 = 0; x2 < w; ++x2)
                    if (V[z][y][x2] <= t) { long long c = (long long)(x2 - x) * (x2 - x); if (c < best) { best = c; bx = x2; } }
                fx[id(x, y, z)] = bx; fy[id(x, y, z)] = y; fz[id(x, y, z)] = z;
            }
    for (int pass = 0; pass < 2; ++pass) {
        // Results go to copies because a replaced entry may still be needed. With features 3 away
        // in row 2 and 0 away in row 0, row 2 switches (4 < 9), yet row 4 needs the old one (13 <
        // 16).
        std::vector<int> nx(fx), ny(fy), nz(fz);
        for (int z = 0; z < d; ++z)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    long long best = INF; int b = -1;
                    const int n = pass == 0 ? h : d;
                    for (int k = 0; k < n; ++k) {
                        const int j = pass == 0 ? id(x, k, z) : id(x, y, k);
                        if (fx[j] < 0) continue;
                        long long c = (long long)(fx[j] - x) * (fx[j] - x) + (long long)(fy[j] - y) * (fy[j] - y) +
                                      (long long)(fz[j] - z) * (fz[j] - z);
                        if (c < best) { best = c; b = j; }
                    }
                    const int i = id(x, y, z);
                    // A negative x alone marks "no feature", so y and z may stay stale.
                    if (b >= 0) { nx[i] = fx[b]; ny[i] = fy[b]; nz[i] = fz[b]; } else { nx[i] = -1; }
                }
        fx = nx; fy = ny; fz = nz;
    }
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int i = id(x, y, z);
                // z varies fastest: feature (1, 2, 2) with h = d = 8 gives 2 + 8 * (2 + 8 * 1) =
                // 82.
                F[z][y][x] = fx[i] < 0 ? FT_INFINITY : fz[i] + d * (fy[i] + h * fx[i]);
            }
}
