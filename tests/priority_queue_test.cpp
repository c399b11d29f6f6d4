// The thinning's and the log density's queue against the
// std::priority_queue of _PointFlux it stands for: the same pop order, ties
// included, on random records with many equal keys and on the records of a
// real thinning's fluxes and distances; drain() against successive pops, and
// the log density's 8-byte records the same way.
#include <gtest/gtest.h>

#include <cmath>
#include <queue>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "skeleton/collapseSkel3d.h"
#include "skeleton/priority_queue.h"
#include "tools/shapes.h"

namespace {

using Reference = std::priority_queue<_PointFlux, std::vector<_PointFlux>, _compare_point>;

// Pushes the records in order, popping after some pushes (popEvery of them,
// by the random stream), then empties both queues; every pop must agree.
void expectSameOrder(const std::vector<_PointFlux>& recs, bool distFirst, unsigned seed) {
    Reference ref{_compare_point(distFirst)};
    fluxskel::ThinQueue q = fluxskel::makeQueue(distFirst, recs.size());
    std::mt19937 rng(seed);
    long pops = 0;
    // False at the first disagreement.
    auto popBoth = [&] {
        const _PointFlux a = q.top(), b = ref.top();
        const bool same = a.x == b.x && a.y == b.y && a.z == b.z && a.flux == b.flux && a.dist == b.dist;
        EXPECT_TRUE(same) << "pop " << pops << (distFirst ? ", dist first" : ", flux first");
        q.pop();
        ref.pop();
        ++pops;
        return same;
    };
    for (const _PointFlux& r : recs) {
        q.push(r);
        ref.push(r);
        if (rng() % 3 == 0 && !popBoth()) return;
    }
    while (!ref.empty() && !q.empty())
        if (!popBoth()) return;
    EXPECT_TRUE(q.empty() && ref.empty());
}

// Records whose flux and dist come from a few values (ties everywhere),
// with signed zeros and infinities among them.
std::vector<_PointFlux> tiedRecords(int n, unsigned seed) {
    const float values[] = {-INFINITY, -2.5f, -1.0f, -0.0f, 0.0f, 1e-30f, 0.75f, 1.0f, 3.0f, INFINITY};
    std::mt19937 rng(seed);
    std::vector<_PointFlux> recs;
    for (int i = 0; i < n; ++i)
        recs.push_back(_PointFlux{i % 97, (i / 97) % 89, i / (97 * 89), values[rng() % 10],
                                  std::fabs(values[rng() % 10])});
    return recs;
}

TEST(ThinQueue, PopsInTheOrderOfTheStandardQueue) {
    for (bool distFirst : {false, true})
        for (unsigned seed : {1u, 2u, 3u}) {
            expectSameOrder(tiedRecords(20000, seed), distFirst, seed);
            // Unrestricted floats: few ties, all magnitudes.
            std::mt19937 rng(seed + 10);
            std::uniform_real_distribution<float> any(-1e6f, 1e6f);
            std::vector<_PointFlux> recs;
            for (int i = 0; i < 20000; ++i) recs.push_back(_PointFlux{i % 31, i % 29, i % 23, any(rng), std::fabs(any(rng))});
            expectSameOrder(recs, distFirst, seed);
        }
}

TEST(ThinQueue, PopsTheRecordsOfARealThinningInTheOrderOfTheStandardQueue) {
    Volume<unsigned char> in;
    ASSERT_TRUE(shapes::make("blobs", 40, in));
    collapseSkel3d s;
    s.init(in, 150, 0, nullptr, nullptr);
    s.hj3d(false, -5.0f);  // flux in dens[0]; its values repeat (symmetries)
    std::vector<_PointFlux> recs;
    for (int z = 0; z < in.getDepth(); ++z)
        for (int y = 0; y < in.getHeight(); ++y)
            for (int x = 0; x < in.getWidth(); ++x)
                if (in[z][y][x] > 150) recs.push_back(_PointFlux{x, y, z, s.dens[0][z][y][x], s.dist[z][y][x]});
    ASSERT_GT(recs.size(), 1000u);
    for (bool distFirst : {false, true}) expectSameOrder(recs, distFirst, 7);
}

// Scripts of pushes and pops that walk the heap's size across its even/odd
// boundary and through the smallest sizes, with long runs of equal keys (the
// choice between equal children) and new records that rise from right and
// left leaves alike. Each script: the number of records and how many to push
// before each pop (0: pop only), repeated to the end.
TEST(ThinQueue, PopsInTheOrderOfTheStandardQueueAcrossSizesAndTies) {
    struct Case {
        const char* name;
        int records;
        std::vector<int> pushesPerPop;
        int distinctKeys;  // keys drawn from this many values; 1: all equal
        bool rising;       // keys growing with the push count: every push climbs to the root
    };
    const Case cases[] = {
        {"empty", 0, {1}, 1, false},
        {"one record", 1, {1}, 1, false},
        {"two records", 2, {2}, 2, false},
        {"two equal records", 2, {2}, 1, false},
        {"three records, pop between", 3, {2, 1}, 3, false},
        {"all equal, grow then shrink", 600, {3, 1}, 1, false},
        {"all equal, one push per pop", 600, {2, 1, 1, 0, 1}, 1, false},
        {"two keys, size swings even and odd", 3000, {1, 2, 0, 3, 0, 0, 1}, 2, false},
        {"few keys, pushes in pairs", 3000, {2, 0, 2, 1}, 4, false},
        {"rising keys climb from right and left leaves", 2000, {2, 1}, 0, true},
        {"rising keys, one push per pop", 2000, {1}, 0, true},
    };
    for (const Case& c : cases)
        for (bool distFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (distFirst ? ", dist first" : ", flux first"));
            Reference ref{_compare_point(distFirst)};
            fluxskel::ThinQueue q = fluxskel::makeQueue(distFirst, std::size_t(c.records));
            std::mt19937 rng(11);
            int pushed = 0;
            long pops = 0;
            auto next = [&] {
                const float key = c.rising ? float(pushed) : float(rng() % unsigned(c.distinctKeys));
                const _PointFlux r{pushed % 101, pushed / 101, 0, key, key};
                ++pushed;
                return r;
            };
            for (std::size_t step = 0; pushed < c.records || !ref.empty(); ++step) {
                const int want = c.pushesPerPop[step % c.pushesPerPop.size()];
                for (int i = 0; i < want && pushed < c.records; ++i) {
                    const _PointFlux r = next();
                    q.push(r);
                    ref.push(r);
                }
                ASSERT_EQ(q.size(), ref.size());
                if (ref.empty()) continue;
                const _PointFlux a = q.top(), b = ref.top();
                ASSERT_TRUE(a.x == b.x && a.y == b.y && a.flux == b.flux && a.dist == b.dist) << "pop " << pops;
                q.pop();
                ref.pop();
                ++pops;
            }
            EXPECT_TRUE(q.empty());
            EXPECT_EQ(pops, c.records);
        }
}

TEST(ThinQueue, DrainGivesThePopOrder) {
    const std::vector<_PointFlux> recs = tiedRecords(5000, 4);
    for (bool distFirst : {false, true}) {
        Reference ref{_compare_point(distFirst)};
        fluxskel::ThinQueue q = fluxskel::makeQueue(distFirst, recs.size());
        for (const _PointFlux& r : recs) {
            ref.push(r);
            q.push(r);
        }
        const std::vector<fluxskel::ThinQueue::Record>& order = q.drain();
        ASSERT_EQ(order.size(), recs.size());
        for (std::size_t i = 0; i < recs.size(); ++i) {
            const _PointFlux a = q.point(order[order.size() - 1 - i]), b = ref.top();
            ASSERT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z) << "record " << i;
            EXPECT_EQ(a.dist, b.dist);
            ref.pop();
        }
    }
}

TEST(DistanceQueue, DrainGivesThePopOrderOfTheStandardQueue) {
    // The log density's records: flux 0, many equal distances; pushed one
    // at a time or all at once, of even and odd counts (the last hole of a
    // pop differs).
    for (int n : {20000, 20001})
        for (bool together : {false, true}) {
            std::vector<_PointFlux> recs = tiedRecords(n, 5);
            for (_PointFlux& r : recs) r.flux = 0.0f;
            Reference ref{_compare_point(true)};
            for (const _PointFlux& r : recs) ref.push(r);
            fluxskel::DistanceQueue q(97, 89, recs.size());
            if (together) {
                q.pushAll(recs.size(), [&](std::uint64_t* out) {
                    for (const _PointFlux& r : recs) *out++ = q.record(r.x, r.y, r.z, r.dist);
                });
            } else {
                for (const _PointFlux& r : recs) q.push(r.x, r.y, r.z, r.dist);
            }
            const std::vector<std::uint64_t>& order = q.drain();
            ASSERT_EQ(order.size(), recs.size());
            for (std::size_t i = 0; i < recs.size(); ++i) {
                int x, y, z;
                q.voxel(order[order.size() - 1 - i], x, y, z);
                const _PointFlux b = ref.top();
                ASSERT_TRUE(x == b.x && y == b.y && z == b.z) << "record " << i << " of " << n
                                                               << (together ? ", pushed together" : "");
                ref.pop();
            }
        }
}

}  // namespace
