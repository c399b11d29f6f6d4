// collapseSkel3d: the collapse iteration and the two list orderings.
//
// One call advances the distance front by a step, removes the simple voxels
// of the current boundary queue that lie inside the front, and transports the
// density of the removed voxels onto the object that remains. The queues and
// the two density buffers swap roles on every call (parity of iter).
#include <omp.h>

#include <algorithm>
#include <cstdio>

#include "skeleton/collapseSkel3d.h"
#include "process/fatal.h"

namespace {

const char* const kUnit = "collapseSkel3d";

using coord3 = collapseSkel3d::coord3;

// Non-zero voxels of img in the 3x3x3 block around c, c included; voxels
// outside the volume count as zero.
int blockCount(Volume<unsigned char>& img, const coord3& c) {
    const int w = img.getWidth(), h = img.getHeight(), d = img.getDepth();
    int n = 0;
    if (c.x >= 1 && c.x <= w - 2 && c.y >= 1 && c.y <= h - 2 && c.z >= 1 && c.z <= d - 2) {
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy) {
                const unsigned char* row = img[c.z + dz][c.y + dy] + c.x;
                n += (row[-1] != 0) + (row[0] != 0) + (row[1] != 0);
            }
        return n;
    }
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = c.x + dx, y = c.y + dy, z = c.z + dz;
                if (x >= 0 && x < w && y >= 0 && y < h && z >= 0 && z < d) n += img[z][y][x] != 0;
            }
    return n;
}


// The queues and density buffers of one call, by the parity of iter.
struct Roles {
    std::deque<coord3>& C;  // current queue
    std::deque<coord3>& N;  // next queue
    Volume<float>& A;       // destination density
    Volume<float>& B;       // source density
};

// Marks the current queue as being processed (253) and exposes its object
// neighbours into the next queue, each exactly once. Marks are read and
// written atomically; the test and the append happen under "queue1".
void exposeNeighbours(Volume<unsigned char>& thin_img, std::deque<coord3>& C, std::deque<coord3>& N) {
    const int n = static_cast<int>(C.size());
#pragma omp parallel for schedule(static)
    for (int i = 0; i < n; ++i) {
        const coord3 c = C[i];
        unsigned char* self = &thin_img[c.z][c.y][c.x];
#pragma omp atomic write
        *self = 253;
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    unsigned char* m = &thin_img[c.z + dz][c.y + dy][c.x + dx];
                    unsigned char seen;
#pragma omp atomic read
                    seen = *m;
                    if (seen != 255) continue;
#pragma omp critical(queue1)
                    {
                        unsigned char again;
#pragma omp atomic read
                        again = *m;
                        if (again == 255) {
#pragma omp atomic write
                            *m = 254;
                            N.push_back(coord3{static_cast<std::int16_t>(c.x + dx),
                                               static_cast<std::int16_t>(c.y + dy),
                                               static_cast<std::int16_t>(c.z + dz)});
                        }
                    }
                }
    }
}

// The candidates into R: inside the front thr and simple. The others are
// deferred to the front of the next queue; returns their count. Their marks
// go back to 254 only after the loop, so that no thread writes a mark that
// another thread's simple-point test reads (253 and 254 are both object
// either way).
int selectCandidates(collapseSkel3d& s, float thr, std::deque<coord3>& C, std::deque<coord3>& N,
                     std::vector<coord3>& R) {
    const int n = static_cast<int>(C.size());
    int deferred = 0;
#pragma omp parallel
    {
        int localDeferred = 0;
#pragma omp for schedule(static)
        for (int i = 0; i < n; ++i) {
            const coord3 c = C[i];
            if (thr > s.dist[c.z][c.y][c.x] && s.isSimple(c.x, c.y, c.z, s.thin_img)) {
#pragma omp critical(thin)
                R.push_back(c);
            } else {
#pragma omp critical(queue1)
                N.push_front(c);
                ++localDeferred;
            }
        }
#pragma omp atomic
        deferred += localDeferred;
    }
    for (int i = 0; i < deferred; ++i) {
        const coord3& c = N[i];
        s.thin_img[c.z][c.y][c.x] = 254;
    }
    return deferred;
}

// Commits the candidates on one thread, re-testing each against the removals
// made before it; the ones that are no longer simple are deferred (counted
// in `deferred`). Returns the removed voxels.
std::vector<coord3> commitRemovals(collapseSkel3d& s, const std::vector<coord3>& R, Roles& r, int& deferred) {
    std::vector<coord3> removed;
    removed.reserve(R.size());
    for (const coord3& c : R) {
        if (!s.isSimple(c.x, c.y, c.z, s.thin_img)) {
            r.N.push_front(c);
            s.thin_img[c.z][c.y][c.x] = 254;
            ++deferred;
            continue;
        }
        s.thin_img[c.z][c.y][c.x] = 0;
        removed.push_back(c);
        // The voxel's density may sit in both buffers (what landed on it two
        // calls ago is in A): gather it in B so that all of it moves on.
        float& b = r.B[c.z][c.y][c.x];
        float& a = r.A[c.z][c.y][c.x];
        b += a;
        a = 0.0f;
        if (b >= 2.0f) s.imp[c.z][c.y][c.x] = std::max(b / (0.5f * s.dens_norm), 0.0f);
    }
    removed.shrink_to_fit();
    return removed;
}

// Every removed voxel carries at least unit density; moves it one step along
// the velocity, projects what landed outside the object and spreads the
// velocity over the remaining neighbours. Returns the density moved.
float transportRemoved(collapseSkel3d& s, Roles& r, std::vector<coord3>& removed) {
    s.reaction(removed, r.B);
    Volume<float> T(s.thin_img.getWidth(), s.thin_img.getHeight(), s.thin_img.getDepth());
    std::vector<coord3> L;
    const float U = s.transport_dens_advection_unconstrained(1.0f, L, T, r.A, r.B, removed);
    const float P = s.transport_dens_advection_project(1.0f, L, T, r.A, r.B, removed);
    s.transport_vel_diffusion(1.0f, r.B, s.vx, s.vy, s.vz, removed);
    return U + P;
}

// The deferred voxels (the first entries of N) carry their density over into
// A; adds it to tdens.
void carryDeferred(Roles& r, int deferred, float& tdens) {
#pragma omp parallel
    {
        float local = 0.0f;
#pragma omp for schedule(static)
        for (int i = 0; i < deferred; ++i) {
            const coord3 c = r.N[i];
            float& b = r.B[c.z][c.y][c.x];
            r.A[c.z][c.y][c.x] += b;
            local += b;
            b = 0.0f;
        }
#pragma omp atomic
        tdens += local;
    }
}

// The removed voxels' density has moved on.
void clearRemoved(Volume<float>& B, const std::vector<coord3>& removed) {
    const int tpoints = static_cast<int>(removed.size());
#pragma omp parallel for schedule(static)
    for (int i = 0; i < tpoints; ++i) {
        const coord3 c = removed[i];
        B[c.z][c.y][c.x] = 0.0f;
    }
}

}  // namespace

bool collapseSkel3d::index_cmp_min::operator()(const coord3& a, const coord3& b) const {
    return V[b.z][b.y][b.x] > V[a.z][a.y][a.x];
}

bool collapseSkel3d::index_cmp_minb::operator()(const coord3& a, const coord3& b) const {
    return blockCount(img, a) > blockCount(img, b);
}

bool collapseSkel3d::collapse_iteration(float step) {
    FLUXSKEL_CHECK(thin_img.getDepth() > 0, kUnit, "collapse_iteration", "thin_img.getDepth()>0");
    FLUXSKEL_CHECK(spacing.isUnit(), kUnit, "collapse_iteration", "spacing is 1 1 1");
    const bool firstCall = iter == 0;
    const int p = iter % 2;
    Roles r{queue[p], queue[1 - p], dens[p], dens[1 - p]};
    r.N.clear();
    const float thr = curr_dst + step;  // the new front
    const int n = static_cast<int>(r.C.size());

    exposeNeighbours(thin_img, r.C, r.N);
    // Voxels with more object around them first; equal counts keep their order.
    std::stable_sort(r.C.begin(), r.C.end(), index_cmp_minb(thin_img, dist, r.B));
    std::vector<coord3> R;
    int deferred = selectCandidates(*this, thr, r.C, r.N, R);
    std::vector<coord3> removed = commitRemovals(*this, R, r, deferred);
    float tdens = transportRemoved(*this, r, removed);
    carryDeferred(r, deferred, tdens);
    clearRemoved(r.B, removed);

    const int tpoints = static_cast<int>(removed.size());
    std::printf("tdens: %f curr_dst: %f max_dst: %f ipoints: %d tpoints: %d\n", static_cast<double>(tdens),
                static_cast<double>(curr_dst), static_cast<double>(max_dst), n, tpoints);
    curr_dst = thr;
    ++iter;
    return tpoints > 0 || firstCall;
}
