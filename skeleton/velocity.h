// The velocity of the flux thinning: the unit smoothed gradient of the
// distance, one voxel at a time.
//
// The flux, the log density and the corrected flux read the velocity where
// they need it; computed on the spot from the distance it gives the stored
// volumes' values bit for bit and spares their 12 bytes a voxel.
#pragma once

#include <cmath>

#include "skeleton/slice_view.h"

namespace fluxskel {

/// The smoothed gradient of the distance at columns x0 .. x0+n-1 of the
/// 3 x 3 rows r[dz+1][dy+1], which are the rows (y+dy, z+dz) of the distance
/// (1 <= x0, x0+n <= w-1): the central difference along each axis smoothed
/// over the other two with the weights c(0) = 4, c(+-1) = 1, into gx, gy,
/// gz, and its squared length into k2. Each sum is taken term after term
/// over all n columns, so that a row of columns vectorises and every column
/// gets the same operations in the same order whatever n.
inline void smoothedGradients(const float* const r[3][3], int x0, int n, float* gx, float* gy, float* gz,
                              float* k2) {
    auto weight = [](int a, int b) { return static_cast<float>((a == 0 ? 4 : 1) * (b == 0 ? 4 : 1)); };
    for (int j = 0; j < n; ++j) gx[j] = gy[j] = gz[j] = 0.0f;
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy) {
            const float c = weight(dy, dz);
            const float* q = r[dz + 1][dy + 1] + x0;
            for (int j = 0; j < n; ++j) gx[j] += c * (q[j + 1] - q[j - 1]);
        }
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx) {
            const float c = weight(dx, dz);
            const float* up = r[dz + 1][2] + x0 + dx;
            const float* down = r[dz + 1][0] + x0 + dx;
            for (int j = 0; j < n; ++j) gy[j] += c * (up[j] - down[j]);
        }
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const float c = weight(dx, dy);
            const float* up = r[2][dy + 1] + x0 + dx;
            const float* down = r[0][dy + 1] + x0 + dx;
            for (int j = 0; j < n; ++j) gz[j] += c * (up[j] - down[j]);
        }
    for (int j = 0; j < n; ++j) k2[j] = gx[j] * gx[j] + gy[j] * gy[j] + gz[j] * gz[j];
}

/// The velocity at column x of the rows r (as for smoothedGradients): the
/// smoothed gradient divided by its length. Leaves vx, vy, vz as they are
/// where the length is below 1e-7.
inline void unitGradient(const float* const r[3][3], int x, float& vx, float& vy, float& vz) {
    float gx, gy, gz, k2;
    smoothedGradients(r, x, 1, &gx, &gy, &gz, &k2);
    const float K = sqrtf(k2);
    if (!(K >= 1e-7f)) return;
    const float inv = 1.0f / K;
    vx = gx * inv;
    vy = gy * inv;
    vz = gz * inv;
}

/// The velocity at voxel (x, y, z) of the distance, which lies inside its
/// outermost layer (as every object voxel does): the values
/// collapseSkel3d::compute_velocity stores there without seeds, 0 where the
/// gradient vanishes.
inline void velocityAt(const SliceView<float>& dist, int x, int y, int z, float& vx, float& vy, float& vz) {
    const float* r[3][3];
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy) r[dz + 1][dy + 1] = dist.at(0, y + dy, z + dz);
    vx = vy = vz = 0.0f;
    unitGradient(r, x, vx, vy, vz);
}

/// Asks the caches for the distance that velocityAt(dist, x, y, z) reads.
inline void prefetchVelocity(const SliceView<float>& dist, int x, int y, int z) {
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy) {
            __builtin_prefetch(dist.at(x - 1, y + dy, z + dz));
            __builtin_prefetch(dist.at(x + 1, y + dy, z + dz));
        }
}

}  // namespace fluxskel
