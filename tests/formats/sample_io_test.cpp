#include "formats/sample_io.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using fluxskel::SampleType;

// The bytes of `values` as type T in the given byte order.
template <class T>
std::vector<unsigned char> encoded(const std::vector<long long>& values, bool bigEndian) {
    std::vector<unsigned char> bytes;
    for (long long v : values) {
        const T t = static_cast<T>(v);
        unsigned char b[sizeof(T)];
        std::memcpy(b, &t, sizeof(T));
        for (std::size_t i = 0; i < sizeof(T); ++i) bytes.push_back(bigEndian ? b[sizeof(T) - 1 - i] : b[i]);
    }
    return bytes;
}

// Integer samples become the float nearest to their value, as by way of a
// double: the extremes of each type and the odd integers above 2^24, where
// float rounding sets in, in both byte orders.
template <class T>
void expectDecodedAsByWayOfDouble(SampleType type) {
    const long long lo = static_cast<long long>(std::numeric_limits<T>::min());
    const long long hi = static_cast<long long>(std::numeric_limits<T>::max());
    std::vector<long long> values = {lo, lo + 1, -1, 0, 1, 127, hi - 1, hi};
    for (long long v : {(1LL << 24) + 1, (1LL << 24) + 3, (1LL << 25) + 5, 2147483583LL})
        if (v <= hi) values.push_back(v), values.push_back(lo < 0 ? -v : v - 1);
    for (bool bigEndian : {false, true}) {
        const std::vector<unsigned char> bytes = encoded<T>(values, bigEndian);
        std::vector<float> got(values.size());
        fluxskel::decodeSamples(bytes.data(), values.size(), type, bigEndian, got.data());
        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ(got[i], fluxskel::toFloatSample(double(static_cast<T>(values[i]))))
                << "value " << values[i] << " of " << sizeof(T) << " bytes, big-endian " << bigEndian;
    }
}

TEST(SampleIO, IntegerSamplesDecodeToTheNearestFloat) {
    expectDecodedAsByWayOfDouble<std::int8_t>(SampleType::Int8);
    expectDecodedAsByWayOfDouble<std::uint8_t>(SampleType::UInt8);
    expectDecodedAsByWayOfDouble<std::int16_t>(SampleType::Int16);
    expectDecodedAsByWayOfDouble<std::uint16_t>(SampleType::UInt16);
    expectDecodedAsByWayOfDouble<std::int32_t>(SampleType::Int32);
    expectDecodedAsByWayOfDouble<std::uint32_t>(SampleType::UInt32);
    expectDecodedAsByWayOfDouble<std::int64_t>(SampleType::Int64);
    expectDecodedAsByWayOfDouble<std::uint64_t>(SampleType::UInt64);
}

}  // namespace
