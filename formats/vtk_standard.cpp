/*
 * Reads a VTK structured-points file in one forward pass: readHeader parses the text lines and
 * leaves the file at the first sample, then readSamples turns what follows into floats. Both share
 * the open file and a Header, while origin and spacing go straight into the grid's geometry.
 * readVTKStandard drives them and puts the checks of size, geometry and file length between the
 * two, so that nothing is allocated for a header that fails them. hasVTKTitleLine is a separate
 * probe that opens the file itself and reads three lines at most.
 */
#include "formats/vtk_standard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "formats/sample_io.h"
#include "process/message_sink.h"

namespace fluxskel {
namespace {

struct VtkType {
    const char* name;
    SampleType type;
};
// Names are compared exactly, case included. "long" and "unsigned_long" are always 64 bits wide
// here, whatever the platform's own long is.
const VtkType kTypes[] = {
    {"unsigned_char", SampleType::UInt8},   {"char", SampleType::Int8},
    {"signed_char", SampleType::Int8},      {"short", SampleType::Int16},
    {"unsigned_short", SampleType::UInt16}, {"int", SampleType::Int32},
    {"unsigned_int", SampleType::UInt32},   {"long", SampleType::Int64},
    {"unsigned_long", SampleType::UInt64},  {"vtktypeint64", SampleType::Int64},
    {"vtktypeuint64", SampleType::UInt64},  {"float", SampleType::Float32},
    {"double", SampleType::Float64},
};

// What readHeader learns besides the geometry. haveDims tells a missing DIMENSIONS line from one
// that lists zeros; typeName only feeds messages, decoding goes by type.
struct Header {
    bool binary = false;
    long long dims[3] = {0, 0, 0};
    bool haveDims = false;
    SampleType type = SampleType::UInt8;
    std::string typeName;
    bool colorScalars = false;
};

// The text may quote words from the file, so it is passed as an argument and never as the format
// string. Returning false lets callers report and leave in one statement.
bool refuse(const std::string& why) {
    reportOut("readVTKStandard: %s.\n", why.c_str());
    return false;
}

/// Three numbers after the keyword.
bool triple(const std::vector<std::string>& w, double v[3]) {
    return w.size() == 4 && parseDouble(w[1], v[0]) && parseDouble(w[2], v[1]) && parseDouble(w[3], v[2]);
}

/// The lines up to and including the attribute line (and its lookup table
/// line); the file is left at the first sample.
bool readHeader(std::FILE* f, Header& h, GridGeometry& g, std::string& error) {
    std::string line;
    // Only the first 14 characters count, so every version number is accepted. The comma
    // expression stores the reason in error and then returns false; the refusals below work the
    // same way.
    if (!readTextLine(f, line) || line.compare(0, 14, "# vtk DataFile") != 0)
        return error = "the file does not begin with \"# vtk DataFile\"", false;
    if (!readTextLine(f, line)) return error = "the file ends after its version line", false;  // title
    if (!readTextLine(f, line)) return error = "the file ends after its title line", false;
    const std::vector<std::string> enc = splitWords(line);
    if (enc.size() != 1 || (enc[0] != "ASCII" && enc[0] != "BINARY"))
        return error = "the encoding line is neither ASCII nor BINARY", false;
    h.binary = enc[0] == "BINARY";
    if (!readTextLine(f, line) || splitWords(line) != std::vector<std::string>{"DATASET", "STRUCTURED_POINTS"})
        return error = "only STRUCTURED_POINTS data sets can be read", false;
    // The keywords may come in any order, and a repeated one overwrites the earlier values.
    // POINT_DATA ends the loop; its number is not used, since the sample count comes from
    // DIMENSIONS.
    for (;;) {
        if (!readTextLine(f, line)) return error = "the header ends before POINT_DATA", false;
        const std::vector<std::string> w = splitWords(line);
        if (w.empty()) continue;
        if (w[0] == "DIMENSIONS") {
            if (w.size() != 4 || !parseInteger(w[1], h.dims[0]) || !parseInteger(w[2], h.dims[1]) ||
                !parseInteger(w[3], h.dims[2]))
                return error = "bad DIMENSIONS line", false;
            h.haveDims = true;
        } else if (w[0] == "ORIGIN") {
            if (!triple(w, g.origin)) return error = "bad ORIGIN line", false;
        } else if (w[0] == "SPACING" || w[0] == "ASPECT_RATIO") {
            if (!triple(w, g.spacing)) return error = "bad " + w[0] + " line", false;
        } else if (w[0] == "POINT_DATA") {
            break;
        } else {
            return error = "unexpected line '" + line.substr(0, 40) + "' before POINT_DATA", false;
        }
    }
    if (!h.haveDims) return error = "the header gives no DIMENSIONS", false;
    for (;;) {
        if (!readTextLine(f, line)) return error = "the file holds no SCALARS or COLOR_SCALARS", false;
        const std::vector<std::string> w = splitWords(line);
        if (w.empty()) continue;
        // Returns at once: no lookup table line is looked for, so the samples start right after
        // this line.
        if (w[0] == "COLOR_SCALARS") {
            if (w.size() != 3 || w[2] != "1") return error = "only one color component per sample can be read", false;
            h.colorScalars = true;
            h.typeName = "unsigned_char";
            h.type = SampleType::UInt8;
            return true;
        }
        if (w[0] != "SCALARS") return error = "the point data begin with '" + w[0] + "', not SCALARS", false;
        if (w.size() < 3 || w.size() > 4 || (w.size() == 4 && w[3] != "1"))
            return error = "only SCALARS of one component can be read", false;
        h.typeName = w[2];
        bool known = false;
        for (const VtkType& t : kTypes)
            if (h.typeName == t.name) h.type = t.type, known = true;
        if (!known) return error = "scalar type '" + h.typeName.substr(0, 40) + "' is not supported", false;
        break;
    }
    // The lookup table line is optional.
    const long at = std::ftell(f);
    // Without a lookup table, this call has already consumed sample data, so the file goes back to
    // the position saved before it. That position matters only in this case, which is why a failed
    // ftell is checked after the read.
    if (readTextLine(f, line) && line.compare(0, 12, "LOOKUP_TABLE") == 0) return true;
    if (at < 0 || std::fseek(f, at, SEEK_SET) != 0) return error = "cannot read the samples", false;
    return true;
}

/// One ASCII number (at most 64 characters).
bool readNumber(std::FILE* f, double& v) {
    char word[72];
    if (std::fscanf(f, " %64s", word) != 1) return false;
    return parseDouble(word, v);
}

bool readSamples(std::FILE* f, const Header& h, std::size_t count, float* out) {
    if (h.binary) {
        const std::size_t n = std::size_t(sampleBytes(h.type));
        std::vector<unsigned char> chunk(n * 65536);
        // Works in chunks of 65536 samples to keep the buffer small: 100000 samples are read as
        // 65536 and then 34464. A short read fails the whole load.
        for (std::size_t done = 0; done < count;) {
            const std::size_t want = std::min<std::size_t>(65536, count - done);
            if (std::fread(chunk.data(), n, want, f) != want) return false;
            decodeSamples(chunk.data(), want, h.type, true, out + done);
            done += want;
        }
        return true;
    }
    // Colours are clamped to 0..1 before scaling, so 0.5 gives 127.5 and is stored as 128, and 1.7
    // gives 255. Binary colours skip this because they are bytes already.
    for (std::size_t i = 0; i < count; ++i) {
        double v;
        if (!readNumber(f, v)) return false;
        // VTK writes byte colours as fractions of 255.
        out[i] = h.colorScalars ? float(std::lround(std::fmin(std::fmax(v, 0.0), 1.0) * 255.0)) : float(v);
    }
    return true;
}

}  // namespace

bool hasVTKTitleLine(const char* path) {
    FilePtr f(std::fopen(path, "rb"));
    if (!f) return false;
    std::string line;
    if (!readTextLine(f.get(), line) || line.compare(0, 14, "# vtk DataFile") != 0) return false;
    // An empty title is accepted; one starting with '#' is left to the other reader.
    if (!readTextLine(f.get(), line) || (!line.empty() && line[0] == '#')) return false;
    if (!readTextLine(f.get(), line)) return false;
    const std::vector<std::string> w = splitWords(line);
    return w.size() == 1 && (w[0] == "ASCII" || w[0] == "BINARY");
}

bool readVTKStandard(const char* path, int border, SampleGrid& grid) {
    // Cleared first, so that a refusal at any later step leaves no samples from an earlier load.
    grid = SampleGrid();
    FilePtr f(std::fopen(path, "rb"));
    if (!f) return refuse(std::string("cannot open file ") + path);
    Header h;
    std::string error;
    if (!readHeader(f.get(), h, grid.geometry, error)) return refuse(error);
    // Must come before the dimensions are multiplied and narrowed to int below, as they are
    // unchecked 64-bit numbers from the file.
    if (!gridSizeFits(h.dims[0], h.dims[1], h.dims[2], border, error)) return refuse(error);
    error = geometryProblem(grid.geometry);
    if (!error.empty()) return refuse(error);
    const std::size_t count = std::size_t(h.dims[0] * h.dims[1] * h.dims[2]);
    // Binary samples must all be there; ASCII ones need two characters each
    // at least (a digit and a separator), bar the last.
    const long long need = h.binary ? (long long)count * sampleBytes(h.type) : 2LL * (long long)count - 1;
    // Counted from the first sample, where readHeader stopped. For 2 x 2 x 2 shorts, need is 16
    // bytes in BINARY and 15 in ASCII. A negative result skips the check, and readSamples then
    // finds a short file itself.
    const long long left = bytesToEnd(f.get());
    if (left >= 0 && left < need)
        return refuse("the header announces " + std::to_string(count) + " samples, the file is too short for them");
    reportOut("readVTKStandard: loading volume of dimensions: %lld %lld %lld (VTK axis order, %s %s).\n",
                h.dims[0], h.dims[1], h.dims[2], h.binary ? "BINARY" : "ASCII", h.typeName.c_str());
    for (int a = 0; a < 3; ++a) grid.size[a] = int(h.dims[a]);
    grid.samples.resize(count);
    if (!readSamples(f.get(), h, count, grid.samples.data())) {
        // Drops the partly filled samples together with the size and geometry already set.
        grid = SampleGrid();
        return refuse("the samples end early or hold something that is not a number");
    }
    grid.vtkByteMapping = sampleBytes(h.type) == 1;
    return true;
}

}  // namespace fluxskel
