/*
 * Reads NRRD volumes into byte masks and writes volumes as NRRD. readNRRDHeader turns the text
 * lines into an NrrdHeader with the offset of the first data byte; readNRRD reopens the file
 * there, checks sizes and data before it allocates the volume, then reduces each sample to 255 or
 * 0, row by row. For output, writeNRRDData puts a header and the slices made by the caller's row
 * filler into an AtomicFile, and writeNRRD opens and publishes that file around it. Geometry is
 * checked as numbers but carried as text, so outputs repeat the input's own values.
 */
#include "formats/nrrd.h"

#include "process/atomic_file.h"
#include "process/message_sink.h"
#include "process/printable.h"
#include "process/slice_writing.h"
#include "formats/compressed_data.h"
#include "volume/grid_geometry.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace fluxskel {
namespace {

// The same bounds as the other readers: voxel coordinates of the
// skeletonizer are signed 16-bit, linear indices signed 32-bit.
constexpr long long kMaxAxis = 32767;
constexpr long long kMaxVoxels = INT_MAX;
// A header is text of modest size; these bound what a broken file can make
// the reader hold before the blank line.
constexpr std::size_t kMaxLine = 1 << 16;
// Tested before each line is read, so a header can run past this by one line at most.
constexpr long kMaxHeader = 1 << 20;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Strips blanks and tabs only. For a string of nothing else the second loop stops at b, and the
// result is empty.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return s.substr(b, e - b);
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        const std::size_t b = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        // The test drops the empty word that trailing blanks would otherwise add: "4 5 " gives two
        // words, not three.
        if (i > b) out.push_back(s.substr(b, i - b));
    }
    return out;
}

/// One header line without its line end ('\r' before '\n' is dropped too).
/// False at the end of the file or for an over-long line (`tooLong` set).
bool readHeaderLine(std::FILE* f, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    int c;
    while ((c = std::getc(f)) != EOF && c != '\n') {
        // A line of exactly kMaxLine bytes passes; one more byte fails, with the rest of the line
        // left unread.
        if (line.size() >= kMaxLine) {
            tooLong = true;
            return false;
        }
        line.push_back(static_cast<char>(c));
    }
    // A last line without a line end is still returned; the next call then reports the end.
    if (c == EOF && line.empty()) return false;
    // Needed for files with "\r\n" line ends: their blank line becomes truly empty, which is what
    // ends the header.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

struct TypeName {
    const char* name;
    int bytes;
    bool isFloat;
    bool isSigned;
};

// Every spelling of the NRRD type names.
const TypeName kTypes[] = {
    {"signed char", 1, false, true}, {"int8", 1, false, true}, {"int8_t", 1, false, true},
    {"uchar", 1, false, false}, {"unsigned char", 1, false, false}, {"uint8", 1, false, false},
    {"uint8_t", 1, false, false}, {"short", 2, false, true}, {"short int", 2, false, true},
    {"signed short", 2, false, true}, {"signed short int", 2, false, true}, {"int16", 2, false, true},
    {"int16_t", 2, false, true}, {"ushort", 2, false, false}, {"unsigned short", 2, false, false},
    {"unsigned short int", 2, false, false}, {"uint16", 2, false, false}, {"uint16_t", 2, false, false},
    {"int", 4, false, true}, {"signed int", 4, false, true}, {"int32", 4, false, true},
    {"int32_t", 4, false, true}, {"uint", 4, false, false}, {"unsigned int", 4, false, false},
    {"uint32", 4, false, false}, {"uint32_t", 4, false, false}, {"longlong", 8, false, true},
    {"long long", 8, false, true}, {"long long int", 8, false, true}, {"signed long long", 8, false, true},
    {"signed long long int", 8, false, true}, {"int64", 8, false, true}, {"int64_t", 8, false, true},
    {"ulonglong", 8, false, false}, {"unsigned long long", 8, false, false},
    {"unsigned long long int", 8, false, false}, {"uint64", 8, false, false}, {"uint64_t", 8, false, false},
    {"float", 4, true, true}, {"double", 8, true, true},
};

/// Splits "(1,0,0) (0,1,0) none" into its vectors and "none" words.
std::vector<std::string> vectors(const std::string& s) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ' ' || s[i] == '\t') {
            ++i;
        } else if (s[i] == '(') {
            const std::size_t e = s.find(')', i);
            // The empty list makes an unclosed parenthesis fail in parseGeometry, which expects
            // three entries for directions and one for the origin.
            if (e == std::string::npos) return {};
            std::string v;
            // Blanks inside the parentheses are dropped, so "(1, 0, 0)" becomes "(1,0,0)", the
            // form isVector expects.
            for (std::size_t k = i; k <= e; ++k)
                if (s[k] != ' ' && s[k] != '\t') v.push_back(s[k]);
            out.push_back(v);
            i = e + 1;
        } else {
            const std::size_t b = i;
            while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
            out.push_back(s.substr(b, i - b));
        }
    }
    return out;
}

bool parseSize(const std::string& w, long long& v) {
    // strtoll sets errno on overflow but does not clear it, so an old value would make a good
    // number fail. Negative numbers parse; callers check the range.
    errno = 0;
    char* end = nullptr;
    v = std::strtoll(w.c_str(), &end, 10);
    return errno == 0 && end != w.c_str() && *end == '\0';
}

bool fail(std::string& error, const std::string& why) {
    error = why;
    return false;
}

// Streams the decompressed bytes of gzip (or zlib) data from a file.
class Inflater {
public:
    // Reads from the stream's current position, which must be the first compressed byte. The
    // stream is not owned and must outlive this object.
    explicit Inflater(std::FILE* f) : f_(f), in_(1 << 16) {
        std::memset(&zs_, 0, sizeof zs_);
        ok_ = inflateInit2(&zs_, 15 + 32) == Z_OK;  // 32: accept gzip and zlib headers
    }
    ~Inflater() {
        // Without a successful inflateInit2 there is no decoder state to release.
        if (ok_) inflateEnd(&zs_);
    }
    // A copy would share the decoder state inside zs_, and both destructors would release it.
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    /// Fills up to n bytes; returns how many arrived. `error` tells a broken
    /// stream from one that simply ended.
    std::size_t read(void* dst, std::size_t n) {
        if (!ok_) {
            error_ = "the gzip decoder could not be set up";
            return 0;
        }
        zs_.next_out = static_cast<Bytef*>(dst);
        std::size_t done = 0;
        while (done < n && !ended_) {
            // avail_out is a 32-bit count, so a larger request is served in pieces of at most 1
            // GiB.
            const std::size_t chunk = std::min<std::size_t>(n - done, 1u << 30);
            zs_.next_out = static_cast<Bytef*>(dst) + done;
            zs_.avail_out = static_cast<uInt>(chunk);
            // Input is refilled only once it is used up: what is left over from one call holds the
            // start of the next row.
            if (zs_.avail_in == 0) {
                const std::size_t got = std::fread(in_.data(), 1, in_.size(), f_);
                if (got == 0) {
                    // Running out of input sets no error text; the caller sees a short count and
                    // can tell this from corrupt data.
                    ended_ = true;
                    break;
                }
                zs_.next_in = in_.data();
                zs_.avail_in = static_cast<uInt>(got);
            }
            const int rc = inflate(&zs_, Z_NO_FLUSH);
            // inflate lowers avail_out by what it wrote: with a chunk of 100 and 40 left over, 60
            // bytes are added.
            done += chunk - zs_.avail_out;
            if (rc == Z_STREAM_END) {
                // Another gzip member may follow (concatenated files).
                if (zs_.avail_in == 0) {
                    // Reads one byte to tell the end of the file from a further member, and puts
                    // it back so that the next fread begins with it.
                    const int c = std::getc(f_);
                    if (c == EOF) {
                        ended_ = true;
                        break;
                    }
                    std::ungetc(c, f_);
                }
                // The reset leaves next_in and avail_in alone, so a member that starts in the
                // middle of the buffer is decoded from there.
                inflateReset(&zs_);
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                // Z_BUF_ERROR is excluded above because it only means that no progress was
                // possible with the current buffers; the loop goes on with more input.
                error_ = "the gzip data are corrupt";
                ended_ = true;
            }
        }
        return done;
    }
    const std::string& error() const { return error_; }

private:
    std::FILE* f_;
    std::vector<Bytef> in_;
    z_stream zs_;
    bool ok_ = false;
    bool ended_ = false;
    std::string error_;
};


// The geometry fields as the header gives them; checked once the whole
// header is read, since the space may come after the vectors.
struct GeometryText {
    std::string space, dimension, directions, origin, spacings;
};

// The NRRD space names (any case) and the dimension each implies.
int spaceDimensionOf(const std::string& name) {
    static const struct {
        const char* name;
        int dimension;
    } kSpaces[] = {
        {"right-anterior-superior", 3}, {"ras", 3}, {"left-anterior-superior", 3}, {"las", 3},
        {"left-posterior-superior", 3}, {"lps", 3}, {"right-anterior-superior-time", 4}, {"rast", 4},
        {"left-anterior-superior-time", 4}, {"last", 4}, {"left-posterior-superior-time", 4}, {"lpst", 4},
        {"scanner-xyz", 3}, {"scanner-xyz-time", 4}, {"3d-right-handed", 3}, {"3d-left-handed", 3},
        {"3d-right-handed-time", 4}, {"3d-left-handed-time", 4},
    };
    std::string lower = name;
    // tolower is undefined for negative values other than EOF, hence the cast through unsigned
    // char.
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& s : kSpaces)
        if (lower == s.name) return s.dimension;
    return 0;
}

bool parseNumber(const std::string& w, bool finiteOnly) {
    char* end = nullptr;
    const double v = std::strtod(w.c_str(), &end);
    // The empty test is needed because strtod on "" leaves end at the terminator, which would pass
    // as a fully read number. With finiteOnly false, "nan" and "inf" pass too.
    return !w.empty() && *end == '\0' && (!finiteOnly || std::isfinite(v));
}

// "(a,b,c)" with n finite numbers (the blanks are already gone); `length`
// is then the vector's length.
bool isVector(const std::string& v, int n, double* length = nullptr) {
    if (v.size() < 2 || v.front() != '(' || v.back() != ')') return false;
    const std::string inner = v.substr(1, v.size() - 2);
    int count = 0;
    double length2 = 0;  // the length so far, without overflowing its square
    std::size_t b = 0;
    while (true) {
        // A missing number, as in "(1,,2)" or "(1,2,)", gives an empty piece here and parseNumber
        // refuses it.
        const std::size_t e = inner.find(',', b);
        const std::string number = inner.substr(b, e == std::string::npos ? std::string::npos : e - b);
        if (!parseNumber(number, true)) return false;
        const double x = std::strtod(number.c_str(), nullptr);
        // For (1,2,2) the running length goes 1, about 2.236, then 3.
        length2 = std::hypot(length2, x);
        ++count;
        if (e == std::string::npos) break;
        b = e + 1;
    }
    if (length) *length = length2;
    return count == n;
}

// Checks the geometry fields and fills `g`. A field that does not parse is
// refused: copied into the outputs it would make them unreadable.
bool parseGeometry(const GeometryText& t, NrrdGeometry& g, std::string& error) {
    GridGeometry grid;  // the voxel sizes, for their check
    int dim = 0;
    if (!t.space.empty()) {
        // The name fixes the number of components each vector below must have, so space and
        // dimension are settled before directions and origin.
        dim = spaceDimensionOf(t.space);
        if (dim == 0) return fail(error, "unknown space '" + t.space + "'");
        g.space = t.space;
    }
    if (!t.dimension.empty()) {
        long long d = 0;
        // When the header gives both a space and a space dimension, the two must agree: "lps" with
        // dimension 4 is refused.
        if (!parseSize(t.dimension, d) || d < 1 || d > 15 || (dim != 0 && d != dim))
            return fail(error, "bad space dimension '" + t.dimension + "'");
        dim = int(d);
        // Kept only without a space name, since the writer puts out one or the other.
        if (g.space.empty()) g.spaceDimension = dim;
    }
    if (!t.directions.empty()) {
        const std::vector<std::string> v = vectors(t.directions);
        // Each of the three axes needs a vector of dim components, so a "none" entry is refused,
        // and a 4-dimensional space needs four numbers per vector.
        bool ok = dim > 0 && v.size() == 3;
        for (std::size_t i = 0; ok && i < 3; ++i) ok = isVector(v[i], dim, &grid.spacing[i]);
        if (!ok) return fail(error, "bad space directions '" + t.directions + "'" +
                                        (dim > 0 ? "" : " (no space or space dimension is given)"));
        for (int i = 0; i < 3; ++i) g.directions[i] = v[i];
        // Vectors that parse but cannot be a grid (of length 0, say) would be
        // copied into the outputs and the run.
        const std::string why = geometryProblem(grid);
        if (!why.empty()) return fail(error, "bad space directions '" + t.directions + "': " + why);
    }
    if (!t.origin.empty()) {
        const std::vector<std::string> v = vectors(t.origin);
        if (dim == 0 || v.size() != 1 || !isVector(v[0], dim))
            return fail(error, "bad space origin '" + t.origin + "'" +
                                   (dim > 0 ? "" : " (no space or space dimension is given)"));
        g.origin = v[0];
    }
    if (!t.spacings.empty()) {
        const std::vector<std::string> v = words(t.spacings);
        bool ok = v.size() == 3;
        // Values that are not finite parse here and are left to geometryProblem, which sees them
        // as numbers below.
        for (std::size_t i = 0; ok && i < 3; ++i) ok = parseNumber(v[i], false);
        if (!ok) return fail(error, "bad spacings '" + t.spacings + "'");
        for (int i = 0; i < 3; ++i) {
            g.spacings[i] = v[i];
            grid.spacing[i] = std::strtod(v[i].c_str(), nullptr);
        }
        const std::string why = geometryProblem(grid);
        if (!why.empty()) return fail(error, "bad spacings '" + t.spacings + "': " + why);
    }
    return true;
}

/// The object test of one sample: any bit set, except the sign bit of a
/// floating-point sample (-0.0 is zero too).
inline bool nonZero(const unsigned char* s, int bytes, int signByte) {
    unsigned char any = 0;
    // With signByte 3, a little-endian float -0.0 (bytes 00 00 00 80) ends as 0x80 & 0x7f = 0 and
    // counts as zero. For integers signByte is -1, which matches no byte, so each bit counts.
    for (int b = 0; b < bytes; ++b) any |= (b == signByte) ? (s[b] & 0x7f) : s[b];
    return any != 0;
}

bool hostIsLittleEndian() {
    const std::uint16_t one = 1;
    unsigned char b;
    std::memcpy(&b, &one, 1);
    return b == 1;
}

// Must stay in step with typeBytes: the header announces this name while the rows are sized by
// that count.
const char* typeName(NrrdType t) {
    switch (t) {
        case NrrdType::UInt8:
            return "uint8";
        case NrrdType::Int16:
            return "int16";
        case NrrdType::UInt16:
            return "uint16";
        case NrrdType::UInt32:
            return "uint32";
        case NrrdType::Float32:
            return "float";
    }
    return "uint8";
}


}  // namespace

// Fields may come in any order, so the loop mostly collects text and the checks that combine
// fields follow it. On false, `h` may be partly filled and must not be used.
bool readNRRDHeader(const char* path, NrrdHeader& h, std::string& error) {
    h = NrrdHeader();
    File f(std::fopen(path, "rb"));
    if (!f) return fail(error, std::string("cannot open file ") + path);

    std::string line;
    bool tooLong = false;
    if (!readHeaderLine(f.get(), line, tooLong) || line.size() != 8 || line.compare(0, 7, "NRRD000") != 0 ||
        line[7] < '1' || line[7] > '5')
        return fail(error, std::string(path) + " is not an NRRD file (no NRRD0001 to NRRD0005 magic line)");

    int dimension = 0;
    std::string sizesText, typeText, encodingText, endianText;
    GeometryText geometry;
    bool haveBlank = false;
    while (true) {
        if (std::ftell(f.get()) > kMaxHeader) return fail(error, "the header is longer than 1 MiB");
        if (!readHeaderLine(f.get(), line, tooLong)) {
            if (tooLong) return fail(error, "a header line is longer than 64 KiB");
            break;
        }
        if (line.empty()) {
            haveBlank = true;
            break;
        }
        if (line[0] == '#') continue;
        // npos is the largest value, so the comparison also holds for a line that has ":=" but no
        // ": " at all.
        if (line.find(":=") != std::string::npos && line.find(":=") < line.find(": ")) continue;  // key/value
        const std::size_t colon = line.find(": ");
        if (colon == std::string::npos) return fail(error, "malformed header line '" + line + "'");
        const std::string key = line.substr(0, colon);
        const std::string value = trim(line.substr(colon + 2));
        if (key == "type") {
            typeText = value;
        } else if (key == "dimension") {
            long long d = 0;
            if (!parseSize(value, d) || d < 1 || d > 16) return fail(error, "bad dimension '" + value + "'");
            dimension = int(d);
        } else if (key == "sizes") {
            sizesText = value;
        } else if (key == "encoding") {
            encodingText = value;
        } else if (key == "endian") {
            endianText = value;
        } else if (key == "data file" || key == "datafile") {
            return fail(error, "detached data files are not supported (the data must follow the header)");
        } else if (key == "line skip" || key == "lineskip" || key == "byte skip" || key == "byteskip") {
            long long skip = 0;
            // A skip of 0 changes nothing and is accepted; any other value, -1 included, would
            // move the data away from the byte after the blank line.
            if (!parseSize(value, skip) || skip != 0) return fail(error, "'" + key + "' other than 0 is not supported");
        } else if (key == "space") {
            geometry.space = value;
        } else if (key == "space dimension") {
            geometry.dimension = value;
        } else if (key == "space directions") {
            geometry.directions = value;
        } else if (key == "space origin") {
            geometry.origin = value;
        } else if (key == "spacings") {
            geometry.spacings = value;
        }
        // Other fields (kinds, content, centers, ...) do not change how the
        // samples are read.
    }
    if (!haveBlank) return fail(error, "the header does not end with a blank line before the data");
    // The stream now stands just behind the blank line, at the first data byte; readNRRD seeks to
    // this offset.
    h.dataOffset = std::ftell(f.get());
    if (!parseGeometry(geometry, h.geometry, error)) return false;

    if (typeText.empty()) return fail(error, "the header gives no type");
    // The spelling must match exactly, upper and lower case and inner blanks included.
    for (const TypeName& t : kTypes)
        if (typeText == t.name) {
            h.sampleBytes = t.bytes;
            h.isFloat = t.isFloat;
            h.isSigned = t.isSigned;
        }
    if (h.sampleBytes == 0) return fail(error, "sample type '" + typeText + "' is not supported");
    if (dimension == 0) return fail(error, "the header gives no dimension");
    if (dimension != 3) return fail(error, "only 3-dimensional volumes are supported, not " + std::to_string(dimension));
    const std::vector<std::string> sz = words(sizesText);
    if (sz.size() != 3) return fail(error, "sizes must list 3 values, one per axis");
    for (int i = 0; i < 3; ++i) {
        long long v = 0;
        if (!parseSize(sz[i], v) || v < 1) return fail(error, "bad size '" + sz[i] + "'");
        // Checked before the value is narrowed to int below.
        if (v > kMaxAxis) return fail(error, "size " + sz[i] + " exceeds 32767 voxels per axis");
        h.sizes[i] = int(v);
    }
    if (encodingText == "gzip" || encodingText == "gz") {
        h.gzip = true;
    } else if (encodingText != "raw") {
        if (encodingText.empty()) return fail(error, "the header gives no encoding");
        return fail(error, "encoding '" + encodingText + "' is not supported (only raw and gzip)");
    }
    if (endianText == "big") {
        h.bigEndian = true;
    } else if (endianText != "little") {
        if (!endianText.empty()) return fail(error, "bad endian '" + endianText + "'");
        // One-byte samples have no byte order, so they may leave the field out.
        if (h.sampleBytes > 1) return fail(error, "the header gives no endian for multi-byte samples");
    }
    return true;
}

bool readNRRD(const char* path, int border, Volume<unsigned char>& vol) {
    // Swapping with a temporary empties the volume and releases its old slices, so a refused file
    // cannot leave an earlier model behind.
    Volume<unsigned char>().slices.swap(vol.slices);
    NrrdHeader h;
    std::string error;
    auto refuse = [&](const std::string& why) {
        // The reason can quote header text or the path as found, hence printable.
        reportOut("readNRRD: %s.\n", printable(why).c_str());
        Volume<unsigned char>().slices.swap(vol.slices);
        return false;
    };
    if (!readNRRDHeader(path, h, error)) return refuse(error);
    const long long dx = h.sizes[0], dy = h.sizes[1], dz = h.sizes[2];
    // A negative border counts as none.
    const int p = border > 0 ? border : 0;
    // The axis tests come first and bound the product to 32767 cubed, about 3.5e13, which fits 64
    // bits. A cube of 1290 voxels (2146689000) passes; one of 1291 (2151685171) is refused.
    if (dx + 2 * p > kMaxAxis || dy + 2 * p > kMaxAxis || dz + 2 * p > kMaxAxis ||
        (dx + 2 * p) * (dy + 2 * p) * (dz + 2 * p) > kMaxVoxels) {
        char why[160];
        std::snprintf(why, sizeof why,
                      "%lld x %lld x %lld voxels with the border exceed 32767 per axis or 2^31-1 in all",
                      dx + 2 * p, dy + 2 * p, dz + 2 * p);
        return refuse(why);
    }
    const std::size_t sliceBytes = std::size_t(dx) * std::size_t(dy) * std::size_t(h.sampleBytes);
    const unsigned long long needed = (unsigned long long)sliceBytes * (unsigned long long)dz;

    File f(std::fopen(path, "rb"));
    if (!f || std::fseek(f.get(), h.dataOffset, SEEK_SET) != 0)
        return refuse(std::string("cannot read the data of ") + path);
    struct stat st;
    const bool regular = fstat(fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode);
    char why[200];
    if (!h.gzip) {
        // Only a regular file has a known length; for others a shortage shows up while the rows
        // are read. Extra bytes after the samples are accepted.
        const long long left = regular ? (long long)st.st_size - h.dataOffset : -1;
        if (regular && (unsigned long long)left < needed) {
            std::snprintf(why, sizeof why, "the header announces %llu data bytes, the file holds %lld", needed, left);
            return refuse(why);
        }
    } else {
        // Decompress once without keeping anything, so that nothing is
        // allocated for data that are not there or not whole.
        if (!regular) return refuse("gzip data can only be read from a regular file");
        const std::string problem = compressedDataProblem(scanCompressedData(f.get()), needed, "gzip");
        if (!problem.empty()) return refuse(problem);
        // The scan has moved the stream, so it goes back to the first compressed byte, where the
        // Inflater must start.
        if (std::fseek(f.get(), h.dataOffset, SEEK_SET) != 0) return refuse(std::string("cannot read the data of ") + path);
    }

    reportOut("readNRRD: loading volume of dimensions: %lld %lld %lld.\n", dx, dy, dz);
    // Filled apart from `vol` and swapped in at the end, so that a read that fails half-way leaves
    // `vol` empty.
    Volume<unsigned char> out(int(dx + 2 * p), int(dy + 2 * p), int(dz + 2 * p));
    std::unique_ptr<Inflater> inflater;
    if (h.gzip) inflater.reset(new Inflater(f.get()));
    // Row by row: the scratch memory stays small whatever the sample size.
    const int n = h.sampleBytes;
    const std::size_t rowBytes = std::size_t(dx) * std::size_t(n);
    std::vector<unsigned char> scratch(rowBytes);
    // The sign bit is in the first byte of a big-endian sample and in the last of a little-endian
    // one: index 3 for a float, 7 for a double.
    const int signByte = h.isFloat ? (h.bigEndian ? 0 : n - 1) : -1;
    for (long long k = 0; k < dz; ++k) {
        Image<unsigned char>& slice = out[int(p + k)];
        for (long long j = 0; j < dy; ++j) {
            // Both sources only move forward, so slices and rows must be taken in file order, x
            // fastest, then y, then z.
            const std::size_t got =
                inflater ? inflater->read(scratch.data(), rowBytes) : std::fread(scratch.data(), 1, rowBytes, f.get());
            if (got != rowBytes) {
                // A corrupt stream has its own message; without one, the data simply ended.
                if (inflater && !inflater->error().empty()) return refuse(inflater->error());
                std::snprintf(why, sizeof why, "the data end inside slice %lld of %lld", k, dz);
                return refuse(why);
            }
            const unsigned char* src = scratch.data();
            // Shifts the samples past the border: with p = 1 the first sample lands in slice 1,
            // row 1, column 1. Border voxels are not written here.
            unsigned char* dst = slice[int(p + j)] + p;
            if (n == 1) {
                // One-byte samples need neither a byte order nor a sign mask, so this loop skips
                // the per-byte test.
                for (long long i = 0; i < dx; ++i) dst[i] = src[i] ? 255 : 0;
            } else {
                for (long long i = 0; i < dx; ++i) dst[i] = nonZero(src + i * n, n, signByte) ? 255 : 0;
            }
        }
    }
    vol.slices.swap(out.slices);
    return true;
}

void reportNRRDFailure(const std::string& path, const std::string& why) {
    std::fprintf(stderr, "writeNRRD: cannot write file %s: %s.\n", printable(path).c_str(), why.c_str());
}

int typeBytes(NrrdType t) {
    switch (t) {
        case NrrdType::UInt8:
            return 1;
        case NrrdType::Int16:
        case NrrdType::UInt16:
            return 2;
        case NrrdType::UInt32:
            return 4;
        case NrrdType::Float32:
            return 4;
    }
    return 1;
}

bool writeNRRD(const std::string& path, const NrrdLayout& L, const NrrdRowFiller& fill) {
    // Whole or not at all: the samples go to a temporary file that takes the
    // final name only once it is complete.
    AtomicFile file;
    std::string error;
    // The steps stop at the first failure, and `error` then holds that step's reason.
    if (file.open(path, error) && writeNRRDData(file, L, fill, error) && file.publish(error)) return true;
    reportNRRDFailure(path, error);
    return false;
}

// The file must already be open. On success it is finished but not published, which is left to the
// caller; when a write fails it is discarded here.
bool writeNRRDData(AtomicFile& file, const NrrdLayout& L, const NrrdRowFiller& fill, std::string& error) {
    std::FILE* f = file.stream();
    const bool vector = L.components > 1;
    const NrrdGeometry& g = L.geometry;
    std::string hdr = "NRRD0004\n";
    if (!L.content.empty()) hdr += "content: " + L.content + "\n";
    hdr += std::string("type: ") + typeName(L.type) + "\n";
    hdr += std::string("dimension: ") + (vector ? "4" : "3") + "\n";
    // Three forms of the grid's place in space:
    //  - the model's space, space directions and origin when it gave them;
    //  - per-axis spacings (the model's, or 1 for a vector volume on the unit
    //    grid: VTK's NRRD reader, hence ParaView, misreads a 4-D volume with
    //    a space dimension);
    //  - otherwise the unit grid at the origin as space directions.
    const bool spaced = g.hasSpace() && !g.directions[0].empty();
    // Directions win when the model gave both, so the header carries one of the two forms and not
    // both.
    const bool spacings = !spaced && (!g.spacings[0].empty() || vector);
    if (spaced) {
        if (!g.space.empty())
            hdr += "space: " + g.space + "\n";
        else
            hdr += "space dimension: " + std::to_string(g.spaceDimension) + "\n";
    } else if (!spacings) {
        hdr += "space dimension: 3\n";
    }
    hdr += "sizes:";
    // Components vary fastest, so their axis comes first: 3 components on a 10 x 20 x 30 grid give
    // "sizes: 3 10 20 30".
    if (vector) hdr += " " + std::to_string(L.components);
    for (int i = 0; i < 3; ++i) hdr += " " + std::to_string(L.sizes[i]);
    hdr += "\n";
    static const char* const kUnitAxes[3] = {"(1,0,0)", "(0,1,0)", "(0,0,1)"};
    if (spacings) {
        hdr += "spacings:";
        // The component axis has no spacing, but the field needs one entry per axis; "none" below
        // does the same for directions.
        if (vector) hdr += " nan";
        for (int i = 0; i < 3; ++i) hdr += " " + (g.spacings[i].empty() ? std::string("1") : g.spacings[i]);
        hdr += "\n";
    } else {
        hdr += "space directions:";
        if (vector) hdr += " none";
        for (int i = 0; i < 3; ++i) hdr += " " + (spaced ? g.directions[i] : std::string(kUnitAxes[i]));
        hdr += "\n";
    }
    hdr += std::string("kinds: ") + (vector ? (L.components == 3 ? "3-vector " : "vector ") : "") +
           "domain domain domain\n";
    hdr += "endian: little\n";
    hdr += "encoding: raw\n";
    // An origin needs a space or space dimension, which the spacings form does not write;
    // parseGeometry would refuse such a header.
    if (!spacings) hdr += "space origin: " + (spaced && !g.origin.empty() ? g.origin : std::string("(0,0,0)")) + "\n";
    // The blank line ends the header, and the samples start at the very next byte.
    hdr += "\n";

    bool ok = std::fwrite(hdr.data(), 1, hdr.size(), f) == hdr.size();
    const int bytes = typeBytes(L.type);
    // A row of 10 voxels with 3 float components takes 10 * 3 * 4 = 120 bytes.
    const std::size_t rowBytes = std::size_t(L.sizes[0]) * std::size_t(L.components) * std::size_t(bytes);
    // A whole slice per write: row by row, the stream's small buffer made
    // the writes several times slower than the disk.
    const bool swap = !hostIsLittleEndian() && bytes > 1;
    // Handed to writeSlices along with a thread count, so `fill` should depend only on y and z and
    // write nothing but its own row.
    auto format = [&](int z, unsigned char* slice) {
        for (int y = 0; y < L.sizes[1]; ++y) {
            unsigned char* row = slice + rowBytes * std::size_t(y);
            fill(y, z, row);
            // The header says little-endian, so on a big-endian host each sample is reversed in
            // place: for 4 bytes, 0 trades with 3 and 1 with 2.
            if (swap)
                for (std::size_t s = 0; s < rowBytes; s += bytes)
                    for (int b = 0; b < bytes / 2; ++b) std::swap(row[s + b], row[s + bytes - 1 - b]);
        }
    };
    ok = ok && writeSlices(file, L.sizes[2], rowBytes * std::size_t(L.sizes[1]), L.threads, format);
    if (!ok) {
        // The message is built before discard, whose own calls could change errno.
        error = std::string("writing failed: ") + std::strerror(errno);
        file.discard();
        return false;
    }
    return file.finish(error);
}

bool writeNRRD(const std::string& path, const Volume<float>& vol, int crop, const std::string& content,
               const NrrdGeometry& geometry) {
    NrrdLayout L;
    L.type = NrrdType::Float32;
    L.content = content;
    L.geometry = geometry;
    // The crop comes off both sides: a width of 12 with crop 1 leaves 10. It must leave at least
    // one voxel per axis.
    L.sizes[0] = vol.getWidth() - 2 * crop;
    L.sizes[1] = vol.getHeight() - 2 * crop;
    L.sizes[2] = vol.getDepth() - 2 * crop;
    return writeNRRD(path, L, [&](int y, int z, void* row) {
        // Copies straight from the cropped row's first voxel, in host byte order; writeNRRDData
        // swaps the bytes afterwards where needed.
        std::memcpy(row, vol[z + crop][y + crop] + crop, sizeof(float) * std::size_t(L.sizes[0]));
    });
}

}  // namespace fluxskel
