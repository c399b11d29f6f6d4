/*
 * Supplies the skeletonizer's distance and velocity fields when voxels are boxes rather than
 * cubes. physicalDistances fills the direction table, the feature transform, the distances and the
 * object marks of one collapseSkel3d; physicalVelocity then reads the distances and marks and
 * writes unit vectors into vx, vy and vz. It therefore has to run second, on the same spacing.
 */
#include "skeleton/anisotropic.h"

#include <cmath>

#include "distance/ft_3d_aniso.h"
#include "process/worker_threads.h"

namespace fluxskel {

namespace {

// Weight c(a)*c(b) of the smoothed central difference, c(0) = 4, c(+-1) = 1.
constexpr float smoothWeight(int a, int b) {
    return static_cast<float>((a == 0 ? 4 : 1) * (b == 0 ? 4 : 1));
}

// Smoothed central differences of dist along x, y and z at (x, y, z); r holds
// the rows (y+dy, z+dz) of dist at r[dz+1][dy+1].
void gridGradient(const float* const (&r)[3][3], int x, float g[3]) {
    // The weights add up to 36 over a span of two voxels, so each sum is 72 times the slope per
    // voxel. The factor is left in, as it cancels when the caller normalizes.
    g[0] = g[1] = g[2] = 0.0f;
    for (int a = -1; a <= 1; ++a)
        for (int b = -1; b <= 1; ++b) {
            const float* q = r[a + 1][b + 1] + x;  // row (dy = b, dz = a)
            g[0] += smoothWeight(b, a) * (q[1] - q[-1]);
            g[1] += smoothWeight(a, b) * (r[a + 1][2][x + b] - r[a + 1][0][x + b]);  // dz = a, dx = b
            g[2] += smoothWeight(a, b) * (r[2][a + 1][x + b] - r[0][a + 1][x + b]);  // dy = a, dx = b
        }
}

}  // namespace

void physicalDirections(const GridSpacing& s, float* dir81) {
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int i = (dz + 1) * 9 + (dy + 1) * 3 + (dx + 1);
                const double px = s.x * dx, py = s.y * dy, pz = s.z * dz;
                // The small term keeps the centre entry from dividing 0 by 0. With spacing (1, 1,
                // 2), neighbour (1, 0, 1) gives about (0.447, 0, 0.894).
                const double inv = 1.0 / (std::sqrt(px * px + py * py + pz * pz) + 1e-7);
                dir81[3 * i + 0] = static_cast<float>(px * inv);
                dir81[3 * i + 1] = static_cast<float>(py * inv);
                dir81[3 * i + 2] = static_cast<float>(pz * inv);
            }
}

float physicalDistances(collapseSkel3d& sk, Volume<unsigned char>& V, int t, const GridSpacing& s) {
    physicalDirections(s, sk.kernel_dir.get());
    ft_3d_aniso(sk.ft, V, t, s);
    // Reads the features, so the transform has to come first.
    const float largest = featureDistance(sk.dist, sk.ft, s);
    const int w = V.getWidth(), h = V.getHeight(), d = V.getDepth();
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* vrow = V[z][y];
            unsigned char* trow = sk.thin_img[z][y];
            // Voxels at or below t are not written and keep the mark they had.
            for (int x = 0; x < w; ++x)
                if (vrow[x] > t) trow[x] = 255;
        }
    return largest;
}

void physicalVelocity(collapseSkel3d& sk, const GridSpacing& s) {
    const int w = sk.dist.getWidth(), h = sk.dist.getHeight(), d = sk.dist.getDepth();
    const float inv[3] = {static_cast<float>(1.0 / s.x), static_cast<float>(1.0 / s.y),
                          static_cast<float>(1.0 / s.z)};
    const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1)
    // Each slice writes only its own velocities, so threads need no locking. The outermost layer
    // is skipped because the differences read one voxel to every side.
    for (int z = 1; z < d - 1; ++z)
        for (int y = 1; y < h - 1; ++y) {
            const unsigned char* trow = sk.thin_img[z][y];
            const float* r[3][3];
            for (int dz = -1; dz <= 1; ++dz)
                for (int dy = -1; dy <= 1; ++dy) r[dz + 1][dy + 1] = sk.dist[z + dz][y + dy];
            for (int x = 1; x < w - 1; ++x) {
                if (trow[x] == 0) continue;
                float g[3];
                gridGradient(r, x, g);
                // Turns slopes per voxel into slopes per unit: with spacing (1, 1, 2), raw sums
                // (72, 0, 144) become (72, 0, 72), a true diagonal.
                for (int k = 0; k < 3; ++k) g[k] *= inv[k];
                const float K = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
                if (K < 1e-7f) continue;
                sk.vx[z][y][x] = g[0] / K;
                sk.vy[z][y][x] = g[1] / K;
                sk.vz[z][y][x] = g[2] / K;
            }
        }
}

}  // namespace fluxskel
