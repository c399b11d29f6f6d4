// Flux-ordered thinning: velocity, flux, importance and the thinning queue.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "skeleton/anisotropic.h"
#include "skeleton/bit_volume.h"
#include "skeleton/collapseSkel3d.h"
#include "skeleton/flux_internal.h"
#include "skeleton/parallel_thinning.h"
#include "skeleton/priority_queue.h"
#include "skeleton/slice_view.h"
#include "skeleton/topology_masks.h"
#include "skeleton/velocity.h"
#include "process/hugepages.h"
#include "process/worker_threads.h"
#include "process/fatal.h"

namespace {

const char* const kUnit = "collapseSkel3d";

using fluxskel::makeQueue;
using fluxskel::ThinQueue;

// The neighbours of a removed voxel are queued with dx outermost, then dy,
// then dz: in the order of the bits of a block mask with x and z swapped,
// bit (dz+1) + 3*(dy+1) + 9*(dx+1). Walking the set bits of the swapped
// mask visits only the candidates (about two per removal once the enclosed
// ones are dropped), where a walk over the 26 offsets tested each offset:
// the flux and thinning at one thread 0.96x to 0.98x the time.
struct SwapXZ {
    std::uint32_t slice[512];  // 9 bits x + 3y of one slice -> bits 3y + 9x
    constexpr SwapXZ() : slice() {
        for (std::uint32_t m = 0; m < 512; ++m)
            for (int b = 0; b < 9; ++b)
                if ((m >> b) & 1u) slice[m] |= std::uint32_t(1) << (3 * (b / 3) + 9 * (b % 3));
    }
    std::uint32_t operator()(std::uint32_t m) const {
        return slice[m & 511u] | (slice[(m >> 9) & 511u] << 1) | (slice[(m >> 18) & 511u] << 2);
    }
};
constexpr SwapXZ kSwapXZ{};


// The slices of every step but the thinning are computed from volumes that
// the step does not write, so they are shared out over the worker threads.

// The rows are computed in blocks of voxels along x, each sum of the
// gradient and of the flux term after term over the whole block: the
// compiler turns the loops over the block into vector operations, and every
// voxel still gets the same operations in the same order as
// fluxskel::unitGradient (both sum by fluxskel::smoothedGradients) and a
// voxel-by-voxel flux, so the same floats. The
// blocks without an object voxel are skipped. At 256^3 (ball, one thread) it
// took the streamed velocity and flux from 0.24 to 0.11 s.
constexpr int kBlock = 64;

bool anyObject(const unsigned char* trow, int x0, int n) {
    unsigned char any = 0;
    for (int j = 0; j < n; ++j) any |= trow[x0 + j];
    return any != 0;
}

// The velocity at the object voxels of row (y, z), 1 <= y <= h-2 and
// 1 <= z <= d-2, into the rows vxr, vyr, vzr. Where the gradient vanishes,
// and off the object, they keep their values, or with `clear` become 0
// (then every x in 1 .. w-2 is written).
void velocityRow(Volume<unsigned char>& thin_img, Volume<float>& dist, int y, int z, float* vxr, float* vyr,
                 float* vzr, bool clear = false) {
    const int w = dist.getWidth();
    const unsigned char* trow = thin_img[z][y];
    const float* r[3][3];  // r[dz+1][dy+1]: row (y+dy, z+dz) of dist
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy) r[dz + 1][dy + 1] = dist[z + dz][y + dy];
    float gx[kBlock], gy[kBlock], gz[kBlock], k2[kBlock];
    for (int x0 = 1; x0 < w - 1; x0 += kBlock) {
        const int n = std::min(kBlock, w - 1 - x0);
        if (!anyObject(trow, x0, n)) {
            if (clear) std::fill_n(vxr + x0, n, 0.0f), std::fill_n(vyr + x0, n, 0.0f), std::fill_n(vzr + x0, n, 0.0f);
            continue;
        }
        fluxskel::smoothedGradients(r, x0, n, gx, gy, gz, k2);
        for (int j = 0; j < n; ++j) {
            const int x = x0 + j;
            const float K = sqrtf(k2[j]);
            if (trow[x] != 0 && K >= 1e-7f) {
                const float inv = 1.0f / K;
                vxr[x] = gx[j] * inv;
                vyr[x] = gy[j] * inv;
                vzr[x] = gz[j] * inv;
            } else if (clear) {
                vxr[x] = vyr[x] = vzr[x] = 0.0f;
            }
        }
    }
}

void checkKernelCentre() {
    for (int dz = -1, i = 0; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx, ++i)
                FLUXSKEL_CHECK((i == 13) == (dx == 0 && dy == 0 && dz == 0), kUnit, "hj3d",
                               "ii==i && jj==j && kk==k");
}

// Flux through the 26 neighbours of the object voxels of row (y, z): the sum
// of the dot products of the unit directions kd with the neighbours'
// velocities; rowOf(c, y, z) is row (y, z) of the velocity's component c.
// The table's index 13, skipped, is the voxel itself.
template <class RowOf>
void fluxRow(const unsigned char* trow, int y, int z, RowOf rowOf, const float* kd, int w, float* frow) {
    const float* rx[9];  // rows (y+dy, z+dz) at (dz+1)*3 + (dy+1)
    const float* ry[9];
    const float* rz[9];
    for (int dz = -1, k = 0; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy, ++k) {
            rx[k] = rowOf(0, y + dy, z + dz);
            ry[k] = rowOf(1, y + dy, z + dz);
            rz[k] = rowOf(2, y + dy, z + dz);
        }
    float flux[kBlock];
    for (int x0 = 1; x0 < w - 1; x0 += kBlock) {
        const int n = std::min(kBlock, w - 1 - x0);
        if (!anyObject(trow, x0, n)) continue;
        for (int j = 0; j < n; ++j) flux[j] = 0.0f;
        int i = 0;
        for (int k = 0; k < 9; ++k)
            for (int dx = -1; dx <= 1; ++dx, ++i) {
                if (i == 13) continue;
                const float a = kd[3 * i], b = kd[3 * i + 1], c = kd[3 * i + 2];
                const float* px = rx[k] + x0 + dx;
                const float* py = ry[k] + x0 + dx;
                const float* pz = rz[k] + x0 + dx;
                for (int j = 0; j < n; ++j) flux[j] += (a * px[j] + b * py[j]) + c * pz[j];
            }
        for (int j = 0; j < n; ++j)
            if (trow[x0 + j] != 0) frow[x0 + j] = flux[j];
    }
}

// Flux of the stored velocity into F.
void fluxOfVelocity(Volume<unsigned char>& thin_img, Volume<float>& vx, Volume<float>& vy, Volume<float>& vz,
                    const float* kd, Volume<float>& F) {
    checkKernelCentre();
    const int w = F.getWidth(), h = F.getHeight(), d = F.getDepth();
    Volume<float>* const v[3] = {&vx, &vy, &vz};
    auto rowOf = [&v](int c, int y, int z) -> const float* { return (*v[c])[z][y]; };
    const int threads = fluxskel::workerThreads();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1)
    for (int z = 1; z < d - 1; ++z)
        for (int y = 1; y < h - 1; ++y) fluxRow(thin_img[z][y], y, z, rowOf, kd, w, F[z][y]);
}

// Three slices of the velocity, components side by side, in a ring over z:
// the flux of slice z needs the velocity of slices z-1 .. z+1 only.
struct VelocityRing {
    int w, h;
    std::vector<float> v;  // slot s, component c, row y at ((s*3 + c)*h + y)*w
    VelocityRing(int width, int height) : w(width), h(height), v(std::size_t(9) * width * height, 0.0f) {}
    float* row(int z, int c, int y) { return v.data() + ((std::size_t(z % 3) * 3 + c) * h + y) * std::size_t(w); }
    // The velocity of slice z, as compute_velocity gives it without seeds:
    // 0 where it does not set it. The rows' ends and the outer rows are
    // never written but by the outer slices, which are all 0.
    void fill(Volume<unsigned char>& thin_img, Volume<float>& dist, int z) {
        if (z < 1 || z > thin_img.getDepth() - 2) {
            std::fill_n(row(z, 0, 0), std::size_t(3) * h * w, 0.0f);
            return;
        }
        for (int y = 1; y < h - 1; ++y)
            velocityRow(thin_img, dist, y, z, row(z, 0, y), row(z, 1, y), row(z, 2, y), true);
    }
};

// The flux of the velocity into F without storing the velocity: slices
// 1 .. d-2 in contiguous runs, each run with a ring of its own. The same
// values as compute_velocity followed by fluxOfVelocity when there are no
// seeds; the velocity takes 9 slices per thread instead of 12 bytes a voxel.
void fluxOfStreamedVelocity(Volume<unsigned char>& thin_img, Volume<float>& dist, const float* kd, Volume<float>& F) {
    checkKernelCentre();
    const int w = F.getWidth(), h = F.getHeight(), d = F.getDepth();
    const int threads = fluxskel::workerThreads();
    // A run recomputes the velocity of the two slices around it; with runs
    // of 8 or more slices that costs at most a quarter more velocity.
    const int inner = d - 2, runs = threads > 1 ? std::max(1, std::min(4 * threads, inner / 8)) : 1;
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        VelocityRing ring(w, h);
        auto rowOf = [&ring](int c, int y, int z) -> const float* { return ring.row(z, c, y); };
#pragma omp for schedule(dynamic, 1)
        for (int r = 0; r < runs; ++r) {
            const int z0 = 1 + int(std::int64_t(inner) * r / runs), z1 = 1 + int(std::int64_t(inner) * (r + 1) / runs);
            ring.fill(thin_img, dist, z0 - 1);
            ring.fill(thin_img, dist, z0);
            for (int z = z0; z < z1; ++z) {
                ring.fill(thin_img, dist, z + 1);
                for (int y = 1; y < h - 1; ++y) fluxRow(thin_img[z][y], y, z, rowOf, kd, w, F[z][y]);
            }
        }
    }
}

// imp = -0.001 * flux at the object voxels.
void importanceOfFlux(Volume<unsigned char>& thin_img, Volume<float>& flux, Volume<float>& imp) {
    const int w = imp.getWidth(), h = imp.getHeight(), d = imp.getDepth();
    const int threads = fluxskel::workerThreads();
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* trow = thin_img[z][y];
            const float* frow = flux[z][y];
            float* irow = imp[z][y];
            for (int x = 0; x < w; ++x)
                if (trow[x] != 0) irow[x] = (-frow[x]) * 0.001f;
        }
}

// The thinning works on bit volumes: the object, the voxels with an entry in
// the queue and the end points kept. They take a fraction of the byte
// volumes' memory and stay in the caches, whereas the order of visits is
// spatially random. thin_img and imp are brought up to date in one pass at
// the end. The passes before and after the thinning share the slices out over
// the worker threads: a slice's bits are bytes of its own. Read and written
// eight or 64 voxels at a time, the object's bits and the seeds took 0.9 %
// of a 256^3 blobs run at one thread instead of 3.9 %.
enum Plane { kObject = 0, kInQueue = 1, kEndMark = 2 };

// The object's bits, eight voxels a byte; `count` gets the object's size.
fluxskel::BitVolume objectBits(Volume<unsigned char>& thin_img, std::size_t& count) {
    const int w = thin_img.getWidth(), h = thin_img.getHeight(), d = thin_img.getDepth();
    fluxskel::BitVolume bits(w, h, d, 3);
    const int threads = fluxskel::workerThreads();
    std::size_t n = 0;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(+ : n) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) n += bits.setRow(y, z, kObject, thin_img[z][y], w);
    count = n;
    return bits;
}

// thin_img's marks as two bit planes: the object at the start and its
// voxels marked 254. The seeds' check reads them, and the lean thinning
// keeps them instead of thin_img's byte a voxel while the queue grows
// (init leaves only 0, 254 and 255: `lean` checks it). That takes 0.7 bytes
// a voxel off the peak where the queue makes it (the 512^3 ball: 11.1 bytes
// a voxel of the bordered grid before, 10.4 after, q0.02, bench/peak_memory.py)
// for 0.03 s of the 256^3 ball's 1.3 s of flux and thinning at one thread
// (the planes made, thin_img made again; medians of 5 alternated runs on a
// shared machine: ball +7 %, blobs +7 %, bunny +0 %).
enum MarkPlane { kMarked = 0, kMarked254 = 1 };

fluxskel::BitVolume markBits(Volume<unsigned char>& thin_img, bool lean) {
    const int w = thin_img.getWidth(), h = thin_img.getHeight(), d = thin_img.getDepth();
    fluxskel::BitVolume marks(w, h, d, 2);
    const int threads = fluxskel::workerThreads();
    bool known = true;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(&& : known) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const unsigned char* trow = thin_img[z][y];
            if (marks.setRow(y, z, kMarked, trow, w) == 0) continue;
            for (int x = 0; x < w; ++x) {
                if (trow[x] == 254) marks.set(x, y, z, kMarked254);
                known = known && (trow[x] == 0 || trow[x] >= 254);
            }
        }
    FLUXSKEL_CHECK(known || !lean, kUnit, "hj3d", "thin_img marks are 0, 254 or 255");
    return marks;
}

// The simple boundary voxels of slice z, which init marked 254, as (x, y)
// pairs in scan order; false when one of them has another mark. The object
// is read from the bits objectBits made, 64 voxels at a time, and only the
// voxels whose block is not full (the boundary) are looked at one by one.
bool findSeeds(const fluxskel::BitVolume& marks, const fluxskel::BitVolume& bits, int w, int h, int z,
               std::vector<std::int16_t>& found) {
    bool marked = true;
    for (int y = 0; y < h; ++y) {
        for (int x0 = 0; x0 < w; x0 += 64) {
            std::uint64_t boundary = bits.bits64(x0, y, z, kObject);
            if (boundary == 0) continue;
            boundary &= ~bits.filledBlocks(x0, y, z, kObject);
            for (; boundary != 0; boundary &= boundary - 1) {
                const int x = x0 + __builtin_ctzll(boundary);
                if (!fluxskel::topo::simpleMask(bits.blockMask(x, y, z, kObject))) continue;
                marked = marked && marks.get(x, y, z, kMarked254);
                found.push_back(static_cast<std::int16_t>(x));
                found.push_back(static_cast<std::int16_t>(y));
            }
        }
    }
    return marked;
}

// The simple boundary voxels into the queue. The heap's order of equal keys
// depends on the order of the pushes, so the slices are searched over the
// worker threads and their voxels pushed in scan order. The marks are
// checked after the search (no fatal error may leave a parallel region).
void seedQueue(const fluxskel::BitVolume& marks, Volume<float>& flux, Volume<float>& dist,
               fluxskel::BitVolume& bits, ThinQueue& pq) {
    const int w = flux.getWidth(), h = flux.getHeight(), d = flux.getDepth();
    const int threads = fluxskel::workerThreads();
    std::vector<std::vector<std::int16_t>> seeds(static_cast<std::size_t>(d));
    bool marked = true;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) reduction(&& : marked) if (threads > 1)
    for (int z = 0; z < d; ++z)
        marked = findSeeds(marks, bits, w, h, z, seeds[static_cast<std::size_t>(z)]) && marked;
    FLUXSKEL_CHECK(marked, kUnit, "hj3d", "thin_img[i][j][k]==254");
    for (int z = 0; z < d; ++z) {
        std::vector<std::int16_t>& found = seeds[static_cast<std::size_t>(z)];
        for (std::size_t i = 0; i < found.size(); i += 2) {
            const int x = found[i], y = found[i + 1];
            pq.push(_PointFlux{x, y, z, flux[z][y][x], dist[z][y][x]});
            bits.set(x, y, z, kInQueue);
        }
        std::vector<std::int16_t>().swap(found);
    }
}

// The next record is most often the next one handled: fetch its
// neighbourhood while this one is worked on. Inlined by force: GCC takes a
// function that only prefetches for one without effects and drops its
// calls; without the prefetches the reads of the queued neighbours' flux
// and dist took 30 % of the thinning's samples. With them the flux and
// thinning of the 256^3 ball at one thread take 0.84x the time.
__attribute__((always_inline)) inline void prefetchAround(const _PointFlux& n, const fluxskel::BitVolume& bits, const fluxskel::SliceView<float>& fluxAt,
                    const fluxskel::SliceView<float>& distAt) {
    for (int dz = -1; dz <= 1; ++dz) {
        __builtin_prefetch(bits.address(n.x, n.y - 1, n.z + dz));
        __builtin_prefetch(bits.address(n.x, n.y + 1, n.z + dz, kEndMark));
    }
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy) {
            __builtin_prefetch(fluxAt.at(n.x, n.y + dy, n.z + dz));
            __builtin_prefetch(distAt.at(n.x, n.y + dy, n.z + dz));
        }
}

// After p's removal: its object neighbours without an entry that are simple
// now. Their blocks come from one gather of p's 5 x 5 x 5 neighbourhood.
// A voxel whose six face neighbours are all object is not simple, and most
// candidates inside a thick shape are such (p is only an edge or corner
// neighbour of them): they are dropped by one mask before the simplicity
// tests, which leaves 8.6 M of the 23.3 M tests on the 256^3 ball
// (bench/skeleton_bench.cpp: 0.63x the time per removal on a 128^3 ball).
void queueNeighbours(const _PointFlux& p, std::uint32_t m, fluxskel::BitVolume& bits,
                     const fluxskel::SliceView<float>& fluxAt, const fluxskel::SliceView<float>& distAt,
                     ThinQueue& pq) {
    std::uint32_t candidates = m & ~bits.blockMask(p.x, p.y, p.z, kInQueue) & fluxskel::topo::kN26;
    if (candidates == 0) return;
    std::uint32_t around[5];
    bits.block5(p.x, p.y, p.z, kObject, around);
    candidates &= ~fluxskel::BitVolume::enclosedIn5(around);
    for (std::uint32_t left = kSwapXZ(candidates); left != 0; left &= left - 1) {
        const int k = __builtin_ctz(left);
        const int dx = k / 9 - 1, dy = k / 3 % 3 - 1, dz = k % 3 - 1;
        if (!fluxskel::topo::simpleMask(fluxskel::BitVolume::maskIn5(around, dx, dy, dz))) continue;
        const int nx = p.x + dx, ny = p.y + dy, nz = p.z + dz;
        pq.push(_PointFlux{nx, ny, nz, fluxAt(nx, ny, nz), distAt(nx, ny, nz)});
        bits.set(nx, ny, nz, kInQueue);
    }
}

using ProgressHook = void (*)(long long, void*);

// Largest flux first; an end point stays when its flux is at or below thr.
// End points are those of surfaces (a plane of plan9 with at most one object
// voxel) or, with curve, those of curves (exactly one object neighbour).
void thinQueue(ThinQueue& pq, fluxskel::BitVolume& bits, Volume<float>& flux, Volume<float>& dist, float thr,
               bool curve, ProgressHook progress, void* context, long long step) {
    const fluxskel::SliceView<float> fluxAt(flux), distAt(dist);
    long long removedCount = 0;
    while (!pq.empty()) {
        const _PointFlux p = pq.top();
        pq.pop();
        if (!pq.empty()) prefetchAround(pq.top(), bits, fluxAt, distAt);
        bits.clear(p.x, p.y, p.z, kInQueue);
        const std::uint32_t m = bits.blockMask(p.x, p.y, p.z, kObject);
        if (!fluxskel::topo::simpleMask(m)) continue;
        const bool endPoint = bits.get(p.x, p.y, p.z, kEndMark) ||
                              (curve ? fluxskel::topo::endPointMask(m, true)
                                     : fluxskel::topo::endPointMask(m & fluxskel::topo::kN26, false));
        if (endPoint && !(p.flux > thr)) {
            bits.set(p.x, p.y, p.z, kEndMark);
            continue;
        }
        bits.clear(p.x, p.y, p.z, kObject);
        if (progress && ++removedCount % step == 0) progress(removedCount, context);
        queueNeighbours(p, m, bits, fluxAt, distAt, pq);
    }
    if (progress) progress(removedCount, context);
}

// visit(x, kept) at the object voxels of row (y, z) of thin_img, kept when
// the voxel is still in the object's bits; eight voxels are skipped at once
// where thin_img has none.
template <class Visit>
void visitObjectRow(const fluxskel::BitVolume& bits, const unsigned char* trow, int w, int y, int z, Visit visit) {
    for (int x0 = 0; x0 < w; x0 += 8) {
        const int n = std::min(8, w - x0);
        std::uint64_t marks = 0;
        std::memcpy(&marks, trow + x0, std::size_t(n));
        if (marks == 0) continue;
        const std::uint64_t kept = bits.bits64(x0, y, z, kObject);
        for (int j = 0; j < n; ++j)
            if (trow[x0 + j] != 0) visit(x0 + j, ((kept >> j) & 1u) != 0);
    }
}

// Removed voxels: mark 0 and importance 0.
void applyRemovals(const fluxskel::BitVolume& bits, Volume<unsigned char>& thin_img, Volume<float>& imp) {
    const int w = thin_img.getWidth(), h = thin_img.getHeight(), d = thin_img.getDepth();
    const int threads = fluxskel::workerThreads();
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            unsigned char* trow = thin_img[z][y];
            float* irow = imp[z][y];
            visitObjectRow(bits, trow, w, y, z, [trow, irow](int x, bool kept) {
                if (kept) return;
                trow[x] = 0;
                irow[x] = 0.0f;
            });
        }
}

template <class T>
void release(Volume<T>& v) {
    std::vector<Image<T>>().swap(v.slices);
}

// The lean ending, on the marks kept by markBits: thin_img is made again,
// each voxel written once, with mark 0 at the removed voxels, and the flux
// becomes the importance in place, -0.001 * flux at the survivors and 0 at
// every other voxel (the flux is 0 off the object): the values
// importanceOfFlux and applyRemovals give, without an importance volume
// beside the flux.
void applyRemovalsFromMarks(const fluxskel::BitVolume& bits, const fluxskel::BitVolume& marks,
                            Volume<unsigned char>& thin_img, Volume<float>& flux) {
    const int w = flux.getWidth(), h = flux.getHeight(), d = flux.getDepth();
    thin_img.makeUnfilledVolume(w, h, d);
    const int threads = fluxskel::workerThreads();
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            unsigned char* trow = thin_img[z][y];
            float* frow = flux[z][y];
            std::memset(trow, 0, std::size_t(w));
            for (int x0 = 0; x0 < w; x0 += 64) {
                const std::uint64_t marked = marks.bits64(x0, y, z, kMarked);
                if (marked == 0) continue;
                const std::uint64_t kept = bits.bits64(x0, y, z, kObject), m254 = marks.bits64(x0, y, z, kMarked254);
                for (std::uint64_t left = marked; left != 0; left &= left - 1) {
                    const int j = __builtin_ctzll(left), x = x0 + j;
                    if ((kept >> j) & 1u) {
                        trow[x] = ((m254 >> j) & 1u) ? 254 : 255;
                        frow[x] = (-frow[x]) * 0.001f;
                    } else {
                        frow[x] = 0.0f;
                    }
                }
            }
        }
}

}  // namespace

void collapseSkel3d::compute_velocity() {
    FLUXSKEL_CHECK(dist.getDepth() > 0 && kernel_dir != nullptr, kUnit, "compute_velocity", "init has run");
    FLUXSKEL_CHECK(sameShape(vx, dist), kUnit, "compute_velocity", "the velocity is stored (not lean)");
    if (!spacing.isUnit()) {
        fluxskel::physicalVelocity(*this, spacing);
        return;
    }
    const int h = dist.getHeight(), d = dist.getDepth();
    const int threads = fluxskel::workerThreads();
    // Object voxels lie inside the outermost layer (init checks it), so the
    // loops run over the inner rows.
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1)
    for (int z = 1; z < d - 1; ++z)
        for (int y = 1; y < h - 1; ++y) velocityRow(thin_img, dist, y, z, vx[z][y], vy[z][y], vz[z][y]);
}

void collapseSkel3d::hj3d(bool corrected, float thr) {
    compute_flux(corrected);
    thin_by_flux(thr, fluxskel::ThinningRules());
}

void collapseSkel3d::compute_flux(bool corrected) {
    FLUXSKEL_CHECK(dist.getDepth() > 0 && kernel_dir != nullptr, kUnit, "hj3d", "init has run");
    FLUXSKEL_CHECK(spacing.isUnit() || !corrected, kUnit, "hj3d", "spacing is 1 1 1");
    const int w = dist.getWidth(), h = dist.getHeight(), d = dist.getDepth();
    dens[0].makeVolume(w, h, d);  // a lean init leaves it out
    // The streamed velocity is the grid's own; seeds and other spacings
    // store it. Without a stored velocity the log density and the corrected
    // flux compute it again where they read it.
    if (lean && spacing.isUnit() && vx.getDepth() == 0) {
        fluxOfStreamedVelocity(thin_img, dist, kernel_dir.get(), dens[0]);
    } else {
        for (Volume<float>* v : {&vx, &vy, &vz}) v->makeVolume(w, h, d);
        compute_velocity();
        fluxOfVelocity(thin_img, vx, vy, vz, kernel_dir.get(), dens[0]);
    }
    if (corrected) {
        // imp is 0 here and is overwritten at every object voxel later, so
        // it serves as the log density's scratch and then takes the
        // corrected flux, which the log density's scratch does not feed.
        dens[1].makeVolume(w, h, d);
        imp.makeVolume(w, h, d);
        fluxskel::logDensity(*this, dens[1], &imp);
        get_corrected_flux(dens[1], imp);
        std::swap(dens[0].slices, imp.slices);
    }
    if (lean) {
        for (Volume<float>* v : {&vx, &vy, &vz, &dens[1], &imp}) release(*v);
    } else {
        importanceOfFlux(thin_img, dens[0], imp);
    }
}

void collapseSkel3d::thin_by_flux(float thr, const fluxskel::ThinningRules& rules) {
    FLUXSKEL_CHECK(dist.getDepth() > 0 && kernel_dir != nullptr, kUnit, "hj3d", "init has run");
    std::size_t objectSize = 0;
    fluxskel::BitVolume bits = objectBits(thin_img, objectSize);
    const fluxskel::BitVolume marks = markBits(thin_img, lean);
    if (lean) {
        release(thin_img);
        fluxskel::returnFreedMemory();  // else the heap keeps its slices resident
    }
    if (rules.parallel) {
        fluxskel::thinInParallel(bits, dens[0], thr, rules.curve,
                                 {thinning_progress, thinning_progress_context, kThinningProgressStep});
    } else {
        // Each voxel has at most one entry at a time, so the object's size
        // bounds the queue; pages of the reserve never reached stay unused.
        ThinQueue pq = makeQueue(false, objectSize);
        seedQueue(marks, dens[0], dist, bits, pq);
        thinQueue(pq, bits, dens[0], dist, thr, rules.curve, thinning_progress, thinning_progress_context,
                  kThinningProgressStep);
    }  // the queue's memory goes before thin_img comes back
    if (lean) {
        applyRemovalsFromMarks(bits, marks, thin_img, dens[0]);
        std::swap(imp.slices, dens[0].slices);
    } else {
        applyRemovals(bits, thin_img, imp);
    }
}
