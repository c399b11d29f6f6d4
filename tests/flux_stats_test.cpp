// Flux statistics over the object: range, quantiles, the quantile syntax.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "skeleton/flux_stats.h"
#include "process/fatal.h"
#include "process/worker_threads.h"

namespace {

// The reference is a full sort of the object values, from which each quantile is read by its rank.
TEST(FluxStatsTest, QuantilesMatchASortOfTheObjectValues) {
    const int n = 20;
    Volume<float> flux(n, n, n), dist(n, n, n);
    std::mt19937 rng(3);
    std::normal_distribution<float> value(0.0f, 10.0f);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                flux(x, y, z) = value(rng);
                // Background voxels are not written, so the test relies on a new Volume holding
                // zeros. The three special voxels set below have sums 1, 2 and 3 and so lie in the
                // object.
                if ((x + 2 * y + 3 * z) % 5 != 0) dist(x, y, z) = 1.0f;  // else background
            }
    // Values that must count: infinities; and a NaN that must not.
    flux(1, 0, 0) = -std::numeric_limits<float>::infinity();
    flux(2, 0, 0) = std::numeric_limits<float>::infinity();
    flux(3, 0, 0) = std::nanf("");
    std::vector<float> object;
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
                if (dist(x, y, z) > 0 && !std::isnan(flux(x, y, z))) object.push_back(flux(x, y, z));
    std::sort(object.begin(), object.end());

    // Deliberately unsorted: the results must come back in the order of the request.
    const std::vector<double> shares = {0.5, 0.0, 0.02, 1.0, 0.001, 0.3};
    const fluxskel::FluxStatistics s = fluxskel::fluxStatistics(flux, dist, shares);
    EXPECT_EQ(s.voxels, static_cast<long long>(object.size()));
    EXPECT_EQ(s.notANumber, 1);
    EXPECT_EQ(s.min, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(s.max, std::numeric_limits<float>::infinity());
    ASSERT_EQ(s.quantiles.size(), shares.size());
    for (std::size_t i = 0; i < shares.size(); ++i) {
        SCOPED_TRACE(shares[i]);
        // The rank counts from 1 and is the share of the values rounded up: 7 values and share 0.5
        // give ceil(3.5) = 4, read at index 3. Share 0 would give rank 0, so it is raised to 1,
        // the minimum.
        const double k = std::max(1.0, std::ceil(shares[i] * double(object.size())));
        EXPECT_EQ(s.quantiles[i].share, shares[i]);
        EXPECT_EQ(s.quantiles[i].value, object[std::size_t(k) - 1]);
    }
}

// Object values drawn from a few kinds of distributions, with the special
// values sprinkled in; compared with a sort of the object values, at one and
// at several threads.
TEST(FluxStatsTest, RanksMatchASortOnRandomVolumes) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        int w, h, d;
        double object;  // share of the voxels in the object
        int kind;       // 0 normal, 1 a few repeated values, 2 huge magnitudes
        // The share is applied to every voxel, background included. A value above 1 turns them all
        // into NaN.
        double special; // share of the object given NaN, +-inf, -0
        // Makes -0 the only special value and the only zero in the volume.
        bool negativeZeroOnly;
    };
    const Case cases[] = {
        {"normal", 23, 17, 19, 0.6, 0, 0.0, false},
        {"specials", 16, 16, 16, 0.9, 0, 0.2, false},
        {"duplicates", 30, 7, 11, 0.5, 1, 0.05, false},
        {"huge", 9, 13, 21, 1.0, 2, 0.1, false},
        {"negative zeros", 12, 12, 12, 0.7, 1, 0.3, true},
        {"one voxel", 5, 4, 3, 0.0, 0, 0.0, false},
        {"all NaN", 6, 6, 6, 1.0, 0, 2.0, false},
        // Rows mostly without object, and rows of more than one word of spans.
        {"sparse rows", 70, 9, 8, 0.03, 0, 0.1, false},
        {"long rows", 1100, 3, 2, 0.01, 1, 0.05, false},
    };
    const std::vector<double> shares = {0.5, 0.0, 0.02, 1.0, 0.001, 0.3, 0.999, 0.1};
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Volume<float> flux(c.w, c.h, c.d), dist(c.w, c.h, c.d);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::normal_distribution<float> normal(0.0f, 10.0f);
        std::uniform_int_distribution<int> few(-2, 2);
        for (int z = 0; z < c.d; ++z)
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    // Kind 2 has a standard deviation of 1e38, near the float limit of about
                    // 3.4e38, so a rare draw can overflow to infinity.
                    float v = c.kind == 0 ? normal(rng) : c.kind == 1 ? float(few(rng)) : normal(rng) * 1e37f;
                    if (u(rng) < c.special) {
                        const int s = c.negativeZeroOnly ? 3 : std::uniform_int_distribution<int>(0, 3)(rng);
                        v = s == 0 ? std::nanf("") : s == 1 ? inf : s == 2 ? -inf : -0.0f;
                    }
                    // Replaces whatever was drawn by a NaN with the sign bit set.
                    if (c.special > 1.0) v = -std::nanf("");
                    // The comparison holds for both zeros, so the +0 that the repeated values
                    // produce becomes -0 as well.
                    if (c.negativeZeroOnly && v == 0.0f) v = -0.0f;
                    flux(x, y, z) = v;
                    // Only a distance above 0 means object, so background is given both 0 and a
                    // negative value.
                    dist(x, y, z) = u(rng) < c.object ? 1.5f : (u(rng) < 0.5 ? 0.0f : -1.0f);
                }
        // In the case named one voxel the share is 0, and this is its whole object.
        dist(c.w / 2, c.h / 2, c.d / 2) = 1.0f;  // never an empty object
        std::vector<float> object;
        long long nans = 0;
        for (int z = 0; z < c.d; ++z)
            for (int y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x)
                    if (dist(x, y, z) > 0) {
                        // NaN voxels are counted apart and take no part in the ranks.
                        if (std::isnan(flux(x, y, z))) ++nans;
                        else object.push_back(flux(x, y, z));
                    }
        std::sort(object.begin(), object.end());
        for (int threads : {1, 4}) {
            SCOPED_TRACE(threads);
            fluxskel::setWorkerThreads(threads);
            const fluxskel::FluxStatistics s = fluxskel::fluxStatistics(flux, dist, shares);
            // Put back to one thread at once, so that the setting does not carry over into later
            // tests.
            fluxskel::setWorkerThreads(1);
            EXPECT_EQ(s.voxels, static_cast<long long>(object.size()));
            EXPECT_EQ(s.notANumber, nans);
            ASSERT_EQ(s.quantiles.size(), shares.size());
            // Reached when every object voxel is NaN; the range and the quantiles are then
            // reported as 0.
            if (object.empty()) {
                EXPECT_EQ(s.min, 0.0f);
                EXPECT_EQ(s.quantiles[0].value, 0.0f);
                continue;
            }
            EXPECT_EQ(s.min, object.front());
            EXPECT_EQ(s.max, object.back());
            for (std::size_t i = 0; i < shares.size(); ++i) {
                SCOPED_TRACE(shares[i]);
                // Same rank rule as above. In the one voxel case every share gives rank 1, hence
                // that single value.
                const float want = object[std::size_t(std::max(1.0, std::ceil(shares[i] * double(object.size())))) - 1];
                EXPECT_EQ(s.quantiles[i].value, want);
                // Without +0 in the object, even the zeros' sign is determined.
                if (c.negativeZeroOnly) {
                    // EXPECT_EQ on the values takes -0 and +0 as equal, so the sign needs its own
                    // check.
                    EXPECT_EQ(std::signbit(s.quantiles[i].value), std::signbit(want));
                }
            }
        }
    }
}

// Both volumes stay as constructed, so no voxel has a distance above 0. That is a valid input
// which yields zeros, not an error.
TEST(FluxStatsTest, EmptyObjectAndBadShares) {
    Volume<float> flux(4, 4, 4), dist(4, 4, 4);
    const fluxskel::FluxStatistics s = fluxskel::fluxStatistics(flux, dist, {0.1});
    EXPECT_EQ(s.voxels, 0);
    EXPECT_EQ(s.quantiles.at(0).value, 0.0f);
    fluxskel::ScopedThrowingFatalHandler throwing;
    // A share must lie between 0 and 1.
    EXPECT_THROW(fluxskel::fluxStatistics(flux, dist, {1.5}), fluxskel::FatalError);
    // One slice fewer than the flux volume; the sizes must match.
    Volume<float> other(4, 4, 3);
    EXPECT_THROW(fluxskel::fluxStatistics(flux, other, {0.1}), fluxskel::FatalError);
}

TEST(FluxStatsTest, ParsesQuantileThresholds) {
    struct Case {
        const char* text;
        bool ok;
        double share;
    };
    // Accepted is a lower case q followed by a number from 0 to 1, both ends included, with
    // nothing after it. The exponent form is allowed; a missing q, a missing number and nan are
    // refused.
    const Case cases[] = {{"q0.02", true, 0.02}, {"q1e-3", true, 0.001}, {"q0", true, 0.0}, {"q1", true, 1.0},
                          {"q", false, 0},       {"q1.5", false, 0},     {"q-0.1", false, 0}, {"q0.1x", false, 0},
                          {"0.02", false, 0},    {"Q0.1", false, 0},     {"qnan", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Not a valid share, so a parser that accepts the text without storing a result is
        // noticed.
        double q = -1;
        EXPECT_EQ(fluxskel::parseQuantile(c.text, q), c.ok);
        if (c.ok) {
            EXPECT_EQ(q, c.share);
        }
    }
}

}  // namespace
