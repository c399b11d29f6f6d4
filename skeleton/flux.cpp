// Log density and curvature-corrected flux (the corrected method of hj3d).
#include <cfloat>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

#include "process/fatal.h"
#include "process/worker_threads.h"
#include "skeleton/background_neighbour.h"
#include "skeleton/collapseSkel3d.h"
#include "skeleton/flux_internal.h"
#include "skeleton/priority_queue.h"
#include "skeleton/slice_view.h"
#include "skeleton/velocity.h"

namespace {

const char* const kUnit = "collapseSkel3d";

// Records a draining thread hands on at a time.
constexpr std::size_t kDrainChunk = 1024;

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

// Trilinear interpolation at (x, y, z) in a volume of w x h x d voxels whose
// row (y, z) starts at row(y, z).
template <class Rows>
inline float trilinear(float x, float y, float z, int w, int h, int d, Rows row) {
    int xi, yi, zi;
    float fx, fy, fz;
    cellOf(x, w, xi, fx);
    cellOf(y, h, yi, fy);
    cellOf(z, d, zi, fz);
    const float* a0 = row(yi, zi) + xi;
    const float* a1 = row(yi + 1, zi) + xi;
    const float* b0 = row(yi, zi + 1) + xi;
    const float* b1 = row(yi + 1, zi + 1) + xi;
    const float c0 = (1 - fy) * ((1 - fx) * a0[0] + fx * a0[1]) + fy * ((1 - fx) * a1[0] + fx * a1[1]);
    const float c1 = (1 - fy) * ((1 - fx) * b0[0] + fx * b0[1]) + fy * ((1 - fx) * b1[0] + fx * b1[1]);
    return (1 - fz) * c0 + fz * c1;
}

// Trilinear interpolation of V at (x, y, z).
float trilin_interp(float x, float y, float z, Volume<float>& V) {
    return trilinear(x, y, z, V.getWidth(), V.getHeight(), V.getDepth(),
                     [&V](int yy, int zz) { return V[zz][yy]; });
}

// The same through slice pointers (no row tables): the sweep of the log
// density visits voxels in a spatially random order.
inline float trilin_interp(float x, float y, float z, const fluxskel::SliceView<float>& V) {
    return trilinear(x, y, z, V.width(), V.height(), V.depth(),
                     [&V](int yy, int zz) { return V.at(0, yy, zz); });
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

// The velocity at object voxels as the log density and the corrected flux
// read it: the stored volumes, or (a lean run without them) the distance's
// unit smoothed gradient computed on the spot, the same values.
class StoredVelocity {
public:
    explicit StoredVelocity(collapseSkel3d& s) : vx_(s.vx), vy_(s.vy), vz_(s.vz) {}
    void at(int x, int y, int z, float& ux, float& uy, float& uz) const {
        ux = vx_(x, y, z);
        uy = vy_(x, y, z);
        uz = vz_(x, y, z);
    }
    void prefetch(int x, int y, int z) const {
        __builtin_prefetch(vx_.at(x, y, z));
        __builtin_prefetch(vy_.at(x, y, z));
        __builtin_prefetch(vz_.at(x, y, z));
    }

private:
    fluxskel::SliceView<float> vx_, vy_, vz_;
};

class GradientVelocity {
public:
    explicit GradientVelocity(collapseSkel3d& s) : dist_(s.dist) {}
    void at(int x, int y, int z, float& ux, float& uy, float& uz) const {
        fluxskel::velocityAt(dist_, x, y, z, ux, uy, uz);
    }
    void prefetch(int x, int y, int z) const { fluxskel::prefetchVelocity(dist_, x, y, z); }

private:
    fluxskel::SliceView<float> dist_;
};

// f(velocity) with the velocity source of s: the stored one where init made it.
template <class F>
void withVelocity(collapseSkel3d& s, F f) {
    if (sameShape(s.vx, s.dist))
        f(StoredVelocity(s));
    else
        f(GradientVelocity(s));
}

// Boundary layer 0.04 in L; returns the number of deep voxels (dist >= 2),
// the ones the sweep visits, of every slice. With scratch, the part of each
// deep voxel's value that does not depend on L, 0.5*(F(q) + F(p)), is
// computed here in storage order rather than in the sweep's scattered order.
template <class Velocity>
std::vector<std::size_t> boundaryLayer(collapseSkel3d& s, Volume<float>& L, Volume<float>* scratch,
                                       const Velocity& velocity) {
    Volume<unsigned char>& thin_img = s.thin_img;
    Volume<float>& dist = s.dist;
    const int w = dist.getWidth(), h = dist.getHeight(), d = dist.getDepth();
    const fluxskel::SliceView<float> FV(s.dens[0]);
    std::vector<std::size_t> deep(std::size_t(d), 0);
    const int threads = fluxskel::workerThreads();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* trow = thin_img[z][y];
            const float* drow = dist[z][y];
            for (int x = 0; x < w; ++x) {
                if (trow[x] == 0) continue;
                if (fluxskel::hasBackgroundNeighbour(thin_img, x, y, z)) L[z][y][x] = 0.04f;
                if (drow[x] < 2) continue;
                ++deep[std::size_t(z)];
                if (scratch != nullptr) {
                    float ux, uy, uz;
                    velocity.at(x, y, z, ux, uy, uz);
                    const float qx = static_cast<float>(x) - ux;
                    const float qy = static_cast<float>(y) - uy;
                    const float qz = static_cast<float>(z) - uz;
                    (*scratch)[z][y][x] = 0.5f * (trilin_interp(qx, qy, qz, FV) + FV(x, y, z));
                }
            }
        }
    return deep;
}

// Inward sweep in order of increasing distance. Nothing is queued during
// the sweep, so the order of the records is known before it starts; the
// sweep then fetches the voxels some records ahead of their turn, and reads
// their velocity when their cell is fetched. ready(i) returns once the i-th
// record in pop order is in its place (the queue may still be draining).
template <class Velocity, class Ready>
void sweep(collapseSkel3d& s, const fluxskel::DistanceQueue& pq, Volume<float>& L, Volume<float>* scratch,
           const Velocity& velocity, Ready ready) {
    const std::vector<std::uint64_t>& order = pq.records();
    const fluxskel::SliceView<float> LV(L), FV(s.dens[0]);
    const fluxskel::SliceView<float> HV(scratch != nullptr ? *scratch : s.dens[0]);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(order.size());
    constexpr std::ptrdiff_t kAhead = 16;
    struct Turn {
        int x, y, z;
        float ux, uy, uz;
    };
    auto voxelOf = [&](std::ptrdiff_t i) {  // the voxel of the i-th record in pop order
        ready(i);
        Turn t;
        pq.voxel(order[std::size_t(n - 1 - i)], t.x, t.y, t.z);
        return t;
    };
    auto fetchVoxel = [&](std::ptrdiff_t i) {
        const Turn t = voxelOf(i);
        velocity.prefetch(t.x, t.y, t.z);
        if (scratch != nullptr) __builtin_prefetch(HV.at(t.x, t.y, t.z));
    };
    auto prepare = [&](std::ptrdiff_t i) {
        Turn t = voxelOf(i);
        velocity.at(t.x, t.y, t.z, t.ux, t.uy, t.uz);
        // The cell of q = p - v lies in rows y-1 .. y+1 and slices z-1 .. z+1;
        // its corners are on the side v points away from.
        const int sy = t.uy > 0 ? -1 : 0, sz = t.uz > 0 ? -1 : 0;
        for (int a = 0; a <= 1; ++a)
            for (int b = 0; b <= 1; ++b) {
                __builtin_prefetch(LV.at(t.x - 1, t.y + sy + b, t.z + sz + a));
                if (scratch == nullptr) __builtin_prefetch(FV.at(t.x - 1, t.y + sy + b, t.z + sz + a));
            }
        return t;
    };
    Turn ring[kAhead];
    for (std::ptrdiff_t i = 0; i < std::min(n, 2 * kAhead); ++i) fetchVoxel(i);
    for (std::ptrdiff_t i = 0; i < std::min(n, kAhead); ++i) ring[i] = prepare(i);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        if (i + 2 * kAhead < n) fetchVoxel(i + 2 * kAhead);
        const Turn p = ring[i % kAhead];
        if (i + kAhead < n) ring[i % kAhead] = prepare(i + kAhead);
        const float qx = static_cast<float>(p.x) - p.ux;
        const float qy = static_cast<float>(p.y) - p.uy;
        const float qz = static_cast<float>(p.z) - p.uz;
        const float Lq = trilin_interp(qx, qy, qz, LV);
        const float half = scratch != nullptr ? HV(p.x, p.y, p.z)
                                              : 0.5f * (trilin_interp(qx, qy, qz, FV) + FV(p.x, p.y, p.z));
        float& Lp = LV(p.x, p.y, p.z);
        Lp = Lq - half;
        // 1 - c is the weight of p itself in the interpolation at q.
        const float c = (1 - std::fabs(p.ux)) * (1 - std::fabs(p.uy)) * (std::fabs(p.uz) - 1) + 1;
        if (c > 0.001f)
            Lp = Lp / c;
        else
            Lp = 0.0f;
    }
}

// The drain and the sweep. With two threads or more a thread of its own
// drains the queue and the sweep follows it record by record, which hides
// most of the drain's time (the same sweep, the same order). Measured on the
// 256^3 ball with 6 threads: the log density 0.9 to 1.3 s instead of 1.7 to
// 1.9 s.
template <class Velocity>
void drainAndSweep(collapseSkel3d& s, fluxskel::DistanceQueue& pq, Volume<float>& L, Volume<float>* scratch,
                   const Velocity& velocity) {
    const std::size_t n = pq.size();
    std::atomic<std::size_t> drained{0};
    std::thread drainer;
    if (fluxskel::workerThreads() > 1 && n > kDrainChunk) {
        try {
            drainer = std::thread([&pq, &drained, n] {
                for (std::size_t done = 0; done < n;) {
                    done = pq.drainSome(kDrainChunk);
                    drained.store(done, std::memory_order_release);
                }
            });
        } catch (const std::system_error&) {  // no thread to be had: drain first
        }
    }
    if (!drainer.joinable()) {
        pq.drain();
        sweep(s, pq, L, scratch, velocity, [](std::ptrdiff_t) {});
        return;
    }
    std::size_t known = 0;
    sweep(s, pq, L, scratch, velocity, [&](std::ptrdiff_t i) {
        while (std::size_t(i) >= known) {
            known = drained.load(std::memory_order_acquire);
            if (std::size_t(i) >= known) std::this_thread::yield();
        }
    });
    drainer.join();
}

template <class Velocity>
void logDensityWith(collapseSkel3d& s, Volume<float>& L, Volume<float>* scratch, const Velocity& velocity) {
    Volume<unsigned char>& thin_img = s.thin_img;
    Volume<float>& dist = s.dist;
    const int w = dist.getWidth(), h = dist.getHeight(), d = dist.getDepth();
    const std::vector<std::size_t> deep = boundaryLayer(s, L, scratch, velocity);
    std::vector<std::size_t> first(deep.size() + 1, 0);  // of each slice's records
    for (std::size_t z = 0; z < deep.size(); ++z) first[z + 1] = first[z] + deep[z];
    fluxskel::DistanceQueue pq(w, h, first.back());
    // The deep voxels are pushed in storage order; their records are
    // written slice by slice over the worker threads.
    pq.pushAll(first.back(), [&](std::uint64_t* records) {
        const int threads = fluxskel::workerThreads();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1)
        for (int z = 0; z < d; ++z) {
            std::uint64_t* r = records + first[std::size_t(z)];
            for (int y = 0; y < h; ++y) {
                const unsigned char* trow = thin_img[z][y];
                const float* drow = dist[z][y];
                for (int x = 0; x < w; ++x)
                    if (trow[x] != 0 && drow[x] >= 2) *r++ = pq.record(x, y, z, drow[x]);
            }
        }
    });
    drainAndSweep(s, pq, L, scratch, velocity);
}

// out = the corrected flux at the object voxels. Every voxel is computed
// from volumes the loop does not write: the slices are shared out over the
// worker threads.
template <class Velocity>
void correctedFlux(collapseSkel3d& s, Volume<float>& L, Volume<float>& out, const Velocity& velocity) {
    const int w = s.dist.getWidth(), h = s.dist.getHeight(), d = s.dist.getDepth();
    Volume<float>& F = s.dens[0];
    const int threads = fluxskel::workerThreads();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* trow = s.thin_img[z][y];
            for (int x = 0; x < w; ++x) {
                if (trow[x] == 0) continue;
                float ux, uy, uz;
                velocity.at(x, y, z, ux, uy, uz);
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

}  // namespace

namespace fluxskel {

void logDensity(collapseSkel3d& s, Volume<float>& L, Volume<float>* scratch) {
    FLUXSKEL_CHECK(sameShape(L, s.dist), kUnit, "get_logdensity", "L has the dimensions of dist");
    FLUXSKEL_CHECK(scratch == nullptr || sameShape(*scratch, s.dist), kUnit, "get_logdensity",
                   "scratch has the dimensions of dist");
    withVelocity(s, [&](const auto& velocity) { logDensityWith(s, L, scratch, velocity); });
}

}  // namespace fluxskel

void collapseSkel3d::get_logdensity(Volume<float>& L) { fluxskel::logDensity(*this, L, nullptr); }

void collapseSkel3d::get_corrected_flux(Volume<float>& L, Volume<float>& out) {
    FLUXSKEL_CHECK(sameShape(L, dist) && sameShape(out, dist), kUnit, "get_corrected_flux",
                   "L and out have the dimensions of dist");
    withVelocity(*this, [&](const auto& velocity) { correctedFlux(*this, L, out, velocity); });
}
