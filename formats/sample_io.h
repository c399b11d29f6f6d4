// Small pieces shared by the hand-written grid readers (VTK convention,
// MetaImage): bounded header lines, sample types and their decoding.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace fluxskel {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

/// A header line is at most this long; longer ones end the header.
constexpr std::size_t kMaxHeaderLine = 1 << 12;

/// One line without its line end ('\r\n' or '\n'). False at the end of the
/// file or for a line longer than kMaxHeaderLine.
bool readTextLine(std::FILE* f, std::string& line);

/// The line split at blanks and tabs.
std::vector<std::string> splitWords(const std::string& line);

/// Bytes from the current position to the end of a regular file; -1 when
/// unknown (not a regular file).
long long bytesToEnd(std::FILE* f);

/// A sample type of a file.
enum class SampleType { Int8, UInt8, Int16, UInt16, Int32, UInt32, Int64, UInt64, Float32, Float64 };

int sampleBytes(SampleType type);

/// A sample value as a float; values beyond the float range become
/// infinities (a plain conversion would be undefined).
float toFloatSample(double v);

/// Decodes `count` samples of `type` stored with the given byte order into
/// floats.
void decodeSamples(const unsigned char* src, std::size_t count, SampleType type, bool bigEndian, float* dst);

/// Parses a whole word as a finite double; false for anything else.
bool parseDouble(const std::string& word, double& value);

/// Parses a whole word as a decimal integer; false for anything else.
bool parseInteger(const std::string& word, long long& value);

}  // namespace fluxskel
