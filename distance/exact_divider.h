// Exact division by a divisor fixed in advance, for decoding the linear
// indices of the feature transform (zf + d*(yf + h*xf)) voxel by voxel
// without a hardware division.
//
// Round-up method: with 2^l >= divisor and m = ceil(2^(31+l) / divisor),
// floor(n * m / 2^(31+l)) = floor(n / divisor) for every n < 2^31, since the
// rounding of m adds less than 1/divisor to the exact quotient. One 64-bit
// multiplication and a shift, no correction step.
#pragma once

#include <cstdint>

namespace fluxskel {

class ExactDivider {
public:
    /// Precondition: 1 <= divisor < 2^31.
    explicit ExactDivider(std::uint32_t divisor) : divisor_(divisor) {
        int l = 0;
        while ((std::uint64_t(1) << l) < divisor) ++l;
        shift_ = 31 + l;
        const std::uint64_t p = std::uint64_t(1) << shift_;
        m_ = (p + divisor - 1) / divisor;
    }

    /// floor(n / divisor()) for 0 <= n < 2^31 (a larger n gives a value of no
    /// meaning, without overflow).
    std::uint32_t operator()(std::uint32_t n) const { return static_cast<std::uint32_t>((n * m_) >> shift_); }

    std::uint32_t divisor() const { return divisor_; }

private:
    std::uint64_t m_ = 1;
    int shift_ = 31;
    std::uint32_t divisor_;
};

}  // namespace fluxskel
