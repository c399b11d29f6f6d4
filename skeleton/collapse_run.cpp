// The collapse scheme run to its end with parked non-simple voxels.
#include "skeleton/collapse_run.h"

#include <array>
#include <cstdio>
#include <deque>
#include <vector>

#include "skeleton/topology_masks.h"
#include "process/fatal.h"

namespace fluxskel {
namespace {

const char* const kUnit = "collapse_run";

using coord3 = collapseSkel3d::coord3;

coord3 at(int x, int y, int z) {
    return coord3{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z)};
}

class Collapse {
public:
    Collapse(collapseSkel3d& s, float step)
        : s_(s),
          step_(step),
          w_(s.thin_img.getWidth()),
          h_(s.thin_img.getHeight()),
          d_(s.thin_img.getDepth()),
          parked_(std::size_t(w_) * h_ * d_, 0),
          T_(w_, h_, d_) {
        const std::deque<coord3>& q = s.queue[0];
        queue_.assign(q.begin(), q.end());
    }

    /// One call; true when it removed a voxel or was the first.
    bool call(CollapseRun& run) {
        const bool firstCall = s_.iter == 0;
        const int p = s_.iter % 2;
        Volume<float>& A = s_.dens[p];
        Volume<float>& B = s_.dens[1 - p];
        const float thr = s_.curr_dst + step_;
        const long long ipoints = static_cast<long long>(queue_.size()) + parkedCount_;

        std::deque<coord3> next;
        expose(next);
        sortByBlockCount();
        std::vector<coord3> R;
        const int deferred = select(thr, R, next);
        std::vector<coord3> removed = commit(R, A, B, next);

        const float tdens = transport(removed, A, B, run) + carry(next, deferred, A, B);
        for (const coord3& c : removed) B[c.z][c.y][c.x] = 0.0f;

        std::printf("tdens: %f curr_dst: %f max_dst: %f ipoints: %lld tpoints: %d\n", double(tdens),
                    double(s_.curr_dst), double(s_.max_dst), ipoints, int(removed.size()));
        s_.curr_dst = thr;
        ++s_.iter;
        queue_.assign(next.begin(), next.end());
        return !removed.empty() || firstCall;
    }

    /// The density on the voxels left, gathered in the current buffer (the
    /// next call's source, the one the viewer shows); importance becomes a
    /// share of `mass`.
    double finish(double mass) {
        double left = 0.0;
        const float scale = mass > 0.0 ? float(1.0 / mass) : 0.0f;
        Volume<float>& current = s_.dens[1 - s_.iter % 2];
        Volume<float>& other = s_.dens[s_.iter % 2];
        for (int z = 0; z < d_; ++z)
            for (int y = 0; y < h_; ++y)
                for (int x = 0; x < w_; ++x) {
                    float& imp = s_.imp[z][y][x];
                    if (s_.thin_img[z][y][x]) {
                        float& b = current[z][y][x];
                        b += other[z][y][x];
                        other[z][y][x] = 0.0f;
                        left += b;
                        if (b >= 2.0f) imp = b;
                    }
                    imp *= scale;
                }
        return left;
    }

private:
    // Every removed voxel carries at least unit density (the mass created);
    // it moves one step along the velocity, what lands outside the object is
    // projected back onto it, and the velocity spreads over the neighbours.
    // Returns the density delivered.
    float transport(std::vector<coord3>& removed, Volume<float>& A, Volume<float>& B, CollapseRun& run) {
        double before = 0.0;
        for (const coord3& c : removed) before += B[c.z][c.y][c.x];
        s_.reaction(removed, B);
        for (const coord3& c : removed) run.mass += B[c.z][c.y][c.x];
        run.mass -= before;
        std::vector<coord3> L;
        const float U = s_.transport_dens_advection_unconstrained(1.0f, L, T_, A, B, removed);
        const float P = s_.transport_dens_advection_project(1.0f, L, T_, A, B, removed);
        for (const coord3& q : L) T_[q.z][q.y][q.x] = 0.0f;  // what stayed below the walk's 1e-7
        s_.transport_vel_diffusion(1.0f, B, s_.vx, s_.vy, s_.vz, removed);
        return U + P;
    }

    // The deferred voxels (the first entries of the next queue) carry their
    // density over into A; returns the amount.
    float carry(const std::deque<coord3>& next, int deferred, Volume<float>& A, Volume<float>& B) {
        float carried = 0.0f;
        for (int i = 0; i < deferred; ++i) {
            const coord3 c = next[std::size_t(i)];
            float& b = B[c.z][c.y][c.x];
            A[c.z][c.y][c.x] += b;
            carried += b;
            b = 0.0f;
        }
        return carried;
    }

    std::size_t index(const coord3& c) const { return (std::size_t(c.z) * h_ + c.y) * w_ + c.x; }

    // Marks the queue as being processed and appends its object neighbours
    // not yet queued (mark 255) to the next queue.
    void expose(std::deque<coord3>& next) {
        for (const coord3& c : queue_) {
            s_.thin_img[c.z][c.y][c.x] = 253;
            for (int dz = -1; dz <= 1; ++dz)
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        unsigned char& m = s_.thin_img[c.z + dz][c.y + dy][c.x + dx];
                        if (m != 255) continue;
                        m = 254;
                        next.push_back(at(c.x + dx, c.y + dy, c.z + dz));
                    }
        }
    }

    // Stable order by the object voxels of the 3x3x3 block, most first: a
    // counting sort on the 28 possible counts.
    void sortByBlockCount() {
        std::array<std::vector<coord3>, 28> byCount;
        for (const coord3& c : queue_) {
            const std::uint32_t m = topo::blockMask(c.x, c.y, c.z, s_.thin_img);
            byCount[std::size_t(__builtin_popcount(m))].push_back(c);
        }
        queue_.clear();
        for (int k = 27; k >= 0; --k) queue_.insert(queue_.end(), byCount[k].begin(), byCount[k].end());
    }

    // Candidates inside the front and simple go to R; non-simple voxels are
    // parked; the others are deferred to the front of the next queue.
    int select(float thr, std::vector<coord3>& R, std::deque<coord3>& next) {
        int deferred = 0;
        for (const coord3& c : queue_) {
            const bool simple = s_.isSimple(c.x, c.y, c.z, s_.thin_img);
            if (thr > s_.dist[c.z][c.y][c.x] && simple) {
                R.push_back(c);
            } else if (!simple) {
                park(c);
            } else {
                next.push_front(c);
                s_.thin_img[c.z][c.y][c.x] = 254;
                ++deferred;
            }
        }
        return deferred;
    }

    // Removes the candidates that are still simple, in order; the others are
    // parked. Removed voxels gather their density in B.
    std::vector<coord3> commit(const std::vector<coord3>& R, Volume<float>& A, Volume<float>& B,
                               std::deque<coord3>& next) {
        std::vector<coord3> removed;
        removed.reserve(R.size());
        for (const coord3& c : R) {
            if (!s_.isSimple(c.x, c.y, c.z, s_.thin_img)) {
                park(c);
                continue;
            }
            s_.thin_img[c.z][c.y][c.x] = 0;
            removed.push_back(c);
            float& b = B[c.z][c.y][c.x];
            float& a = A[c.z][c.y][c.x];
            b += a;
            a = 0.0f;
            if (b >= 2.0f) s_.imp[c.z][c.y][c.x] = b;  // a share of the mass in finish()
            wakeNeighbours(c, next);
        }
        return removed;
    }

    void park(const coord3& c) {
        s_.thin_img[c.z][c.y][c.x] = 254;
        parked_[index(c)] = 1;
        ++parkedCount_;
    }

    // A removal can make a parked neighbour simple: it rejoins the queue.
    void wakeNeighbours(const coord3& c, std::deque<coord3>& next) {
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const coord3 n = at(c.x + dx, c.y + dy, c.z + dz);
                    unsigned char& flag = parked_[index(n)];
                    if (!flag) continue;
                    flag = 0;
                    --parkedCount_;
                    next.push_back(n);
                }
    }

    collapseSkel3d& s_;
    const float step_;
    const int w_, h_, d_;
    std::vector<coord3> queue_;
    std::vector<unsigned char> parked_;
    long long parkedCount_ = 0;
    Volume<float> T_;
};

}  // namespace

CollapseRun runCollapse(collapseSkel3d& s, float step, long long maxCalls,
                        const std::function<void(long long calls)>& onCall) {
    FLUXSKEL_CHECK(step > 0.0f, kUnit, "runCollapse", "step>0");
    FLUXSKEL_CHECK(s.thin_img.getDepth() > 0 && s.iter == 0, kUnit, "runCollapse", "init has run");
    CollapseRun run;
    Collapse collapse(s, step);
    while (run.calls < maxCalls) {
        const float before = s.curr_dst;
        const bool removed = collapse.call(run);
        ++run.calls;
        if (onCall) onCall(run.calls);
        // Until the front has passed the deepest voxel, a call that removes
        // nothing does not end the run.
        const bool frontInside = before <= s.max_dst && s.curr_dst > before;
        if (!removed && !frontInside) {
            run.converged = true;
            break;
        }
    }
    run.massLeft = collapse.finish(run.mass);
    return run;
}

}  // namespace fluxskel
