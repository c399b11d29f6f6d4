// The flux-ordered thinning in buckets and subfields (see the header).
#include "skeleton/parallel_thinning.h"

#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "process/worker_threads.h"
#include "skeleton/slice_view.h"
#include "skeleton/topology_masks.h"

namespace fluxskel {
namespace {

enum Plane { kObject = 0, kQueued = 1, kEndMark = 2 };

struct Voxel {
    std::int16_t x, y, z;
};

// A bucket holds the fluxes whose order-preserving 32-bit key (the float's
// bits, sign-magnitude turned into offset binary) shares its top 16 bits:
// the sign, the exponent and 7 bits of the mantissa, so a bucket spans under
// 1 % of its values. Bucket 0 holds the largest fluxes.
constexpr int kBuckets = 1 << 16;

int bucketOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    const std::uint32_t key = (u & 0x80000000u) ? ~u : (u | 0x80000000u);
    return kBuckets - 1 - int(key >> 16);
}

// The state of one thinning; run() is called by every thread of one team.
class Thinner {
public:
    Thinner(BitVolume& bits, Volume<float>& flux, float thr, bool curve, int threads)
        : bits_(bits), fluxAt_(flux), thr_(thr), curve_(curve), depth_(flux.getDepth()),
          staged_(std::size_t(threads), std::vector<std::vector<Voxel>>(kBuckets)),
          counts_(std::size_t(threads) * std::size_t(depth_)), removed_(std::size_t(depth_)),
          removedBy_(std::size_t(threads) * kPad, 0) {}

    void run(const ThinningObserver& observer) {
        const int t = omp_get_thread_num();
#pragma omp single
        team_ = omp_get_num_threads();  // fewer than asked under a thread limit
        seed(t);
        long long reported = 0;
        for (;;) {
#pragma omp barrier
#pragma omp single
            findNextBucket();
            if (bucket_ == kBuckets) break;
            gatherBatch(t);
            for (int s = 0; s < 8; ++s) {
                thinSubfield(t, s);
#pragma omp barrier
            }
            collectCandidates(t);
#pragma omp master
            reported = report(observer, reported, false);
        }
#pragma omp master
        report(observer, reported, true);
    }

private:
    static constexpr std::size_t kPad = 8;  // the threads' counters a cache line apart

    // The simple boundary voxels, each in the bucket of its flux.
    void seed(int t) {
        const int w = fluxAt_.width(), h = fluxAt_.height();
#pragma omp for schedule(dynamic, 4)
        for (int z = 1; z < depth_ - 1; ++z)
            for (int y = 1; y < h - 1; ++y)
                for (int x0 = 0; x0 < w; x0 += 64) {
                    std::uint64_t boundary = bits_.bits64(x0, y, z, kObject);
                    if (boundary == 0) continue;
                    boundary &= ~bits_.filledBlocks(x0, y, z, kObject);
                    for (; boundary != 0; boundary &= boundary - 1)
                        offer(t, Voxel{std::int16_t(x0 + __builtin_ctzll(boundary)), std::int16_t(y), std::int16_t(z)}, 0);
                }
    }

    // v, an object voxel of a slice this thread owns now and not a
    // candidate, becomes one when it is simple.
    void offer(int t, Voxel v, int lowest) {
        if (!topo::simpleMask(bits_.blockMask(v.x, v.y, v.z, kObject))) return;
        bits_.set(v.x, v.y, v.z, kQueued);
        staged_[std::size_t(t)][std::size_t(std::max(lowest, bucketOf(fluxAt_(v.x, v.y, v.z))))].push_back(v);
    }

    void findNextBucket() {
        for (; bucket_ < kBuckets; ++bucket_)
            for (int t = 0; t < team_; ++t)
                if (!staged_[std::size_t(t)][std::size_t(bucket_)].empty()) return;
    }

    // Slice z's place in the batch: the even slices first, then the odd
    // ones, so that the slices of one z parity are one range.
    int slot(int z) const { return (z & 1) * ((depth_ + 1) / 2) + z / 2; }

    // The current bucket's candidates of every thread into batch_, by slot
    // (a counting sort; the order within a slice does not matter).
    void gatherBatch(int t) {
        std::vector<Voxel>& mine = staged_[std::size_t(t)][std::size_t(bucket_)];
        std::size_t* count = counts_.data() + std::size_t(t) * std::size_t(depth_);
        std::fill_n(count, depth_, std::size_t(0));
        for (const Voxel& v : mine) ++count[slot(v.z)];
#pragma omp barrier
#pragma omp single
        {
            std::size_t at = 0;
            for (int s = 0; s < depth_; ++s) {
                if (s == slot(1)) parityStart_ = at;
                for (int u = 0; u < team_; ++u) {
                    std::size_t& c = counts_[std::size_t(u) * std::size_t(depth_) + std::size_t(s)];
                    const std::size_t n = c;
                    c = at;
                    at += n;
                }
            }
            batch_.resize(at);
        }
        for (const Voxel& v : mine) batch_[count[slot(v.z)]++] = v;
        std::vector<Voxel>().swap(mine);
#pragma omp for schedule(static)
        for (int z = 0; z < depth_; ++z) removed_[std::size_t(z)].clear();
    }

    // This thread's part of the batch's range [lo, hi): about an equal
    // share, its ends moved forward to the start of a slice, so that every
    // slice is one thread's.
    void shareOf(int t, std::size_t lo, std::size_t hi, std::size_t& begin, std::size_t& end) const {
        auto sliceStartFrom = [&](std::size_t i) {
            while (i > lo && i < hi && batch_[i].z == batch_[i - 1].z) ++i;
            return i;
        };
        begin = sliceStartFrom(lo + (hi - lo) * std::size_t(t) / std::size_t(team_));
        end = sliceStartFrom(lo + (hi - lo) * std::size_t(t + 1) / std::size_t(team_));
    }

    // The tests and removals of subfield s (bit 0 the x parity, 1 the y
    // parity, 2 the z parity) on this thread's slices of the batch. A voxel's
    // tests read its slice, written by this thread alone, and the two slices
    // beside it, of the other z parity, which no thread writes in this
    // subfield; a slice's bits are bytes of their own.
    void thinSubfield(int t, int s) {
        const int px = s & 1, py = (s >> 1) & 1, pz = s >> 2;
        std::size_t begin, end;
        shareOf(t, pz ? parityStart_ : 0, pz ? batch_.size() : parityStart_, begin, end);
        long long removed = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const Voxel v = batch_[i];
            if ((v.x & 1) != px || (v.y & 1) != py) continue;
            bits_.clear(v.x, v.y, v.z, kQueued);
            const std::uint32_t m = bits_.blockMask(v.x, v.y, v.z, kObject);
            if (!topo::simpleMask(m)) continue;
            const bool endPoint = bits_.get(v.x, v.y, v.z, kEndMark) ||
                                  (curve_ ? topo::endPointMask(m, true) : topo::endPointMask(m & topo::kN26, false));
            if (endPoint && !(fluxAt_(v.x, v.y, v.z) > thr_)) {
                bits_.set(v.x, v.y, v.z, kEndMark);
                continue;
            }
            bits_.clear(v.x, v.y, v.z, kObject);
            removed_[std::size_t(v.z)].push_back(v);
            ++removed;
        }
        removedBy_[std::size_t(t) * kPad] += removed;
    }

    // The neighbours of the round's removed voxels in slice z that become
    // candidates; a slice is one thread's, which alone reads and writes its
    // candidates' bits, while the object's bits are only read.
    void collectCandidates(int t) {
        const int lowest = bucket_;
#pragma omp for schedule(dynamic, 4)
        for (int z = 1; z < depth_ - 1; ++z)
            for (int from = z - 1; from <= z + 1; ++from) {
                const std::uint32_t plane = topo::maskWhere(6 + (z - from + 1));
                for (const Voxel& r : removed_[std::size_t(from)]) {
                    std::uint32_t around = bits_.blockMask(r.x, r.y, r.z, kObject) & plane;
                    for (; around != 0; around &= around - 1) {
                        const int k = __builtin_ctz(around);
                        const Voxel n{std::int16_t(r.x + k % 3 - 1), std::int16_t(r.y + k / 3 % 3 - 1), std::int16_t(z)};
                        if (!bits_.get(n.x, n.y, n.z, kQueued)) offer(t, n, lowest);
                    }
                }
            }
    }

    long long report(const ThinningObserver& observer, long long reported, bool last) const {
        if (!observer.report) return reported;
        long long removed = 0;
        for (int t = 0; t < team_; ++t) removed += removedBy_[std::size_t(t) * kPad];
        if (last || removed / observer.step > reported / observer.step) observer.report(removed, observer.context);
        return removed;
    }

    BitVolume& bits_;
    const SliceView<float> fluxAt_;
    const float thr_;
    const bool curve_;
    const int depth_;
    int team_ = 1;  // the threads of the team that runs
    // staged_[t][b]: the candidates of bucket b that thread t found.
    std::vector<std::vector<std::vector<Voxel>>> staged_;
    int bucket_ = 0;  // the current bucket; kBuckets when none is left
    std::vector<Voxel> batch_;  // the current round's candidates by slot
    std::size_t parityStart_ = 0;  // where the odd slices begin in batch_
    std::vector<std::size_t> counts_;  // per thread and slot: a count, then where it goes
    std::vector<std::vector<Voxel>> removed_;  // the round's removals by slice
    std::vector<long long> removedBy_;  // per thread, every kPad-th
};

}  // namespace

void thinInParallel(BitVolume& bits, Volume<float>& flux, float thr, bool curve, const ThinningObserver& observer) {
    const int threads = workerThreads();
    Thinner thinner(bits, flux, thr, curve, threads);
#pragma omp parallel num_threads(threads)
    thinner.run(observer);
}

}  // namespace fluxskel
