// collapseSkel3d: construction, destruction and init().
#include "skeleton/collapseSkel3d.h"

#include <omp.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "distance/distance.h"
#include "skeleton/anisotropic.h"
#include "skeleton/topology_masks.h"
#include "volume/fatal.h"
#include "volume/parallel.h"

namespace {

const char* const kUnit = "collapseSkel3d";

// Releases the slices and makes w x h x d zeroed ones.
template <class T>
void freshVolume(Volume<T>& v, int w, int h, int d) {
    v.slices.clear();
    v.makeVolume(w, h, d);
}

// True when some voxel of V's outermost layer is above t.
bool objectOnOuterLayer(Volume<unsigned char>& V, int t) {
    const int w = V.getWidth(), h = V.getHeight(), d = V.getDepth();
    for (int z = 0; z < d; ++z) {
        const bool faceZ = z == 0 || z == d - 1;
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = V[z][y];
            if (faceZ || y == 0 || y == h - 1) {
                for (int x = 0; x < w; ++x)
                    if (row[x] > t) return true;
            } else if (row[0] > t || row[w - 1] > t) {
                return true;
            }
        }
    }
    return false;
}

// Exact unsigned division by a fixed divisor of at most 2^15 for dividends
// below 2^31: a multiply by ceil(2^32/d), which is exact or one too large,
// and one correction.
struct FixedDivisor {
    std::uint64_t m;
    std::uint32_t d;
    explicit FixedDivisor(std::uint32_t divisor)
        : m(((std::uint64_t(1) << 32) + divisor - 1) / divisor), d(divisor) {}
    std::uint32_t div(std::uint32_t n) const {
        std::uint32_t q = static_cast<std::uint32_t>((n * m) >> 32);
        if (q * d > n) --q;
        return q;
    }
};

}  // namespace

collapseSkel3d::collapseSkel3d()
    : kernel_r(0), iter(0), dens_norm(0.0f), curr_dst(0.0f), max_dst(0.0f) {}

collapseSkel3d::~collapseSkel3d() = default;

void collapseSkel3d::init(Volume<unsigned char>& V, int t, int n, int* P, float* S) {
    // The skeletonizer's parallel loops run on one thread for the rest of the
    // process.
    omp_set_num_threads(1);

    FLUXSKEL_CHECK(V.getDepth() > 0, kUnit, "init", "V.getDepth()>0");
    const int w = V.getWidth(), h = V.getHeight(), d = V.getDepth();
    // coord3 holds 16-bit coordinates; ft holds int linear indices.
    FLUXSKEL_CHECK(w <= 32767 && h <= 32767 && d <= 32767, kUnit, "init",
                   "w<=32767 && h<=32767 && d<=32767");
    FLUXSKEL_CHECK(static_cast<long long>(w) * h * d <= 0x7fffffffLL, kUnit, "init",
                   "w*h*d<=INT_MAX");
    // Neighbourhood code reads the 26 neighbours of every object voxel
    // without bounds checks.
    FLUXSKEL_CHECK(!objectOnOuterLayer(V, t), kUnit, "init", "no object voxel on the outer layer");

    // Seeds are outside input: validate all of them before anything is written.
    if (n > 0) {
        FLUXSKEL_CHECK(P != nullptr && S != nullptr, kUnit, "init", "P && S");
        for (int s = 0; s < n; ++s) {
            const int z = P[3 * s], y = P[3 * s + 1], x = P[3 * s + 2];
            const bool inside = x >= 0 && x < w && y >= 0 && y < h && z >= 0 && z < d;
            const bool finite = std::isfinite(S[3 * s]) && std::isfinite(S[3 * s + 1]) &&
                                std::isfinite(S[3 * s + 2]);
            if (!inside || !finite) {
                char detail[160];
                std::snprintf(detail, sizeof detail, "seed %d at (z, y, x) = (%d, %d, %d), vector (%g, %g, %g)",
                              s, z, y, x, static_cast<double>(S[3 * s]),
                              static_cast<double>(S[3 * s + 1]), static_cast<double>(S[3 * s + 2]));
                fluxskel::fatal(kUnit, "init",
                                inside ? "seed vector finite" : "seed position inside the volume",
                                detail);
            }
        }
    }

    // A second call starts from scratch rather than accumulating.
    queue[0].clear();
    queue[1].clear();
    inv_ft.clear();
    iter = 0;
    curr_dst = 0.0f;

    freshVolume(dens[1], w, h, d);
    freshVolume(dens[0], w, h, d);
    freshVolume(thin_img, w, h, d);
    freshVolume(imp, w, h, d);
    freshVolume(dist, w, h, d);
    freshVolume(ft, w, h, d);
    freshVolume(vx, w, h, d);
    freshVolume(vy, w, h, d);
    freshVolume(vz, w, h, d);

    max_dst = 0.0f;
    kernel_r = 1;
    kernel_w.reset(new float[27]);
    kernel_dir.reset(new float[81]);
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int i = (dz + 1) * 9 + (dy + 1) * 3 + (dx + 1);
                const int s2 = dx * dx + dy * dy + dz * dz;
                kernel_w[i] = expf(-static_cast<float>(s2) * 0.625f);
                const float inv = 1.0f / (sqrtf(static_cast<float>(s2)) + 1e-7f);
                kernel_dir[3 * i + 0] = static_cast<float>(dx) * inv;
                kernel_dir[3 * i + 1] = static_cast<float>(dy) * inv;
                kernel_dir[3 * i + 2] = static_cast<float>(dz) * inv;
            }

    ft_3d(ft, V, t);

    // Distance to the feature voxel, object marks, largest distance.
    // Every voxel is computed on its own: the slices are shared out over the
    // worker threads (the maximum does not depend on the order).
    const int threads = fluxskel::workerThreads();
    const FixedDivisor byD(static_cast<std::uint32_t>(d)), byH(static_cast<std::uint32_t>(h));
    float maxDist = 0.0f;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(max : maxDist) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const int* frow = ft[z][y];
            const unsigned char* vrow = V[z][y];
            float* drow = dist[z][y];
            unsigned char* trow = thin_img[z][y];
            for (int x = 0; x < w; ++x) {
                // Decode idx = z + d*(y + h*x).
                const std::uint32_t f = static_cast<std::uint32_t>(frow[x]);
                const std::uint32_t q = byD.div(f);
                const std::uint32_t xq = byH.div(q);
                const int zf = static_cast<int>(f - q * byD.d);
                const int yf = static_cast<int>(q - xq * byH.d);
                const int xf = static_cast<int>(xq);
                const int ddx = xf - x, ddy = yf - y, ddz = zf - z;
                drow[x] = sqrtf(static_cast<float>(ddx * ddx + ddy * ddy + ddz * ddz));
                if (vrow[x] > t) trow[x] = 255;
                if (drow[x] > maxDist) maxDist = drow[x];
            }
        }
    max_dst = maxDist;
    FLUXSKEL_CHECK(spacing.valid(), kUnit, "init", "spacing finite and > 0");
    if (!spacing.isUnit()) max_dst = fluxskel::physicalDistances(*this, V, t, spacing);

    dens_norm = 0.0f;

    // Boundary queue: object voxels with a background neighbour in V that are
    // simple in thin_img. The tests only read (the new marks keep the voxels
    // object), so each slice's voxels are found in parallel and then marked
    // and queued in scan order.
    std::vector<std::vector<std::int16_t>> boundary(static_cast<std::size_t>(d));
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1)
    for (int z = 1; z < d - 1; ++z) {  // no object voxel on the outer layer
        std::vector<std::int16_t>& found = boundary[static_cast<std::size_t>(z)];
        for (int y = 1; y < h - 1; ++y) {
            const unsigned char* trow = thin_img[z][y];
            const unsigned char* rows[9];  // rows (y+dy, z+dz) of V
            for (int dz = -1, k = 0; dz <= 1; ++dz)
                for (int dy = -1; dy <= 1; ++dy, ++k) rows[k] = V[z + dz][y + dy];
            for (int x = 1; x < w - 1; ++x) {
                if (trow[x] == 0) continue;
                int background = 0;
                for (int k = 0; k < 9; ++k) {
                    const unsigned char* r = rows[k] + x;
                    background += (r[-1] <= t) + (r[1] <= t) + (k != 4 && r[0] <= t);
                }
                if (background >= 1 && isSimple(x, y, z, thin_img)) {
                    found.push_back(static_cast<std::int16_t>(x));
                    found.push_back(static_cast<std::int16_t>(y));
                }
            }
        }
    }
    for (int z = 0; z < d; ++z) {
        std::vector<std::int16_t>& found = boundary[static_cast<std::size_t>(z)];
        for (std::size_t i = 0; i < found.size(); i += 2) {
            const std::int16_t x = found[i], y = found[i + 1];
            thin_img[z][y][x] = 254;
            queue[0].push_back(coord3{x, y, static_cast<std::int16_t>(z)});
        }
        std::vector<std::int16_t>().swap(found);
    }

    // Seeds: the negated seed vector is the starting velocity.
    for (int s = 0; s < n; ++s) {
        const int z = P[3 * s], y = P[3 * s + 1], x = P[3 * s + 2];
        vz[z][y][x] = -S[3 * s];
        vy[z][y][x] = -S[3 * s + 1];
        vx[z][y][x] = -S[3 * s + 2];
    }

    // Inverse feature transform: entry f holds f when f is the feature voxel
    // of an object voxel.
    const std::size_t total = static_cast<std::size_t>(w) * h * d;
    inv_ft.resize(total);
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const int* frow = ft[z][y];
            const unsigned char* trow = thin_img[z][y];
            for (int x = 0; x < w; ++x) {
                if (trow[x] == 0) continue;
                const unsigned f = static_cast<unsigned>(frow[x]);
                FLUXSKEL_CHECK(f < total, kUnit, "init", "ft[z][y][x] < w*h*d");
                inv_ft.insert(f);
            }
        }
}
