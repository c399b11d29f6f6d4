// Log density and curvature-corrected flux (the corrected method of hj3d).
#include <cfloat>
#include <cmath>
#include <queue>
#include <vector>

#include "skeleton/collapseSkel3d.h"
#include "skeleton/topology_masks.h"
#include "volume/fatal.h"

namespace {

const char* const kUnit = "collapseSkel3d";

// Integer cell and fraction of one coordinate of a trilinear sample in an
// axis of n >= 2 voxels. Inside [0, n-1) this is floor and remainder; a
// position outside (possible only with seed vectors longer than one voxel
// step, or not a number) is clamped to the nearest edge, so the eight corners
// always lie inside the volume.
inline void cellOf(float x, int n, int& xi, float& fx) {
    if (x >= 0.0f && x < static_cast<float>(n - 1)) {
        xi = static_cast<int>(floorf(x));
        fx = x - static_cast<float>(xi);
    } else if (x >= 0.0f) {  // at or beyond the last voxel
        xi = n - 2;
        fx = 1.0f;
    } else {  // below 0, or not a number
        xi = 0;
        fx = 0.0f;
    }
}

// Trilinear interpolation of V at (x, y, z).
float trilin_interp(float x, float y, float z, Volume<float>& V) {
    int xi, yi, zi;
    float fx, fy, fz;
    cellOf(x, V.getWidth(), xi, fx);
    cellOf(y, V.getHeight(), yi, fy);
    cellOf(z, V.getDepth(), zi, fz);
    const float* a0 = V[zi][yi] + xi;
    const float* a1 = V[zi][yi + 1] + xi;
    const float* b0 = V[zi + 1][yi] + xi;
    const float* b1 = V[zi + 1][yi + 1] + xi;
    const float c0 = (1 - fy) * ((1 - fx) * a0[0] + fx * a0[1]) + fy * ((1 - fx) * a1[0] + fx * a1[1]);
    const float c1 = (1 - fy) * ((1 - fx) * b0[0] + fx * b0[1]) + fy * ((1 - fx) * b1[0] + fx * b1[1]);
    return (1 - fz) * c0 + fz * c1;
}

// The corrected flux when its single-precision evaluation overflowed (deep
// voxels: the log density exceeds about 88.7). Evaluated in double with the
// exponentials scaled by exp(max(Lp, Lq)); a value beyond float range becomes
// +-infinity with its true sign, so the result is never NaN and the order of
// all values is kept as far as float can show it.
float correctedFluxWide(float Lp, float Lq, float Fp, float Fq) {
    const double lp = Lp, lq = Lq;
    const double m = lp > lq ? lp : lq;
    const double scaled = 0.5 * (std::exp(lp - m) * Fp + std::exp(lq - m) * Fq) +
                          (lp - lq) * std::exp(lp - 0.5 - m);
    if (scaled == 0.0 || !std::isfinite(scaled)) return static_cast<float>(scaled);
    const double logMag = m + std::log(std::fabs(scaled));
    if (logMag > std::log(static_cast<double>(FLT_MAX)))
        return scaled > 0 ? HUGE_VALF : -HUGE_VALF;
    const double value = scaled * std::exp(m);
    if (std::fabs(value) > static_cast<double>(FLT_MAX)) return value > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(value);
}

bool sameSize(Volume<float>& a, Volume<float>& b) {
    return a.getDepth() == b.getDepth() && (a.getDepth() == 0 || (a.getWidth() == b.getWidth() &&
                                                                  a.getHeight() == b.getHeight()));
}

inline bool touchesBackground(int x, int y, int z, Volume<unsigned char>& img) {
    return (fluxskel::topo::blockMask(x, y, z, img) & fluxskel::topo::kN26) != fluxskel::topo::kN26;
}

}  // namespace

void collapseSkel3d::get_logdensity(Volume<float>& L) {
    FLUXSKEL_CHECK(sameSize(L, dist), kUnit, "get_logdensity", "L has the dimensions of dist");
    const int w = dist.getWidth(), h = dist.getHeight(), d = dist.getDepth();
    std::priority_queue<_PointFlux, std::vector<_PointFlux>, _compare_point> pq{_compare_point(true)};

    // Boundary layer 0.04; every deeper voxel is queued.
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* trow = thin_img[z][y];
            const float* drow = dist[z][y];
            for (int x = 0; x < w; ++x) {
                if (trow[x] == 0) continue;
                if (touchesBackground(x, y, z, thin_img)) L[z][y][x] = 0.04f;
                if (drow[x] >= 2) pq.push(_PointFlux{x, y, z, 0.0f, drow[x]});
            }
        }

    // Inward sweep in order of increasing distance.
    Volume<float>& F = dens[0];
    while (!pq.empty()) {
        const _PointFlux p = pq.top();
        pq.pop();
        const float ux = vx[p.z][p.y][p.x], uy = vy[p.z][p.y][p.x], uz = vz[p.z][p.y][p.x];
        const float qx = static_cast<float>(p.x) - ux;
        const float qy = static_cast<float>(p.y) - uy;
        const float qz = static_cast<float>(p.z) - uz;
        const float Lq = trilin_interp(qx, qy, qz, L);
        const float Fq = trilin_interp(qx, qy, qz, F);
        float& Lp = L[p.z][p.y][p.x];
        Lp = Lq - 0.5f * (Fq + F[p.z][p.y][p.x]);
        // 1 - c is the weight of p itself in the interpolation at q.
        const float c = (1 - std::fabs(ux)) * (1 - std::fabs(uy)) * (std::fabs(uz) - 1) + 1;
        if (c > 0.001f)
            Lp = Lp / c;
        else
            Lp = 0.0f;
    }
}

void collapseSkel3d::get_corrected_flux(Volume<float>& L, Volume<float>& out) {
    FLUXSKEL_CHECK(sameSize(L, dist) && sameSize(out, dist), kUnit, "get_corrected_flux",
                   "L and out have the dimensions of dist");
    const int w = dist.getWidth(), h = dist.getHeight(), d = dist.getDepth();
    Volume<float>& F = dens[0];
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* trow = thin_img[z][y];
            for (int x = 0; x < w; ++x) {
                if (trow[x] == 0) continue;
                const float ux = vx[z][y][x], uy = vy[z][y][x], uz = vz[z][y][x];
                const float qx = static_cast<float>(x) - ux;
                const float qy = static_cast<float>(y) - uy;
                const float qz = static_cast<float>(z) - uz;
                const float Lp = L[z][y][x];
                const float Lq = trilin_interp(qx, qy, qz, L);
                const float Fq = trilin_interp(qx, qy, qz, F);
                const float Fp = F[z][y][x];
                float r = 0.5f * (expf(Lp) * Fp + expf(Lq) * Fq) + (Lp - Lq) * expf(Lp - 0.5f);
                if (!std::isfinite(r)) r = correctedFluxWide(Lp, Lq, Fp, Fq);
                out[z][y][x] = r;
            }
        }
}
