// Flux statistics over the object: range, quantiles, the quantile syntax.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "skeleton/flux_stats.h"
#include "process/fatal.h"

namespace {

TEST(FluxStatsTest, QuantilesMatchASortOfTheObjectValues) {
    const int n = 20;
    Volume<float> flux(n, n, n), dist(n, n, n);
    std::mt19937 rng(3);
    std::normal_distribution<float> value(0.0f, 10.0f);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                flux(x, y, z) = value(rng);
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

    const std::vector<double> shares = {0.5, 0.0, 0.02, 1.0, 0.001, 0.3};
    const fluxskel::FluxStatistics s = fluxskel::fluxStatistics(flux, dist, shares);
    EXPECT_EQ(s.voxels, static_cast<long long>(object.size()));
    EXPECT_EQ(s.notANumber, 1);
    EXPECT_EQ(s.min, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(s.max, std::numeric_limits<float>::infinity());
    ASSERT_EQ(s.quantiles.size(), shares.size());
    for (std::size_t i = 0; i < shares.size(); ++i) {
        SCOPED_TRACE(shares[i]);
        const double k = std::max(1.0, std::ceil(shares[i] * double(object.size())));
        EXPECT_EQ(s.quantiles[i].share, shares[i]);
        EXPECT_EQ(s.quantiles[i].value, object[std::size_t(k) - 1]);
    }
}

TEST(FluxStatsTest, EmptyObjectAndBadShares) {
    Volume<float> flux(4, 4, 4), dist(4, 4, 4);
    const fluxskel::FluxStatistics s = fluxskel::fluxStatistics(flux, dist, {0.1});
    EXPECT_EQ(s.voxels, 0);
    EXPECT_EQ(s.quantiles.at(0).value, 0.0f);
    fluxskel::ScopedThrowingFatalHandler throwing;
    EXPECT_THROW(fluxskel::fluxStatistics(flux, dist, {1.5}), fluxskel::FatalError);
    Volume<float> other(4, 4, 3);
    EXPECT_THROW(fluxskel::fluxStatistics(flux, other, {0.1}), fluxskel::FatalError);
}

TEST(FluxStatsTest, ParsesQuantileThresholds) {
    struct Case {
        const char* text;
        bool ok;
        double share;
    };
    const Case cases[] = {{"q0.02", true, 0.02}, {"q1e-3", true, 0.001}, {"q0", true, 0.0}, {"q1", true, 1.0},
                          {"q", false, 0},       {"q1.5", false, 0},     {"q-0.1", false, 0}, {"q0.1x", false, 0},
                          {"0.02", false, 0},    {"Q0.1", false, 0},     {"qnan", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double q = -1;
        EXPECT_EQ(fluxskel::parseQuantile(c.text, q), c.ok);
        if (c.ok) {
            EXPECT_EQ(q, c.share);
        }
    }
}

}  // namespace
