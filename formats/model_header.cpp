/*
 * Looks at the start of a model file for its grid size and sample type, without reading samples.
 * peekModelHeader resets the result, hands NRRD to the full header parser, and opens the file
 * itself for AVS, VTK and binary fields, each of which has a small parser; other formats return
 * false. These three parsers read sizes as 64-bit numbers, so a caller can still see one that is
 * too large.
 */
#include "formats/model_header.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/nrrd.h"

namespace fluxskel {
namespace {

// The same line buffer as the readers, so that a line is cut where theirs is.
constexpr int kLineSize = 128;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool readLine(std::FILE* f, char* line) { return std::fgets(line, kLineSize, f) != nullptr; }

bool peekAVS(std::FILE* f, ModelHeader& h) {
    char line[kLineSize];
    do {
        if (!readLine(f, line)) return false;
    } while (line[0] == '#');
    int ndim = 0, unused = 0;
    long long dx = 0, dy = 0, dz = 0;  // as large as written, so that a size beyond int is seen
    if (std::sscanf(line, "ndim=%d", &ndim) != 1 || ndim != 3) return false;
    if (std::fscanf(f, "dim1=%lld ", &dx) != 1 || std::fscanf(f, "dim2=%lld ", &dy) != 1 ||
        std::fscanf(f, "dim3=%lld ", &dz) != 1)
        return false;
    h.width = dx, h.height = dy, h.depth = dz;
    // Both lines may be missing: when the first character differs, fscanf leaves it in the stream
    // and the next pattern can still match there.
    if (std::fscanf(f, "nspace=%d ", &unused) != 1) unused = 0;
    if (std::fscanf(f, "veclen=%d ", &unused) != 1) unused = 0;
    char type[kLineSize] = "";
    if (std::fscanf(f, "data=%127s ", type) != 1) type[0] = '\0';
    h.sampleType = type;
    h.samplesAreBytes = h.sampleType == "byte";
    return true;
}

bool peekVTK(std::FILE* f, ModelHeader& h) {
    // Clearing the buffer after each comment line matters at the end of the file: the BINARY test
    // then sees an empty line.
    char line[kLineSize] = "";
    while (readLine(f, line) && line[0] == '#') line[0] = '\0';
    if (std::strcmp(line, "BINARY\n") != 0) return false;
    if (!readLine(f, line) || std::strcmp(line, "DATASET STRUCTURED_POINTS\n") != 0) return false;
    long long a = 0, b = 0, c = 0;
    if (!readLine(f, line) || std::sscanf(line, "DIMENSIONS %lld %lld %lld", &a, &b, &c) != 3) return false;
    // DIMENSIONS 5 6 7 gives width 6, height 7 and depth 5.
    h.width = b, h.height = c, h.depth = a;  // planes first, then columns, then rows
    for (int i = 0; i < 3; ++i)
        if (!readLine(f, line)) return true;
    // "SCALARS name type [components]"; other declarations are left alone.
    char name[kLineSize], type[kLineSize];
    if (readLine(f, line) && std::sscanf(line, "SCALARS %127s %127s", name, type) == 2) {
        h.sampleType = type;
        h.samplesAreBytes = h.sampleType == "unsigned_char" || h.sampleType == "char";
    }
    return true;
}

long long le64(const unsigned char* p) {
    std::uint64_t v = 0;
    // Starts at the top byte, p[7]: the bytes 2 1 0 0 0 0 0 0 give 1 * 256 + 2 = 258.
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return static_cast<long long>(v);
}

bool peekBinary(std::FILE* f, ModelHeader& h) {
    unsigned char header[25];
    if (std::fread(header, 1, sizeof header, f) != sizeof header || header[0] != 0) return false;
    h.depth = le64(header + 1);
    h.height = le64(header + 9);
    h.width = le64(header + 17);
    return true;
}

}  // namespace

bool peekModelHeader(const char* path, ModelFormat format, ModelHeader& h) {
    h = ModelHeader();
    if (format == ModelFormat::NRRD) {
        NrrdHeader nrrd;
        std::string error;
        if (!readNRRDHeader(path, nrrd, error)) return false;
        // The sample type stays empty and samplesAreBytes true, since readNRRD tests samples of
        // each listed width for non-zero.
        h.width = nrrd.sizes[0], h.height = nrrd.sizes[1], h.depth = nrrd.sizes[2];
        return true;
    }
    File f(std::fopen(path, "rb"));
    if (!f) return false;
    switch (format) {
        case ModelFormat::AVSField:
            return peekAVS(f.get(), h);
        case ModelFormat::VTKField:
            return peekVTK(f.get(), h);
        case ModelFormat::BinaryField:
            return peekBinary(f.get(), h);
        default:
            return false;
    }
}

}  // namespace fluxskel
