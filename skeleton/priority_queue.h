// The priority queue of _PointFlux records used by the thinning and the log
// density, with its storage reserved up front.
//
// It pops the records in exactly the order of
// std::priority_queue<_PointFlux, std::vector<_PointFlux>, _compare_point>,
// ties included, while its records take 16 bytes instead of 20: a 64-bit key
// and int16 coordinates. Why the order is the same:
//  - the key packs the two floats of the record as unsigned integers whose
//    order is the floats' order (sign-magnitude to offset binary, -0 counted
//    as +0), the one _compare_point compares first in the high half and the
//    other, inverted where _compare_point wants the smaller first, in the low
//    half; so key(a) < key(b) exactly when _compare_point(a, b), for every
//    pair of records without NaN (the thinning's fluxes and distances are
//    never NaN);
//  - push() and pop() make the moves of push_back + std::push_heap and
//    std::pop_heap + pop_back of libstdc++, as std::priority_queue does
//    (heap::siftUp and heap::popInto below are those algorithms step for
//    step), and the moves follow from the comparisons' results alone.
//
// A pop walks from the root to a leaf, and below the cached top levels every
// step waits for memory. The records are laid out so that the two children
// of a node share half a cache line and its four grandchildren one line,
// and each step of the walk prefetches the lines three levels further down.
// A pop and a push (bench/priority_queue_bench.cpp) take 0.67x the time of
// std::priority_queue's on a heap of 1 M records and 0.49x on 4 M, but 1.2x
// on 64 K records, which fit in the caches. The flux and thinning at one
// thread take 0.81x the time they take with std::priority_queue on the
// 256^3 ball (5.6 M pops, up to 1.5 M records) and 0.83x on the 256^3 bunny
// (medians of 5 alternated runs on a machine shared with other jobs).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "process/hugepages.h"
#include "skeleton/collapseSkel3d.h"

namespace fluxskel {

namespace heap {

/// libstdc++'s __push_heap: value into the hole at index `hole` of the max
/// heap a[0 .. hole] ordered by below, moving the smaller ancestors down.
template <class T, class Below>
inline void siftUp(T* a, std::size_t hole, T value, Below below) {
    while (hole > 0) {
        const std::size_t parent = (hole - 1) / 2;
        if (!below(a[parent], value)) break;
        a[hole] = a[parent];
        hole = parent;
    }
    a[hole] = value;
}

/// libstdc++'s pop_heap on the max heap a[0 .. n-1], n >= 2: the root goes to
/// a[n-1] and a[0 .. n-2] is a heap again (__adjust_heap: the hole walks down
/// to a leaf along the larger children, the right one on ties, and the former
/// last record rises from there). The descent through a heap of millions of
/// records misses the caches at every level, so each step calls
/// ahead(a, hole, len) to prefetch below the new hole. With kBranchless the
/// child is chosen by arithmetic (ties make the branch unpredictable): that
/// pays for 8-byte records and measured slower for 16-byte ones. Choosing it
/// by arithmetic in the top 10 or 14 levels only sped up the steady-state
/// benchmark at 1 M records (0.71x to 0.85x) but not the thinning of the
/// 256^3 ball and bunny (0.95x to 1.05x, within the noise). Keeping one bit
/// per node for the child a pop would take, so that the path is known before
/// the records arrive, was slower still: its upkeep at every changed node
/// costs more than the prefetches below leave to gain (flux and thinning
/// 1.16x on the ball, 1.23x on the bunny; with the bits of 3-level subtrees
/// in one byte, slower than that in the benchmark).
template <bool kBranchless, class T, class Below, class Ahead>
inline void popInto(T* a, std::size_t n, Below below, Ahead ahead) {
    const std::size_t len = n - 1;
    const T value = a[len];
    a[len] = a[0];
    std::size_t hole = 0, child = 0;
    while (child < (len - 1) / 2) {
        child = 2 * (child + 1);
        if (kBranchless) child -= std::size_t(below(a[child], a[child - 1]));
        else if (below(a[child], a[child - 1])) --child;
        a[hole] = a[child];
        hole = child;
        ahead(a, hole, len);
    }
    if ((len & 1) == 0 && child == (len - 2) / 2) {
        child = 2 * (child + 1);
        a[hole] = a[child - 1];
        hole = child - 1;
    }
    siftUp(a, hole, value, below);
}

}  // namespace heap

class ThinQueue {
public:
    /// One record: the key and the voxel (coordinates fit int16, as init checks).
    struct Record {
        std::uint64_t key;
        std::int16_t x, y, z, unused;
    };

    /// An empty queue ordered by _compare_point(distFirst) whose storage holds
    /// `capacity` records without growing. The storage is only reserved:
    /// pages that no record reaches are never touched. A heap of millions of
    /// records is visited at random, so its storage asks for huge pages.
    ThinQueue(bool distFirst, std::size_t capacity) : distFirst_(distFirst) {
        heap_.reserve(capacity + kPad);
        adviseHugePages(heap_.data(), (capacity + kPad) * sizeof(Record));
        // Record 0 at 16 bytes past a line: children pairs then fill half
        // lines and grandchildren quartets whole lines.
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(heap_.data());
        start_ = ((16 - at % 64) % 64) / sizeof(Record);
        heap_.resize(start_);
    }

    bool empty() const { return heap_.size() == start_; }
    std::size_t size() const { return heap_.size() - start_; }

    /// Adds p (coordinates within int16, flux and dist not NaN).
    void push(const _PointFlux& p) {
        heap_.push_back(record(p));
        heap::siftUp(records(), size() - 1, heap_.back(), below);
    }
    /// The record that comes off next (needs a record); a flux or dist of -0
    /// comes back as +0, which compares the same.
    _PointFlux top() const { return point(heap_[start_]); }
    void pop() {
        if (size() > 1) heap::popInto<false>(records(), size(), below, ahead);
        heap_.pop_back();
    }

    /// Empties the queue in pop() order without reallocating: element
    /// size()-1-i of the result is the i-th record pop() would have returned
    /// (the same pop_heap calls, each popped record kept at the end). The
    /// queue must not be used after it but through the result.
    const std::vector<Record>& drain() {
        for (std::size_t n = size(); n > 1; --n) heap::popInto<false>(records(), n, below, ahead);
        heap_.erase(heap_.begin(), heap_.begin() + std::ptrdiff_t(start_));
        start_ = 0;
        return heap_;
    }

    /// The record's flux and dist, decoded from the key.
    _PointFlux point(const Record& r) const {
        const std::uint32_t hi = std::uint32_t(r.key >> 32), lo = std::uint32_t(r.key);
        const float flux = distFirst_ ? value(lo) : value(hi);
        const float dist = distFirst_ ? value(~hi) : value(~lo);
        return _PointFlux{r.x, r.y, r.z, flux, dist};
    }

    /// Unsigned integers in the order of the floats (without NaN).
    static std::uint32_t order(float f) {
        if (f == 0.0f) f = 0.0f;  // -0 and +0 compare equal
        std::uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
    }

private:
    static constexpr std::size_t kPad = 3;  // records before the aligned start, at most

    static bool below(const Record& a, const Record& b) { return a.key < b.key; }
    // The 16 descendants three levels below the hole: four lines with the
    // layout below. Two or four levels ahead measured no faster on the 256^3
    // ball and bunny, also with the thinning's neighbourhood prefetch
    // running (flux and thinning at one thread 0.97x to 1.04x), and so did
    // leaving out the prefetches of the top levels, which stay cached.
    static void ahead(const Record* a, std::size_t hole, std::size_t len) {
        if (16 * hole + 30 < len)
            for (std::size_t k = 16 * hole + 15; k < 16 * hole + 31; k += 4) __builtin_prefetch(a + k);
    }
    Record* records() { return heap_.data() + start_; }
    static float value(std::uint32_t k) {
        const std::uint32_t u = (k & 0x80000000u) ? (k & 0x7fffffffu) : ~k;
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
    }
    // The larger key comes off first.
    Record record(const _PointFlux& p) const {
        const std::uint64_t flux = order(p.flux), dist = ~order(p.dist) & 0xffffffffu;
        const std::uint64_t key = distFirst_ ? (dist << 32) | flux : (flux << 32) | dist;
        return Record{key, std::int16_t(p.x), std::int16_t(p.y), std::int16_t(p.z), 0};
    }

    bool distFirst_;
    std::vector<Record> heap_;  // start_ unused records, then the heap
    std::size_t start_ = 0;
};

/// The log density's queue: records of flux 0 ordered by _compare_point(true),
/// i.e. by distance alone, smallest first. A record is 8 bytes, the key of
/// the distance (as in ThinQueue) in the high half and the voxel's index
/// x + w*(y + h*z) in the low half; only the high halves are compared, so
/// the pop order is that of std::priority_queue, ties included, as for
/// ThinQueue. Half the memory of the 16-byte records for the deep voxels of
/// a thick shape (most of its voxels).
class DistanceQueue {
public:
    /// Empty, for a w x h x d grid (w*h*d < 2^32), storage for `capacity`.
    DistanceQueue(int w, int h, std::size_t capacity) : w_(std::uint32_t(w)), h_(std::uint32_t(h)) {
        heap_.reserve(capacity);
        adviseHugePages(heap_.data(), capacity * sizeof(std::uint64_t));
    }
    void push(int x, int y, int z, float dist) {
        heap_.push_back(record(x, y, z, dist));
        std::push_heap(heap_.begin(), heap_.end(), below);
        heapSize_ = heap_.size();
    }
    /// The record push(x, y, z, dist) adds.
    std::uint64_t record(int x, int y, int z, float dist) const {
        const std::uint64_t index = std::uint64_t(x) + std::uint64_t(w_) * (std::uint64_t(y) + std::uint64_t(h_) * z);
        return (std::uint64_t(~ThinQueue::order(dist)) << 32) | index;
    }
    /// n pushes at once on an empty queue (n at most the capacity):
    /// fill(records) writes the n records in the order they would have been
    /// pushed, which may be shared out over threads; the heap is then built
    /// by the same steps as n push() calls.
    template <class Fill>
    void pushAll(std::size_t n, Fill fill) {
        heap_.resize(n);
        fill(heap_.data());
        for (std::size_t i = 2; i <= n; ++i) std::push_heap(heap_.begin(), heap_.begin() + std::ptrdiff_t(i), below);
        heapSize_ = n;
    }
    /// As ThinQueue::drain(): element size()-1-i is the i-th record pop()
    /// would have returned.
    const std::vector<std::uint64_t>& drain() {
        drainSome(heap_.size());
        return heap_;
    }
    /// drain() in parts: up to `pops` more of its pops. Returns how many
    /// records are in their final place, the last ones of records(); the
    /// others are not to be read meanwhile. All of them once it returns
    /// size().
    std::size_t drainSome(std::size_t pops) {
        for (; pops > 0 && heapSize_ > 1; --pops, --heapSize_) popHeap(heap_.data(), heapSize_);
        return heapSize_ > 1 ? heap_.size() - heapSize_ : heap_.size();
    }
    /// The records, in pop order from the end as far as drained.
    const std::vector<std::uint64_t>& records() const { return heap_; }
    std::size_t size() const { return heap_.size(); }
    /// The voxel of a record.
    void voxel(std::uint64_t r, int& x, int& y, int& z) const {
        const std::uint32_t index = std::uint32_t(r), row = index / w_;
        x = int(index - row * w_);
        y = int(row % h_);
        z = int(row / h_);
    }

private:
    static bool below(std::uint64_t a, std::uint64_t b) { return (a >> 32) < (b >> 32); }

    // The records two levels below the hole. With the branchless child the
    // drain of 4.2 M records of a ball's distances takes 0.59 s instead of
    // 0.81 s with std::pop_heap (bench/priority_queue_bench.cpp).
    static void ahead(const std::uint64_t* a, std::size_t hole, std::size_t len) {
        if (8 * hole + 14 < len) {
            __builtin_prefetch(a + 8 * hole + 7);
            __builtin_prefetch(a + 8 * hole + 14);
        }
    }
    static void popHeap(std::uint64_t* a, std::size_t n) { heap::popInto<true>(a, n, below, ahead); }

    std::uint32_t w_, h_;
    std::vector<std::uint64_t> heap_;
    std::size_t heapSize_ = 0;  // heap_[0 .. heapSize_) is still a heap
};

/// An empty queue ordered by _compare_point(distFirst) that holds `capacity`
/// records without growing.
inline ThinQueue makeQueue(bool distFirst, std::size_t capacity) { return ThinQueue(distFirst, capacity); }

}  // namespace fluxskel
