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

}  // namespace

bool collapseSkel3d::index_cmp_min::operator()(const coord3& a, const coord3& b) const {
    return V[b.z][b.y][b.x] > V[a.z][a.y][a.x];
}

bool collapseSkel3d::index_cmp_minb::operator()(const coord3& a, const coord3& b) const {
    return blockCount(img, a) > blockCount(img, b);
}

bool collapseSkel3d::collapse_iteration(float step) {
    FLUXSKEL_CHECK(thin_img.getDepth() > 0, kUnit, "collapse_iteration", "thin_img.getDepth()>0");
    const bool firstCall = iter == 0;

    // 1. Roles by parity: current and next queue, destination and source density.
    const int p = iter % 2;
    std::deque<coord3>& C = queue[p];
    std::deque<coord3>& N = queue[1 - p];
    Volume<float>& A = dens[p];
    Volume<float>& B = dens[1 - p];
    N.clear();

    // 2. The new front.
    const float thr = curr_dst + step;
    const int n = static_cast<int>(C.size());

    // 3. Mark the current queue as being processed and expose its object
    // neighbours into the next queue, each exactly once. Marks are read and
    // written atomically; the test and the append happen under "queue1".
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

    // 4. Voxels with more object around them first; equal counts keep their order.
    std::stable_sort(C.begin(), C.end(), index_cmp_minb(thin_img, dist, B));

    // 5. Select the candidates: inside the front and simple. The others are
    // deferred to the front of the next queue. Their marks go back to 254 only
    // after the loop, so that no thread writes a mark that another thread's
    // simple-point test reads (253 and 254 are both object either way).
    std::vector<coord3> R;
    int deferred = 0;
#pragma omp parallel
    {
        int localDeferred = 0;
#pragma omp for schedule(static)
        for (int i = 0; i < n; ++i) {
            const coord3 c = C[i];
            if (thr > dist[c.z][c.y][c.x] && isSimple(c.x, c.y, c.z, thin_img)) {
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
        thin_img[c.z][c.y][c.x] = 254;
    }

    // 6. Commit on one thread, re-testing each candidate against the removals
    // made before it.
    std::vector<coord3> removed;
    removed.reserve(R.size());
    for (const coord3& c : R) {
        if (isSimple(c.x, c.y, c.z, thin_img)) {
            thin_img[c.z][c.y][c.x] = 0;
            removed.push_back(c);
            // The voxel's density may sit in both buffers (what landed on it two
            // calls ago is in A): gather it in B so that all of it moves on.
            float& b = B[c.z][c.y][c.x];
            float& a = A[c.z][c.y][c.x];
            b += a;
            a = 0.0f;
            if (b >= 2.0f) imp[c.z][c.y][c.x] = std::max(b / (0.5f * dens_norm), 0.0f);
        } else {
            N.push_front(c);
            thin_img[c.z][c.y][c.x] = 254;
            ++deferred;
        }
    }
    removed.shrink_to_fit();

    // 7-10. Every removed voxel carries at least unit density; move it one step
    // along the velocity, project what landed outside the object, and spread
    // the velocity over the remaining neighbours.
    reaction(removed, B);
    Volume<float> T(thin_img.getWidth(), thin_img.getHeight(), thin_img.getDepth());
    std::vector<coord3> L;
    const float U = transport_dens_advection_unconstrained(1.0f, L, T, A, B, removed);
    const float P = transport_dens_advection_project(1.0f, L, T, A, B, removed);
    transport_vel_diffusion(1.0f, B, vx, vy, vz, removed);

    // 11. The deferred voxels (the first entries of N) carry their density over.
    float tdens = U + P;
#pragma omp parallel
    {
        float local = 0.0f;
#pragma omp for schedule(static)
        for (int i = 0; i < deferred; ++i) {
            const coord3 c = N[i];
            float& b = B[c.z][c.y][c.x];
            A[c.z][c.y][c.x] += b;
            local += b;
            b = 0.0f;
        }
#pragma omp atomic
        tdens += local;
    }

    // 12. The removed voxels' density has moved on.
    const int tpoints = static_cast<int>(removed.size());
#pragma omp parallel for schedule(static)
    for (int i = 0; i < tpoints; ++i) {
        const coord3 c = removed[i];
        B[c.z][c.y][c.x] = 0.0f;
    }

    // 13-15.
    std::printf("tdens: %f curr_dst: %f max_dst: %f ipoints: %d tpoints: %d\n", static_cast<double>(tdens),
                static_cast<double>(curr_dst), static_cast<double>(max_dst), n, tpoints);
    curr_dst = thr;
    ++iter;
    return tpoints > 0 || firstCall;
}
