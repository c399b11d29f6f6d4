/*
 * Checks that ExactDivider, built for one divisor and then applied to dividends, gives the same
 * quotients as the built-in unsigned division for dividends from 0 to 2^31 - 1. One test runs
 * chosen divisors against dividends picked to be hard for each of them, the other draws random
 * pairs.
 */
#include "distance/exact_divider.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using fluxskel::ExactDivider;

// The quotients that round-up division gets wrong first lie just below the
// multiples of the divisor and at the top of the dividend range.
std::vector<std::uint32_t> hardDividends(std::uint32_t d) {
    constexpr std::uint32_t kTop = 0x7fffffffu;
    std::vector<std::uint32_t> n = {0, 1, kTop, kTop - 1, kTop - d + 1};
    const std::uint32_t q = kTop / d;
    // Takes k * d and k * d - 1, where the quotient changes: d = 7 and k = 2 give 14 and 13, with
    // quotients 2 and 1. For a large d, q / 2 or q - 1 can be 0 and is dropped below; duplicates
    // do no harm.
    for (std::uint32_t k : {std::uint32_t(1), std::uint32_t(2), q / 2, q - 1, q})
        if (k >= 1 && k <= q)
            for (std::uint32_t e : {0u, 1u})
                if (std::uint64_t(k) * d >= e) n.push_back(k * d - e);
    return n;
}

TEST(ExactDivider, MatchesHardwareDivisionOnEdgeDividendsOfManyDivisors) {
    std::vector<std::uint32_t> divisors;
    for (std::uint32_t d = 1; d <= 1000; ++d) divisors.push_back(d);
    // Each power of two from 2^10 to 2^30 with both its neighbours.
    for (int b = 10; b < 31; ++b)
        for (std::int64_t e : {-1, 0, 1}) divisors.push_back(static_cast<std::uint32_t>((std::int64_t(1) << b) + e));
    divisors.push_back(32767);
    divisors.push_back(0x7fffffffu);
    for (std::uint32_t d : divisors) {
        const ExactDivider div(d);
        EXPECT_EQ(div.divisor(), d);
        for (std::uint32_t n : hardDividends(d)) ASSERT_EQ(div(n), n / d) << n << " / " << d;
    }
}

TEST(ExactDivider, MatchesHardwareDivisionOnRandomPairs) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::uint32_t> dividend(0, 0x7fffffffu);
    for (int shift = 0; shift < 31; ++shift) {
        // The upper bound grows with shift, 1 at shift 0 and 9 at shift 3, so small divisors are
        // drawn often too. The | 1u only matters for the bound, as the lower limit already
        // excludes 0.
        std::uniform_int_distribution<std::uint32_t> divisor(1, (std::uint32_t(1) << shift) | 1u);
        for (int i = 0; i < 2000; ++i) {
            const std::uint32_t d = divisor(rng), n = dividend(rng);
            ASSERT_EQ(ExactDivider(d)(n), n / d) << n << " / " << d;
        }
    }
}

}  // namespace
