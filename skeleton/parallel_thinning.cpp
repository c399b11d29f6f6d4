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

// A round takes the highest buckets until it holds a share of the pending
// candidates, at least kLeastRound of them. The share trades the flux order
// for the threads' work between barriers: with 1/16 the 512^3 ball thins
// 5x faster at 6 threads than at one and the blobs 4x
// (bench/parallel_thinning.sh); rounds of a fixed 4096 or 16384 candidates
// cost the 128^3 shapes' curve skeletons their coverage instead.
constexpr std::size_t kLeastRound = 64;
constexpr long long kRoundShare = 16;
// A round of fewer candidates runs on one thread: its subfields and
// collection are then not worth the barriers of the team.
constexpr std::size_t kParallelRound = 4096;

// The state of one thinning; run() is called by every thread of one team.
class Thinner {
public:
    Thinner(BitVolume& bits, Volume<float>& flux, float thr, bool curve, int threads)
        : bits_(bits), fluxAt_(flux), thr_(thr), curve_(curve), depth_(flux.getDepth()),
          staged_(std::size_t(threads), std::vector<std::vector<Voxel>>(kBuckets)), fresh_(std::size_t(threads)),
          counts_(std::size_t(threads) * std::size_t(depth_)), removed_(std::size_t(depth_)), removedBy_(std::size_t(threads) * kPad, 0),
          stagedBy_(std::size_t(threads) * kPad, 0) {}

    void run(const ThinningObserver& observer) {
        const int t = omp_get_thread_num();
#pragma omp single
        team_ = omp_get_num_threads();  // fewer than asked under a thread limit
        seed(t);
        // Seven barriers a round of the team: after its choice, after the
        // counts, the places and the moves of its candidates, after each z
        // parity and after the collection. Under a load that leaves the threads fewer
        // cores than they are, each barrier waits for a descheduled thread.
        for (;;) {
#pragma omp single
            {
                report(observer, false);
                chooseRound();
            }
            if (bucket_ == kBuckets) break;
            if (round_ < kParallelRound) {
#pragma omp single
                {
                    for (int u = 0; u < team_; ++u) countPart(u);
                    placeParts();
                    for (int u = 0; u < team_; ++u) movePart(u);
                    for (int pz = 0; pz < 2; ++pz) thinSlices(t, 0, 1, pz);
                    stage(t, bucket_);
                    for (int z = 1; z < depth_ - 1; ++z) collectSlice(t, z);
                }
            } else {
                countPart(t);
#pragma omp barrier
#pragma omp single
                placeParts();
                movePart(t);
#pragma omp barrier
                for (int pz = 0; pz < 2; ++pz) {
                    thinSlices(t, t, team_, pz);
#pragma omp barrier
                }
                stage(t, bucket_);
#pragma omp for schedule(dynamic, 4)
                for (int z = 1; z < depth_ - 1; ++z) collectSlice(t, z);
            }
        }
#pragma omp master
        report(observer, true);
    }

private:
    static constexpr std::size_t kPad = 8;  // the threads' counters a cache line apart

    // The simple boundary voxels, each in the bucket of its flux.
    void seed(int t) {
        const int w = fluxAt_.width(), h = fluxAt_.height();
#pragma omp for schedule(dynamic, 4)
        for (int z = 1; z < depth_ - 1; ++z) {
            for (int y = 1; y < h - 1; ++y)
                for (int x0 = 0; x0 < w; x0 += 64) {
                    std::uint64_t boundary = bits_.bits64(x0, y, z, kObject);
                    if (boundary == 0) continue;
                    boundary &= ~bits_.filledBlocks(x0, y, z, kObject);
                    for (; boundary != 0; boundary &= boundary - 1)
                        offer(t, Voxel{std::int16_t(x0 + __builtin_ctzll(boundary)), std::int16_t(y), std::int16_t(z)});
                }
            stage(t, 0);
        }
    }

    // v, an object voxel of a slice this thread owns now and not a
    // candidate, becomes one when it is simple; stage() gives it its bucket.
    void offer(int t, Voxel v) {
        if (!topo::simpleMask(bits_.blockMask(v.x, v.y, v.z, kObject))) return;
        bits_.set(v.x, v.y, v.z, kQueued);
        fresh_[std::size_t(t)].push_back(v);
    }

    // The offered voxels into their buckets, at `lowest` or later. Their
    // fluxes are read a few voxels ahead: the reads miss the caches, and
    // without the prefetches they took a third of the thinning's time.
    void stage(int t, int lowest) {
        std::vector<Voxel>& fresh = fresh_[std::size_t(t)];
        std::vector<std::vector<Voxel>>& staged = staged_[std::size_t(t)];
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = 0; i < std::min(kAhead, fresh.size()); ++i)
            __builtin_prefetch(fluxAt_.at(fresh[i].x, fresh[i].y, fresh[i].z));
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            if (i + kAhead < fresh.size()) {
                const Voxel& a = fresh[i + kAhead];
                __builtin_prefetch(fluxAt_.at(a.x, a.y, a.z));
            }
            const Voxel v = fresh[i];
            staged[std::size_t(std::max(lowest, bucketOf(fluxAt_(v.x, v.y, v.z))))].push_back(v);
        }
        stagedBy_[std::size_t(t) * kPad] += (long long)fresh.size();
        fresh.clear();
    }

    // The next round: the highest buckets [first_, bucket_] that hold a
    // share of the pending candidates, round_ of them; bucket_ becomes the
    // last bucket taken, or kBuckets when no candidate is left.
    void chooseRound() {
        long long pending = -taken_;
        for (int t = 0; t < team_; ++t) pending += stagedBy_[std::size_t(t) * kPad];
        const std::size_t least = std::max<std::size_t>(kLeastRound, std::size_t(pending / kRoundShare));
        std::size_t n = 0;
        int end = bucket_;
        for (; end < kBuckets && n < least; ++end)
            for (int t = 0; t < team_; ++t) n += staged_[std::size_t(t)][std::size_t(end)].size();
        first_ = bucket_;
        bucket_ = n == 0 ? kBuckets : end - 1;
        round_ = n;
        taken_ += (long long)n;
    }

    // The round's candidates into batch_ by slot, a counting sort in three
    // steps: each thread's lists counted by slot, the places of every
    // thread's slots, each thread's lists moved there (the order within a
    // slice does not matter). Done by the threads at once, the steps took
    // the serial part of a round out of the 512^3 ball's 6-thread run.
    void countPart(int u) {
        std::size_t* count = counts_.data() + std::size_t(u) * std::size_t(depth_);
        std::fill_n(count, depth_, std::size_t(0));
        for (int b = first_; b <= bucket_; ++b)
            for (const Voxel& v : staged_[std::size_t(u)][std::size_t(b)]) ++count[slot(v.z)];
    }
    void placeParts() {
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
        for (std::vector<Voxel>& r : removed_) r.clear();
    }
    void movePart(int u) {
        std::size_t* place = counts_.data() + std::size_t(u) * std::size_t(depth_);
        for (int b = first_; b <= bucket_; ++b) {
            std::vector<Voxel>& mine = staged_[std::size_t(u)][std::size_t(b)];
            for (const Voxel& v : mine) batch_[place[slot(v.z)]++] = v;
            std::vector<Voxel>().swap(mine);
        }
    }

    // Slice z's place in the batch: the even slices first, then the odd
    // ones, so that the slices of one z parity are one range.
    int slot(int z) const { return (z & 1) * ((depth_ + 1) / 2) + z / 2; }

    // Part `part` of `parts` of the batch's range [lo, hi): about an equal
    // share, its ends moved forward to the start of a slice, so that every
    // slice is one part's.
    void shareOf(int part, int parts, std::size_t lo, std::size_t hi, std::size_t& begin, std::size_t& end) const {
        auto sliceStartFrom = [&](std::size_t i) {
            while (i > lo && i < hi && batch_[i].z == batch_[i - 1].z) ++i;
            return i;
        };
        begin = sliceStartFrom(lo + (hi - lo) * std::size_t(part) / std::size_t(parts));
        end = sliceStartFrom(lo + (hi - lo) * std::size_t(part + 1) / std::size_t(parts));
    }

    // The tests and removals of the slices of z parity pz in part `part`
    // of `parts` of the batch, on thread t. A slice's voxels are handled
    // in the 4 subfields of its x and y parities, one after the other. A
    // voxel's tests read its slice, written by this thread alone, and the
    // two slices beside it, of the other z parity, which no thread writes
    // now; a slice's bits are bytes of their own.
    void thinSlices(int t, int part, int parts, int pz) {
        std::size_t begin, end;
        shareOf(part, parts, pz ? parityStart_ : 0, pz ? batch_.size() : parityStart_, begin, end);
        long long removed = 0;
        for (std::size_t first = begin, last; first < end; first = last) {
            for (last = first; last < end && batch_[last].z == batch_[first].z; ++last) {
            }
            for (int s = 0; s < 4; ++s)
                for (std::size_t i = first; i < last; ++i) {
                    const Voxel v = batch_[i];
                    if ((v.x & 1) == (s & 1) && (v.y & 1) == (s >> 1)) removed += handle(t, v);
                }
        }
        removedBy_[std::size_t(t) * kPad] += removed;
    }

    // Whether candidate v waits for a candidate beside it of a higher flux
    // (or of the same flux and earlier in the block's scan order): the
    // round's candidates span several buckets, and without the wait a voxel
    // of the skeleton's low flux went before the voxels of higher flux
    // around it, and was removed where the sequential order finds it an end
    // point (the camel's curve skeleton at 128^3, rounds of 16384: 0.74 of
    // the object covered by its balls instead of 0.81; 0.80 with the wait).
    bool waits(const Voxel& v) const {
        std::uint32_t queued = bits_.blockMask(v.x, v.y, v.z, kQueued) & topo::kN26;
        if (queued == 0) return false;
        const float own = fluxAt_(v.x, v.y, v.z);
        for (; queued != 0; queued &= queued - 1) {
            const int k = __builtin_ctz(queued);
            const float f = fluxAt_(v.x + k % 3 - 1, v.y + k / 3 % 3 - 1, v.z + k / 9 - 1);
            if (f > own || (f == own && k < 13)) return true;
        }
        return false;
    }

    // The sequential thinning's step on candidate v, unless it waits (back
    // to the current bucket): 1 when it is removed.
    int handle(int t, const Voxel& v) {
        if (waits(v)) {
            fresh_[std::size_t(t)].push_back(v);
            return 0;
        }
        bits_.clear(v.x, v.y, v.z, kQueued);
        const std::uint32_t m = bits_.blockMask(v.x, v.y, v.z, kObject);
        if (!topo::simpleMask(m)) return 0;
        const bool endPoint = bits_.get(v.x, v.y, v.z, kEndMark) ||
                              (curve_ ? topo::endPointMask(m, true) : topo::endPointMask(m & topo::kN26, false));
        if (endPoint && !(fluxAt_(v.x, v.y, v.z) > thr_)) {
            bits_.set(v.x, v.y, v.z, kEndMark);
            return 0;
        }
        bits_.clear(v.x, v.y, v.z, kObject);
        removed_[std::size_t(v.z)].push_back(v);
        return 1;
    }

    // The neighbours in slice z of the round's removed voxels that become
    // candidates. A slice is one thread's, which alone reads and writes its
    // candidates' bits, while the object's bits are only read.
    void collectSlice(int t, int z) {
        for (int from = z - 1; from <= z + 1; ++from) {
            const std::uint32_t plane = topo::maskWhere(6 + (z - from + 1));  // dz = z - from
            for (const Voxel& r : removed_[std::size_t(from)]) {
                std::uint32_t around = bits_.blockMask(r.x, r.y, r.z, kObject) & plane;
                for (; around != 0; around &= around - 1) {
                    const int k = __builtin_ctz(around);
                    const Voxel n{std::int16_t(r.x + k % 3 - 1), std::int16_t(r.y + k / 3 % 3 - 1), std::int16_t(z)};
                    if (!bits_.get(n.x, n.y, n.z, kQueued)) offer(t, n);
                }
            }
        }
        stage(t, bucket_);
    }

    void report(const ThinningObserver& observer, bool last) {
        if (!observer.report) return;
        long long removed = 0;
        for (int t = 0; t < team_; ++t) removed += removedBy_[std::size_t(t) * kPad];
        if (last || removed / observer.step > reported_ / observer.step) observer.report(removed, observer.context);
        reported_ = removed;
    }

    BitVolume& bits_;
    const SliceView<float> fluxAt_;
    const float thr_;
    const bool curve_;
    const int depth_;
    int team_ = 1;
  // the threads of the team that runs
    // staged_[t][b]: the candidates of bucket b that thread t found.
    std::vector<std::vector<std::vector<Voxel>>> staged_;
    std::vector<std::vector<Voxel>> fresh_;  // per thread: offered, not yet staged
    int bucket_ = 0;  // the current bucket; kBuckets when none is left
    std::vector<Voxel> batch_;  // the current round's candidates by slot
    int first_ = 0;  // the round's first bucket
    std::size_t round_ = 0;  // the round's candidates
    std::vector<std::size_t> counts_;  // per thread and slot: a count, then a place in batch_
    std::size_t parityStart_ = 0;  // where the odd slices begin in batch_
    std::vector<std::vector<Voxel>> removed_;  // the round's removals by slice
    std::vector<long long> removedBy_;  // per thread, every kPad-th
    std::vector<long long> stagedBy_;  // per thread, every kPad-th: candidates staged so far
    long long reported_ = 0;  // the removals at the last report
    long long taken_ = 0;  // candidates taken into rounds so far
};

}  // namespace

void thinInParallel(BitVolume& bits, Volume<float>& flux, float thr, bool curve, const ThinningObserver& observer) {
    // Each thread stages its candidates in buckets of its own (1.5 MiB of
    // empty lists); the result does not depend on the count.
    constexpr int kMostThreads = 64;
    const int threads = std::min(workerThreads(), kMostThreads);
    Thinner thinner(bits, flux, thr, curve, threads);
#pragma omp parallel num_threads(threads)
    thinner.run(observer);
}

}  // namespace fluxskel
