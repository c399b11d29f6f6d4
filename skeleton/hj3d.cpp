// Flux-ordered thinning: velocity, flux, importance and the thinning queue.
#include <cmath>
#include <queue>
#include <utility>
#include <vector>

#include "skeleton/collapseSkel3d.h"
#include "skeleton/topology_masks.h"
#include "volume/fatal.h"

namespace {

const char* const kUnit = "collapseSkel3d";

using ThinQueue = std::priority_queue<_PointFlux, std::vector<_PointFlux>, _compare_point>;

// Weight c(dy)*c(dz) of the smoothed central difference, c(0) = 4, c(+-1) = 1.
constexpr float smoothWeight(int a, int b) {
    return static_cast<float>((a == 0 ? 4 : 1) * (b == 0 ? 4 : 1));
}

}  // namespace

void collapseSkel3d::hj3d(bool corrected, float thr) {
    FLUXSKEL_CHECK(dist.getDepth() > 0 && kernel_dir != nullptr, kUnit, "hj3d", "init has run");
    const int w = dist.getWidth(), h = dist.getHeight(), d = dist.getDepth();

    // 1. Velocity: unit smoothed gradient of dist. Where the gradient
    //    vanishes the velocity stays as init left it (0 or a seed vector).
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* trow = thin_img[z][y];
            for (int x = 0; x < w; ++x) {
                if (trow[x] == 0) continue;
                float gx = 0.0f, gy = 0.0f, gz = 0.0f;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy) {
                        const float* r = dist[z + dz][y + dy] + x;
                        gx += smoothWeight(dy, dz) * (r[1] - r[-1]);
                    }
                for (int dz = -1; dz <= 1; ++dz) {
                    const float* up = dist[z + dz][y + 1] + x;
                    const float* down = dist[z + dz][y - 1] + x;
                    for (int dx = -1; dx <= 1; ++dx) gy += smoothWeight(dx, dz) * (up[dx] - down[dx]);
                }
                for (int dy = -1; dy <= 1; ++dy) {
                    const float* up = dist[z + 1][y + dy] + x;
                    const float* down = dist[z - 1][y + dy] + x;
                    for (int dx = -1; dx <= 1; ++dx) gz += smoothWeight(dx, dy) * (up[dx] - down[dx]);
                }
                const float K = sqrtf(gx * gx + gy * gy + gz * gz);
                if (K >= 1e-7f) {
                    const float inv = 1.0f / K;
                    vx[z][y][x] = gx * inv;
                    vy[z][y][x] = gy * inv;
                    vz[z][y][x] = gz * inv;
                }
            }
        }

    // 2. Flux through the 26 neighbours: the sum of the dot products of the
    //    unit directions with the neighbours' velocities.
    Volume<float>& F = dens[0];
    const float* kd = kernel_dir.get();
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* trow = thin_img[z][y];
            for (int x = 0; x < w; ++x) {
                if (trow[x] == 0) continue;
                float flux = 0.0f;
                int i = 0;
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dy = -1; dy <= 1; ++dy) {
                        const float* rx = vx[z + dz][y + dy] + x;
                        const float* ry = vy[z + dz][y + dy] + x;
                        const float* rz = vz[z + dz][y + dy] + x;
                        for (int dx = -1; dx <= 1; ++dx, ++i) {
                            if (i == 13) {
                                FLUXSKEL_CHECK(x + dx == x && y + dy == y && z + dz == z, kUnit,
                                               "hj3d", "ii==i && jj==j && kk==k");
                                continue;
                            }
                            flux += (kd[3 * i] * rx[dx] + kd[3 * i + 1] * ry[dx]) + kd[3 * i + 2] * rz[dx];
                        }
                    }
                F[z][y][x] = flux;
            }
        }

    // 3. Curvature-corrected flux.
    if (corrected) {
        get_logdensity(dens[1]);
        Volume<float> T(w, h, d);
        get_corrected_flux(dens[1], T);
        std::swap(dens[0].slices, T.slices);
    }

    // 4. Importance.
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* trow = thin_img[z][y];
            const float* frow = dens[0][z][y];
            float* irow = imp[z][y];
            for (int x = 0; x < w; ++x)
                if (trow[x] != 0) irow[x] = (-frow[x]) * 0.001f;
        }

    // 5. Queue seeding: the simple boundary voxels, which init marked 254.
    Volume<unsigned char> in_queue(w, h, d);
    Volume<unsigned char> end_mark(w, h, d);
    ThinQueue pq{_compare_point(false)};
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* trow = thin_img[z][y];
            for (int x = 0; x < w; ++x) {
                if (trow[x] == 0) continue;
                const std::uint32_t m = fluxskel::topo::blockMask(x, y, z, thin_img);
                if ((m & fluxskel::topo::kN26) == fluxskel::topo::kN26) continue;
                if (!fluxskel::topo::simpleMask(m)) continue;
                FLUXSKEL_CHECK(trow[x] == 254, kUnit, "hj3d", "thin_img[i][j][k]==254");
                pq.push(_PointFlux{x, y, z, dens[0][z][y][x], dist[z][y][x]});
                in_queue[z][y][x] = 1;
            }
        }

    // 6. Thinning, largest flux first; end points at or below thr stay.
    while (!pq.empty()) {
        const _PointFlux p = pq.top();
        pq.pop();
        in_queue[p.z][p.y][p.x] = 0;
        if (!isSimple(p.x, p.y, p.z, thin_img)) continue;

        bool remove;
        if (end_mark[p.z][p.y][p.x] != 127 && !isEndPoint(p.x, p.y, p.z, false, thin_img)) {
            remove = true;
        } else if (p.flux > thr) {
            remove = true;
        } else {
            end_mark[p.z][p.y][p.x] = 127;
            remove = false;
        }
        if (!remove) continue;

        thin_img[p.z][p.y][p.x] = 0;
        imp[p.z][p.y][p.x] = 0.0f;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const int nx = p.x + dx, ny = p.y + dy, nz = p.z + dz;
                    if (thin_img[nz][ny][nx] == 0 || in_queue[nz][ny][nx] != 0) continue;
                    if (!isSimple(nx, ny, nz, thin_img)) continue;
                    pq.push(_PointFlux{nx, ny, nz, dens[0][nz][ny][nx], dist[nz][ny][nx]});
                    in_queue[nz][ny][nx] = 1;
                }
    }
}
