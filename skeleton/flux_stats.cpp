// Statistics of the flux over the object.
//
// The ranks are found by a radix selection over the floats' order keys
// (the bits mapped so that unsigned order is the order of the values): a
// histogram of the keys' high 16 bits over the object, then a histogram of
// the low 16 bits of only the buckets that hold a wanted rank. Two reads of
// the volumes and no copy of the values, and the passes share the slices out
// over the worker threads: on half of a 256^3 volume 0.23 s of copy and
// selections became 0.05 s on one thread, 0.016 s on six.
#include "skeleton/flux_stats.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "process/fatal.h"
#include "process/worker_threads.h"

namespace fluxskel {
namespace {

const char* const kUnit = "flux_stats";
constexpr int kBuckets = 1 << 16;
constexpr std::uint32_t kNegativeZero = 0x7fffffffu, kPositiveZero = 0x80000000u;  // their keys

bool sameDims(const Volume<float>& a, const Volume<float>& b) {
    if (a.getDepth() != b.getDepth()) return false;
    return a.getDepth() == 0 || (a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight());
}

// Unsigned order of the keys is the order of the values, -0 just below +0.
std::uint32_t keyOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

float valueOf(std::uint32_t key) {
    const std::uint32_t b = (key & 0x80000000u) ? (key & 0x7fffffffu) : ~key;
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// Every NaN gets the one key above +inf's, so bucket 0xffff holds only them.
std::uint32_t canonicalKey(float f) {
    const std::uint32_t key = keyOf(f);
    const std::uint32_t magnitude = ((key & 0x80000000u) ? key : ~key) & 0x7fffffffu;
    return magnitude > 0x7f800000u ? 0xffffffffu : key;
}
constexpr std::uint32_t kNaNBucket = 0xffff;

// The object's keys counted into `bins` bins by binOf(key), which may be
// `bins` for none. The threads count their slices into histograms of their
// own, which they clear themselves (where the pages are first touched), and
// add them up over shares of the bins: cleared and summed by one thread,
// the histograms of 6 threads held the count at 256^3 to 0.046 s. A
// thread's counts fit 32 bits (a volume has fewer than 2^31 voxels), and
// the histograms take together at most an eighth of a byte a voxel (at
// least 4 MiB), the threads fewer where they would take more: the low bits
// of eight buckets at 64-bit counts took 4 MiB a thread, which raised the
// peak of a 256^3 run on 15 threads by 28 MB.
std::size_t histogramBudget(const Volume<float>& flux) {
    const std::size_t voxels = flux.getDepth() == 0 ? 0
                                                    : std::size_t(flux.getWidth()) * flux.getHeight() * flux.getDepth();
    return std::max(std::size_t(4) << 20, voxels / 8);
}

// The rows are read in spans of voxels. The first count notes which spans
// hold an object voxel, a bit a span in words of their row's own (so that
// the threads write words of their own), and the second reads only those:
// the object takes 10 to 25 % of a model's volume. With an object of 8 % of
// a 256^3 volume (bench/flux_stats_bench) the statistics took 0.019 s
// instead of 0.032 s, at one thread as at six.
constexpr int kSpan = 16;

struct ObjectSpans {
    int words = 0;                   ///< a row's words
    bool known = false;              ///< noted by a first count
    std::vector<std::uint64_t> any;  ///< span s of row (y, z): bit s % 64 of word (z * h + y) * words + s / 64
};

template <int N>
bool anyPositive(const float* r) {
    unsigned any = 0;
    for (int j = 0; j < N; ++j) any |= r[j] > 0.0f;
    return any != 0;
}

bool anyPositive(const float* r, int n) {
    unsigned any = 0;
    for (int j = 0; j < n; ++j) any |= r[j] > 0.0f;
    return any != 0;
}

void noteSpans(const float* r, int w, std::uint64_t* words) {
    for (int s = 0, x0 = 0; x0 < w; ++s, x0 += kSpan) {
        const bool any = w - x0 >= kSpan ? anyPositive<kSpan>(r + x0) : anyPositive(r + x0, w - x0);
        if (any) words[s / 64] |= std::uint64_t(1) << (s % 64);
    }
}

// The keys of the object voxels of row (y, z) counted into `own`; the
// row's spans are noted first unless they are known. The keys of no bin
// (`bins`), most of the low bits' count, are not counted: their count was
// one long chain of increments of one counter.
template <class BinOf>
void countRow(const Volume<float>& flux, const Volume<float>& dist, int y, int z, ObjectSpans& spans, BinOf binOf,
              std::size_t bins, std::uint32_t* own) {
    const int w = flux.getWidth();
    const float* f = flux[z][y];
    const float* r = dist[z][y];
    std::uint64_t* words = spans.any.data() + (std::size_t(z) * flux.getHeight() + y) * std::size_t(spans.words);
    if (!spans.known) noteSpans(r, w, words);
    for (int k = 0; k < spans.words; ++k)
        for (std::uint64_t left = words[k]; left != 0; left &= left - 1) {
            const int x0 = (64 * k + __builtin_ctzll(left)) * kSpan, x1 = std::min(w, x0 + kSpan);
            for (int x = x0; x < x1; ++x) {
                if (!(r[x] > 0.0f)) continue;
                const std::size_t bin = binOf(canonicalKey(f[x]));
                if (bin != bins) ++own[bin];
            }
        }
}

template <class BinOf>
std::vector<std::uint64_t> countKeys(const Volume<float>& flux, const Volume<float>& dist, std::size_t bins,
                                     BinOf binOf, ObjectSpans& spans) {
    const int d = flux.getDepth(), h = d ? flux.getHeight() : 0;
    if (!spans.known) {
        spans.words = d ? (flux.getWidth() + 64 * kSpan - 1) / (64 * kSpan) : 0;
        spans.any.assign(std::size_t(d) * h * std::size_t(spans.words), 0);
    }
    const std::size_t histogram = bins * sizeof(std::uint32_t);
    const int threads = int(std::max<std::size_t>(
        1, std::min<std::size_t>(std::size_t(workerThreads()), histogramBudget(flux) / histogram)));
    std::vector<std::vector<std::uint32_t>> parts(static_cast<std::size_t>(threads));
    std::vector<std::uint64_t> total(bins, 0);
    const std::int64_t binCount = static_cast<std::int64_t>(bins);
    // The team of every loop, though only `threads` of it count: a smaller
    // team would end OpenMP's idle threads, and the next loop's threads
    // would be made anew when the volumes hold the address space.
    const int team = std::max(threads, workerThreads());
#pragma omp parallel num_threads(team) if (team > 1)
    {
        const int t = omp_get_thread_num(), counting = std::min(threads, omp_get_num_threads());
        if (t < counting) {
            std::vector<std::uint32_t>& own = parts[std::size_t(t)];
            own.assign(bins, 0);
            for (int z = t; z < d; z += counting)
                for (int y = 0; y < h; ++y) countRow(flux, dist, y, z, spans, binOf, bins, own.data());
        }
#pragma omp barrier
#pragma omp for schedule(static)
        for (std::int64_t b = 0; b < binCount; ++b)
            for (const auto& p : parts)
                if (!p.empty()) total[std::size_t(b)] += p[std::size_t(b)];
    }
    spans.known = true;
    return total;
}

// The object's count of keys by their high 16 bits.
std::vector<std::uint64_t> countHighBits(const Volume<float>& flux, const Volume<float>& dist, ObjectSpans& spans) {
    return countKeys(flux, dist, kBuckets, [](std::uint32_t key) { return key >> 16; }, spans);
}

// A wanted rank (0-based among the values that are numbers), located by
// its bucket of high bits and its rank within that bucket.
struct Rank {
    std::uint64_t k;
    std::uint32_t high = 0;
    std::uint64_t within = 0;
    std::uint32_t key = 0;
};

void locateBuckets(const std::vector<std::uint64_t>& bucket, std::vector<Rank>& ranks) {
    for (Rank& r : ranks) {
        std::uint64_t below = 0;
        std::uint32_t b = 0;
        while (below + bucket[b] <= r.k) below += bucket[b++];
        r.high = b;
        r.within = r.k - below;
    }
}

// The low bits' histograms of the given buckets: counts[slot * kBuckets + low].
struct LowCounts {
    std::vector<std::uint16_t> slotOf = std::vector<std::uint16_t>(kBuckets, kNoSlot);
    std::vector<std::uint64_t> counts;
    static constexpr std::uint16_t kNoSlot = 0xffff;
    std::uint64_t count(std::uint32_t key) const {
        const std::uint16_t slot = slotOf[key >> 16];
        return slot == kNoSlot ? 0 : counts[std::size_t(slot) * kBuckets + (key & 0xffffu)];
    }
};

LowCounts countLowBits(const Volume<float>& flux, const Volume<float>& dist, const std::vector<std::uint32_t>& buckets,
                       ObjectSpans& spans) {
    LowCounts low;
    std::uint16_t slots = 0;
    for (std::uint32_t b : buckets)
        if (low.slotOf[b] == LowCounts::kNoSlot) low.slotOf[b] = slots++;
    const std::size_t none = std::size_t(slots) * kBuckets;
    const std::uint16_t* slotOf = low.slotOf.data();
    low.counts = countKeys(flux, dist, none, [slotOf, none](std::uint32_t key) {
        const std::uint16_t slot = slotOf[key >> 16];
        return slot == LowCounts::kNoSlot ? none : std::size_t(slot) * kBuckets + (key & 0xffffu);
    }, spans);
    return low;
}

void resolveKeys(const LowCounts& low, std::vector<Rank>& ranks) {
    for (Rank& r : ranks) {
        std::uint64_t below = 0;
        std::uint32_t key = r.high << 16;
        while (below + low.count(key) <= r.within) below += low.count(key++);
        r.key = key;
    }
}

// The values that are numbers, copied, for the selection below.
std::vector<float> objectValues(const Volume<float>& flux, const Volume<float>& dist, std::size_t n) {
    std::vector<float> values;
    values.reserve(n);
    const int d = flux.getDepth(), h = d ? flux.getHeight() : 0, w = d ? flux.getWidth() : 0;
    for (int z = 0; z < d; ++z)
        for (int y = 0; y < h; ++y) {
            const float* f = flux[z][y];
            const float* r = dist[z][y];
            for (int x = 0; x < w; ++x)
                if (r[x] > 0.0f && !std::isnan(f[x])) values.push_back(f[x]);
        }
    return values;
}

// Where -0 and +0 both lie in the object and a wanted value is a zero, the
// order of the values cannot tell which of the two it is; the summaries
// have always shown the zero that these selections in increasing rank over
// the values in volume order give, so they are kept for that case.
void selectWithSignedZeros(const Volume<float>& flux, const Volume<float>& dist, const std::vector<double>& shares,
                           FluxStatistics& s) {
    std::vector<float> values = objectValues(flux, dist, std::size_t(s.voxels));
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    s.min = *lo;
    s.max = *hi;
    std::vector<std::size_t> byRank(shares.size());
    std::iota(byRank.begin(), byRank.end(), std::size_t(0));
    std::sort(byRank.begin(), byRank.end(), [&](std::size_t a, std::size_t b) { return shares[a] < shares[b]; });
    std::size_t from = 0;
    for (std::size_t i : byRank) {
        const double n = double(values.size());
        const std::size_t k = std::size_t(std::max(1.0, std::ceil(shares[i] * n))) - 1;
        std::nth_element(values.begin() + std::ptrdiff_t(from), values.begin() + std::ptrdiff_t(k), values.end());
        s.quantiles[i].value = values[k];
        from = k;
    }
}

bool isZeroKey(std::uint32_t key) { return key == kNegativeZero || key == kPositiveZero; }

}  // namespace

const std::vector<double>& summaryShares() {
    static const std::vector<double> shares = {0.001, 0.01, 0.02, 0.05, 0.1, 0.5};
    return shares;
}

FluxStatistics fluxStatistics(const Volume<float>& flux, const Volume<float>& dist,
                              const std::vector<double>& shares) {
    FLUXSKEL_CHECK(sameDims(flux, dist), kUnit, "fluxStatistics", "flux and dist of the same dimensions");
    for (double q : shares) FLUXSKEL_CHECK(q >= 0.0 && q <= 1.0, kUnit, "fluxStatistics", "0<=share<=1");
    FluxStatistics s;
    for (double q : shares) s.quantiles.push_back(FluxQuantile{q, 0.0f});
    ObjectSpans spans;
    std::vector<std::uint64_t> bucket = countHighBits(flux, dist, spans);
    s.notANumber = static_cast<long long>(bucket[kNaNBucket]);
    bucket[kNaNBucket] = 0;
    const std::uint64_t n = std::accumulate(bucket.begin(), bucket.end(), std::uint64_t(0));
    s.voxels = static_cast<long long>(n);
    if (n == 0) return s;
    // The minimum, the maximum, then the quantiles in the order asked for.
    std::vector<Rank> ranks = {Rank{0}, Rank{n - 1}};
    for (double q : shares) ranks.push_back(Rank{std::uint64_t(std::max(1.0, std::ceil(q * double(n)))) - 1});
    locateBuckets(bucket, ranks);
    // The buckets of the ranks, and those of the two zeros when both may
    // be there.
    std::vector<std::uint32_t> buckets;
    for (const Rank& r : ranks) buckets.push_back(r.high);
    if (bucket[kNegativeZero >> 16] > 0 && bucket[kPositiveZero >> 16] > 0)
        buckets.insert(buckets.end(), {kNegativeZero >> 16, kPositiveZero >> 16});
    const LowCounts low = countLowBits(flux, dist, buckets, spans);
    resolveKeys(low, ranks);
    const bool bothZeros = low.count(kNegativeZero) > 0 && low.count(kPositiveZero) > 0;
    if (bothZeros && std::any_of(ranks.begin(), ranks.end(), [](const Rank& r) { return isZeroKey(r.key); })) {
        selectWithSignedZeros(flux, dist, shares, s);
        return s;
    }
    s.min = valueOf(ranks[0].key);
    s.max = valueOf(ranks[1].key);
    for (std::size_t i = 0; i < shares.size(); ++i) s.quantiles[i].value = valueOf(ranks[i + 2].key);
    return s;
}

bool parseQuantile(const char* text, double& share) {
    if (!text || text[0] != 'q' || text[1] == '\0') return false;
    char* end = nullptr;
    const double q = std::strtod(text + 1, &end);
    if (*end != '\0' || !(q >= 0.0 && q <= 1.0)) return false;
    share = q;
    return true;
}

}  // namespace fluxskel
