/*
 * Turns header text and raw sample bytes into checked values and floats. Header text goes through
 * readTextLine and splitWords to the two parsers, which accept a word only as a whole. Sample
 * bytes go through decodeSamples, which picks the element type once per call and leaves the loop
 * to decode. The only state carried between calls is the position of the FILE: readTextLine
 * advances it and bytesToEnd measures from it.
 */
#include "formats/sample_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace fluxskel {

bool readTextLine(std::FILE* f, std::string& line) {
    line.clear();
    int c;
    while ((c = std::getc(f)) != EOF && c != '\n') {
        // A line of 4096 characters passes; the next character is consumed and the rest stays
        // unread, so reading cannot resume at a line start.
        if (line.size() >= kMaxHeaderLine) return false;
        line.push_back(char(c));
    }
    // A last line without a line end still counts, and an empty line returns true with an empty
    // string.
    if (c == EOF && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t b = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // After trailing blanks i equals b, so no empty word is added.
        if (i > b) out.push_back(line.substr(b, i - b));
    }
    return out;
}

long long bytesToEnd(std::FILE* f) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    const long pos = std::ftell(f);
    return pos < 0 ? -1 : (long long)st.st_size - pos;
}

int sampleBytes(SampleType type) {
    switch (type) {
        case SampleType::Int8: case SampleType::UInt8: return 1;
        case SampleType::Int16: case SampleType::UInt16: return 2;
        case SampleType::Int32: case SampleType::UInt32: case SampleType::Float32: return 4;
        case SampleType::Int64: case SampleType::UInt64: case SampleType::Float64: return 8;
    }
    return 1;
}

namespace {

template <class T>
T load(const unsigned char* p, bool bigEndian) {
    unsigned char b[sizeof(T)];
    // Reverses big-endian bytes: 01 02 becomes 02 01, which the host reads as 258.
    for (std::size_t i = 0; i < sizeof(T); ++i) b[i] = bigEndian ? p[sizeof(T) - 1 - i] : p[i];
    T v;
    std::memcpy(&v, b, sizeof(T));  // the host is little-endian (checked at build time below)
    return v;
}
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "sample decoding assumes a little-endian host");

// Integers of up to 32 bits are exact as doubles, so converting them to
// float directly rounds as the way through double does, and they cannot
// overflow a float: the loop then vectorises (a 256^3 byte volume 17 -> 4 ms).
template <class T>
void decode(const unsigned char* src, std::size_t count, bool bigEndian, float* dst) {
    if (std::is_integral<T>::value && sizeof(T) <= 4) {
        for (std::size_t i = 0; i < count; ++i) dst[i] = static_cast<float>(load<T>(src + i * sizeof(T), bigEndian));
        return;
    }
    // 64-bit integers and floating types go through double, so toFloatSample can catch a double
    // too large for float.
    for (std::size_t i = 0; i < count; ++i) dst[i] = toFloatSample(double(load<T>(src + i * sizeof(T), bigEndian)));
}

}  // namespace

// NaN fails both comparisons and passes through as NaN.
float toFloatSample(double v) {
    if (v > FLT_MAX) return INFINITY;
    if (v < -FLT_MAX) return -INFINITY;
    return static_cast<float>(v);
}

// Nothing is bounds-checked: src must hold count * sampleBytes(type) bytes and dst count floats.
void decodeSamples(const unsigned char* src, std::size_t count, SampleType type, bool bigEndian, float* dst) {
    switch (type) {
        case SampleType::Int8: return decode<std::int8_t>(src, count, bigEndian, dst);
        case SampleType::UInt8: return decode<std::uint8_t>(src, count, bigEndian, dst);
        case SampleType::Int16: return decode<std::int16_t>(src, count, bigEndian, dst);
        case SampleType::UInt16: return decode<std::uint16_t>(src, count, bigEndian, dst);
        case SampleType::Int32: return decode<std::int32_t>(src, count, bigEndian, dst);
        case SampleType::UInt32: return decode<std::uint32_t>(src, count, bigEndian, dst);
        case SampleType::Int64: return decode<std::int64_t>(src, count, bigEndian, dst);
        case SampleType::UInt64: return decode<std::uint64_t>(src, count, bigEndian, dst);
        case SampleType::Float32: return decode<float>(src, count, bigEndian, dst);
        case SampleType::Float64: return decode<double>(src, count, bigEndian, dst);
    }
}

bool parseDouble(const std::string& word, double& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(word.c_str(), &end);
    // "1.5x" stops at the x and is refused; isfinite turns away "inf" and "nan", which strtod
    // accepts. On failure value may already be overwritten.
    return *end == '\0' && errno != ERANGE && std::isfinite(value);
}

bool parseInteger(const std::string& word, long long& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(word.c_str(), &end, 10);
    // Base 10 reads "010" as 10, while "12.0" stops at the point and is refused.
    return *end == '\0' && errno != ERANGE;
}

}  // namespace fluxskel
