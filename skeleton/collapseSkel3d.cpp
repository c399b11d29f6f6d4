// collapseSkel3d: construction, destruction and init().
#include "skeleton/collapseSkel3d.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "distance/distance.h"
#include "distance/exact_divider.h"
#include "skeleton/anisotropic.h"
#include "skeleton/background_neighbour.h"
#include "skeleton/topology_masks.h"
#include "process/fatal.h"
#include "process/hugepages.h"
#include "process/worker_threads.h"

namespace {

const char* const kUnit = "collapseSkel3d";

// Releases the slices and makes w x h x d zeroed ones (unfilled ones when
// the caller writes every voxel before reading any).
template <class T>
void freshVolume(Volume<T>& v, int w, int h, int d, bool zeroed = true) {
    v.slices.clear();
    zeroed ? v.makeVolume(w, h, d) : v.makeUnfilledVolume(w, h, d);
}

// True when some voxel of slice z that lies on V's outermost layer (all of
// the first and last slice, the border rows and columns of the others) is
// above t.
bool outerVoxelAbove(Volume<unsigned char>& V, int z, int t) {
    const int w = V.getWidth(), h = V.getHeight(), d = V.getDepth();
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
    return false;
}

// True when some voxel of V's outermost layer is above t. The slices are
// shared out over the worker threads: the test reads two bytes of every row,
// a cache miss each.
bool objectOnOuterLayer(Volume<unsigned char>& V, int t) {
    const int d = V.getDepth();
    const int threads = fluxskel::workerThreads();
    bool found = false;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(|| : found) if (threads > 1)
    for (int z = 0; z < d; ++z) found = found || outerVoxelAbove(V, z, t);
    return found;
}

// Stops the program on a volume that the skeletonizer cannot hold, or whose
// outermost layer holds object (neighbourhood code reads the 26 neighbours of
// every object voxel without bounds checks).
void checkVolume(Volume<unsigned char>& V, int t) {
    FLUXSKEL_CHECK(V.getDepth() > 0, kUnit, "init", "V.getDepth()>0");
    const int w = V.getWidth(), h = V.getHeight(), d = V.getDepth();
    // coord3 holds 16-bit coordinates; ft holds int linear indices.
    FLUXSKEL_CHECK(w <= 32767 && h <= 32767 && d <= 32767, kUnit, "init",
                   "w<=32767 && h<=32767 && d<=32767");
    FLUXSKEL_CHECK(static_cast<long long>(w) * h * d <= 0x7fffffffLL, kUnit, "init",
                   "w*h*d<=INT_MAX");
    FLUXSKEL_CHECK(!objectOnOuterLayer(V, t), kUnit, "init", "no object voxel on the outer layer");
}

// Seeds come from the input file: all of them are checked before anything
// is written.
void checkSeeds(int w, int h, int d, int n, const int* P, const float* S) {
    if (n <= 0) return;
    FLUXSKEL_CHECK(P != nullptr && S != nullptr, kUnit, "init", "P && S");
    for (int s = 0; s < n; ++s) {
        const int z = P[3 * s], y = P[3 * s + 1], x = P[3 * s + 2];
        const bool inside = x >= 0 && x < w && y >= 0 && y < h && z >= 0 && z < d;
        const bool finite = std::isfinite(S[3 * s]) && std::isfinite(S[3 * s + 1]) && std::isfinite(S[3 * s + 2]);
        if (inside && finite) continue;
        char detail[160];
        std::snprintf(detail, sizeof detail, "seed %d at (z, y, x) = (%d, %d, %d), vector (%g, %g, %g)", s, z, y,
                      x, static_cast<double>(S[3 * s]), static_cast<double>(S[3 * s + 1]),
                      static_cast<double>(S[3 * s + 2]));
        fluxskel::fatal(kUnit, "init", inside ? "seed vector finite" : "seed position inside the volume", detail);
    }
}

// The 27 neighbourhood weights and unit directions.
void fillKernels(float* weights, float* directions) {
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int i = (dz + 1) * 9 + (dy + 1) * 3 + (dx + 1);
                const int s2 = dx * dx + dy * dy + dz * dz;
                weights[i] = expf(-static_cast<float>(s2) * 0.625f);
                const float inv = 1.0f / (sqrtf(static_cast<float>(s2)) + 1e-7f);
                directions[3 * i + 0] = static_cast<float>(dx) * inv;
                directions[3 * i + 1] = static_cast<float>(dy) * inv;
                directions[3 * i + 2] = static_cast<float>(dz) * inv;
            }
}

// The rows are written a span of voxels at once where the span has no
// object voxel, as most spans of a model have none. With the skipped runs of
// background in findBoundary, init of the 256^3 blobs at one thread took
// 0.172 s instead of 0.199 s.
constexpr int kSpan = 16;

bool noneAbove(const unsigned char* v, int t) {
    bool above = false;
    for (int j = 0; j < kSpan; ++j) above |= v[j] > t;
    return !above;
}

// Distance to the feature voxel and the marks (255 object, 0 background) of
// every voxel, and the inverse feature transform (see fillInverseFT); returns
// the largest distance. A background voxel is its own feature voxel
// (distance 0), so only the object's indices are decoded. Every voxel is
// computed on its own: the slices are shared out over the worker threads
// (the maximum does not depend on the order), and these writes are the first
// touch of dist and thin_img. The table is filled here rather than by a pass
// of its own over ft and the marks (256^3 blobs, one thread: 0.050 s ->
// 0.033 s for both). The threads take runs of neighbouring slices, and a
// table word holds 64 neighbouring slices of one (x, y), so the threads
// seldom share a word; the inserts are atomic for the words they do share.
float distancesAndMarks(Volume<unsigned char>& V, int t, Volume<int>& ft, Volume<float>& dist,
                        Volume<unsigned char>& thin_img, InverseFTTable& inv_ft) {
    const int w = V.getWidth(), h = V.getHeight(), d = V.getDepth();
    const std::size_t total = static_cast<std::size_t>(w) * h * d;
    inv_ft.resize(total);
    const int threads = fluxskel::workerThreads();
    const fluxskel::ExactDivider byD(static_cast<std::uint32_t>(d)), byH(static_cast<std::uint32_t>(h));
    float maxDist = 0.0f;
    bool outside = false;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(max : maxDist) reduction(|| : outside) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const int* frow = ft[z][y];
            const unsigned char* vrow = V[z][y];
            float* drow = dist[z][y];
            unsigned char* trow = thin_img[z][y];
            for (int x = 0; x < w; ++x) {
                if (x % kSpan == 0 && x + kSpan <= w && noneAbove(vrow + x, t)) {
                    std::fill_n(drow + x, kSpan, 0.0f);
                    std::fill_n(trow + x, kSpan, std::uint8_t(0));
                    x += kSpan - 1;
                    continue;
                }
                if (vrow[x] <= t) {
                    drow[x] = 0.0f;
                    trow[x] = 0;
                    continue;
                }
                // Decode idx = z + d*(y + h*x).
                const std::uint32_t f = static_cast<std::uint32_t>(frow[x]);
                const std::uint32_t q = byD(f);
                const std::uint32_t xq = byH(q);
                const int zf = static_cast<int>(f - q * byD.divisor());
                const int yf = static_cast<int>(q - xq * byH.divisor());
                const int xf = static_cast<int>(xq);
                const int ddx = xf - x, ddy = yf - y, ddz = zf - z;
                drow[x] = sqrtf(static_cast<float>(ddx * ddx + ddy * ddy + ddz * ddz));
                trow[x] = 255;
                if (drow[x] > maxDist) maxDist = drow[x];
                if (f < total) inv_ft.insertShared(f);
                else outside = true;
            }
        }
    FLUXSKEL_CHECK(!outside, kUnit, "init", "ft[z][y][x] < w*h*d");
    return maxDist;
}

// Seeds: the negated seed vector is the starting velocity.
void seedVelocity(int n, const int* P, const float* S, Volume<float>& vx, Volume<float>& vy, Volume<float>& vz) {
    for (int s = 0; s < n; ++s) {
        const int z = P[3 * s], y = P[3 * s + 1], x = P[3 * s + 2];
        vz[z][y][x] = -S[3 * s];
        vy[z][y][x] = -S[3 * s + 1];
        vx[z][y][x] = -S[3 * s + 2];
    }
}

// Entry f of the inverse feature transform holds f when f is the feature
// voxel of an object voxel (for the physical distances; distancesAndMarks
// fills it on the unit grid). The slices are shared out over the worker
// threads in runs of neighbouring slices, which seldom share a word; the
// table is a set of bits, so the inserts, atomic because the feature voxels
// of different slices may share a word, give the same table in any order.
// A feature index outside the grid is skipped and reported after the loop
// (no fatal error may leave a parallel region).
void fillInverseFT(Volume<int>& ft, Volume<unsigned char>& thin_img, InverseFTTable& inv_ft) {
    const int w = ft.getWidth(), h = ft.getHeight(), d = ft.getDepth();
    const std::size_t total = static_cast<std::size_t>(w) * h * d;
    inv_ft.resize(total);
    const int threads = fluxskel::workerThreads();
    bool outside = false;
#pragma omp parallel for num_threads(threads) schedule(static) reduction(|| : outside) if (threads > 1)
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const int* frow = ft[z][y];
            const unsigned char* trow = thin_img[z][y];
            for (int x = 0; x < w; ++x) {
                if (trow[x] == 0) continue;
                const unsigned f = static_cast<unsigned>(frow[x]);
                if (f < total) inv_ft.insertShared(f);
                else outside = true;
            }
        }
    FLUXSKEL_CHECK(!outside, kUnit, "init", "ft[z][y][x] < w*h*d");
}

template <class T>
void release(Volume<T>& v) {
    std::vector<Image<T>>().swap(v.slices);
}

// Fresh volumes (lean: only those init writes), empty queues and inverse
// feature transform, the tables. On the unit grid the feature transform and
// distancesAndMarks write every voxel of ft, dist and thin_img, so these are
// not zeroed first: at one thread that saved about a third of init's time
// at 256^3. The old volumes go first; then the memory of the new ones is
// faulted in over the worker threads before they are made (the allocator's
// own writes would fault it on this thread alone: 256^3 blobs at 6 threads
// 0.013 s -> 0.008 s).
void resetState(collapseSkel3d& s, int w, int h, int d, bool seeds) {
    // A second call starts from scratch rather than accumulating.
    s.queue[0].clear();
    s.queue[1].clear();
    s.inv_ft.clear();
    s.iter = 0;
    s.curr_dst = 0.0f;
    const bool velocity = !s.lean || seeds;
    Volume<float>* const floats[] = {&s.dens[1], &s.dens[0], &s.imp, &s.vx, &s.vy, &s.vz};
    const bool made[] = {!s.lean, !s.lean, !s.lean, velocity, velocity, velocity};
    for (Volume<float>* v : floats) release(*v);
    release(s.thin_img);
    release(s.dist);
    release(s.ft);
    const std::size_t voxels = std::size_t(w) * h * d;
    std::size_t floatVolumes = 2;  // dist and ft
    for (bool m : made) floatVolumes += m;
    fluxskel::faultInHeap(voxels * (4 * floatVolumes + 1) + voxels / 8);

    const bool zeroed = !s.spacing.isUnit();
    for (int i = 0; i < 2; ++i)
        if (made[i]) freshVolume(*floats[i], w, h, d);
    freshVolume(s.thin_img, w, h, d, zeroed);
    if (made[2]) freshVolume(s.imp, w, h, d);
    freshVolume(s.dist, w, h, d, zeroed);
    freshVolume(s.ft, w, h, d, zeroed);
    for (int i = 3; i < 6; ++i)
        if (made[i]) freshVolume(*floats[i], w, h, d);
    s.max_dst = 0.0f;
    s.kernel_r = 1;
    s.kernel_w.reset(new float[27]);
    s.kernel_dir.reset(new float[81]);
    fillKernels(s.kernel_w.get(), s.kernel_dir.get());
}

bool noMarks8(const unsigned char* trow) {
    std::uint64_t marks;
    std::memcpy(&marks, trow, sizeof marks);
    return marks == 0;
}

// Object voxels with a background neighbour in V that are simple in
// thin_img, each slice's as (x, y) pairs in scan order. On the unit grid a
// voxel whose exact distance is 2 or more has no background voxel among its
// 26 neighbours (they lie within sqrt(3)), so the neighbourhood is read only
// near the surface: at 256^3 that took a third off the search.
std::vector<std::vector<std::int16_t>> findBoundary(collapseSkel3d& s, Volume<unsigned char>& V, int t) {
    const int w = V.getWidth(), h = V.getHeight(), d = V.getDepth();
    const bool unitGrid = s.spacing.isUnit();
    auto mayTouchBackground = [unitGrid](float distance) { return !unitGrid || distance < 2.0f; };
    const int threads = fluxskel::workerThreads();
    std::vector<std::vector<std::int16_t>> boundary(static_cast<std::size_t>(d));
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1)
    for (int z = 1; z < d - 1; ++z) {  // no object voxel on the outer layer
        std::vector<std::int16_t>& found = boundary[static_cast<std::size_t>(z)];
        for (int y = 1; y < h - 1; ++y) {
            const unsigned char* trow = s.thin_img[z][y];
            const float* drow = s.dist[z][y];
            for (int x = 1; x < w - 1; ++x) {
                if (x + 8 <= w - 1 && noMarks8(trow + x)) {  // most of a row is background
                    x += 7;
                    continue;
                }
                if (trow[x] == 0) continue;
                if (!mayTouchBackground(drow[x])) continue;
                if (fluxskel::hasBackgroundNeighbour(V, x, y, z, t) && s.isSimple(x, y, z, s.thin_img)) {
                    found.push_back(static_cast<std::int16_t>(x));
                    found.push_back(static_cast<std::int16_t>(y));
                }
            }
        }
    }
    return boundary;
}

void queueBoundary(collapseSkel3d& s, Volume<unsigned char>& V, int t) {
    // The tests only read (the new marks keep the voxels object), so the
    // voxels are found first, then marked over the worker threads (a slice's
    // marks are its own) and queued in scan order.
    std::vector<std::vector<std::int16_t>> boundary = findBoundary(s, V, t);
    const int d = V.getDepth();
    const int threads = fluxskel::workerThreads();
#pragma omp parallel for num_threads(threads) schedule(dynamic, 4) if (threads > 1)
    for (int z = 0; z < d; ++z) {
        const std::vector<std::int16_t>& found = boundary[static_cast<std::size_t>(z)];
        for (std::size_t i = 0; i < found.size(); i += 2) s.thin_img[z][found[i + 1]][found[i]] = 254;
    }
    for (int z = 0; z < d; ++z) {
        std::vector<std::int16_t>& found = boundary[static_cast<std::size_t>(z)];
        for (std::size_t i = 0; i < found.size(); i += 2)
            s.queue[0].push_back(collapseSkel3d::coord3{found[i], found[i + 1], static_cast<std::int16_t>(z)});
        std::vector<std::int16_t>().swap(found);
    }
}

}  // namespace

collapseSkel3d::collapseSkel3d()
    : kernel_r(0), iter(0), dens_norm(0.0f), curr_dst(0.0f), max_dst(0.0f) {}

collapseSkel3d::~collapseSkel3d() = default;

void collapseSkel3d::releaseFeatureTransform() { release(ft); }

void collapseSkel3d::init(Volume<unsigned char>& V, int t, int n, int* P, float* S) {
    // The skeletonizer's parallel loops run on one thread for the rest of the
    // process.
    omp_set_num_threads(1);
    checkVolume(V, t);
    const int w = V.getWidth(), h = V.getHeight(), d = V.getDepth();
    checkSeeds(w, h, d, n, P, S);

    resetState(*this, w, h, d, n > 0);
    FLUXSKEL_CHECK(spacing.valid(), kUnit, "init", "spacing finite and > 0");
    if (spacing.isUnit()) {
        ft_3d(ft, V, t);
        max_dst = distancesAndMarks(V, t, ft, dist, thin_img, inv_ft);
    } else {
        max_dst = fluxskel::physicalDistances(*this, V, t, spacing);
    }
    dens_norm = 0.0f;
    queueBoundary(*this, V, t);
    seedVelocity(n, P, S, vx, vy, vz);
    if (!spacing.isUnit()) fillInverseFT(ft, thin_img, inv_ft);
    if (lean && !keep_ft) release(ft);
}

