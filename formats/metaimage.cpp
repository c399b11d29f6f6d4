/*
 * Reads a three-dimensional, one-channel MetaImage, with its samples in the same file or in one
 * other file, into a SampleGrid. The text header is parsed up to ElementDataFile, the sizes and
 * the geometry are checked, and the data file is opened at its first sample. Compressed data are
 * then scanned whole and rewound before the grid is allocated. Samples pass in chunks through
 * ByteSource and decodeSamples. Helpers hand their reason back in a string, and readMetaImage
 * reports it and returns false.
 */
#include "formats/metaimage.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "formats/compressed_data.h"
#include "formats/sample_io.h"
#include "process/message_sink.h"

namespace fluxskel {
namespace {

bool refuse(const std::string& why) {
    reportOut("readMetaImage: %s.\n", why.c_str());
    return false;
}

struct MetaType {
    const char* name;
    SampleType type;
};
// MET_LONG and MET_ULONG are read as 32-bit samples, the same as MET_INT and MET_UINT; 64-bit
// samples go by the LONG_LONG names.
const MetaType kTypes[] = {
    {"MET_CHAR", SampleType::Int8},         {"MET_UCHAR", SampleType::UInt8},
    {"MET_SHORT", SampleType::Int16},       {"MET_USHORT", SampleType::UInt16},
    {"MET_INT", SampleType::Int32},         {"MET_UINT", SampleType::UInt32},
    {"MET_LONG", SampleType::Int32},        {"MET_ULONG", SampleType::UInt32},
    {"MET_LONG_LONG", SampleType::Int64},   {"MET_ULONG_LONG", SampleType::UInt64},
    {"MET_FLOAT", SampleType::Float32},     {"MET_DOUBLE", SampleType::Float64},
};

// What the header says about the samples; spacing, origin and directions go straight to the grid's
// geometry. The defaults stand for keys that are absent, but DimSize and ElementType have none
// that would do, so two flags record that they were seen.
struct Header {
    long long dims[3] = {0, 0, 0};
    bool haveDims = false, haveType = false;
    SampleType type = SampleType::UInt8;
    bool bigEndian = false, compressed = false;
    long long headerSize = 0;
    std::string dataFile;
};

// Any other spelling counts as false.
bool isTrue(const std::string& v) { return v == "True" || v == "true" || v == "TRUE" || v == "1"; }

// The word count must be exactly n. On a bad word, the numbers before it have already been written
// to `out`.
bool numbers(const std::vector<std::string>& w, std::size_t n, double* out) {
    if (w.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (!parseDouble(w[i], out[i])) return false;
    return true;
}

/// One "Key = Value" line into the header and the geometry.
bool headerField(const std::string& key, const std::string& value, Header& h, GridGeometry& g, std::string& error) {
    const std::vector<std::string> w = splitWords(value);
    if (key == "NDims") {
        // The comma expression sets the message and then yields false. Text quoted from the file
        // is shortened, so a long value cannot flood the message.
        if (value != "3") return error = "only 3-dimensional images are supported (NDims = " + value.substr(0, 20) + ")", false;
    } else if (key == "ObjectType") {
        if (value != "Image") return error = "the object is not an Image", false;
    } else if (key == "DimSize") {
        if (w.size() != 3 || !parseInteger(w[0], h.dims[0]) || !parseInteger(w[1], h.dims[1]) ||
            !parseInteger(w[2], h.dims[2]))
            return error = "bad DimSize", false;
        h.haveDims = true;
    } else if (key == "ElementType") {
        for (const MetaType& t : kTypes)
            if (value == t.name) h.type = t.type, h.haveType = true;
        if (!h.haveType) return error = "element type '" + value.substr(0, 40) + "' is not supported", false;
    } else if (key == "ElementNumberOfChannels") {
        if (value != "1") return error = "only one channel per voxel can be read", false;
    } else if (key == "ElementSpacing" || key == "ElementSize") {
        // Both keys write the same field, so the later line wins if a header has both.
        if (!numbers(w, 3, g.spacing)) return error = "bad " + key, false;
    } else if (key == "Offset" || key == "Position" || key == "Origin") {
        if (!numbers(w, 3, g.origin)) return error = "bad " + key, false;
    } else if (key == "TransformMatrix" || key == "Rotation" || key == "Orientation") {
        // The nine numbers are stored in file order, starting at directions[0][0].
        if (!numbers(w, 9, &g.directions[0][0])) return error = "bad " + key, false;
    } else if (key == "BinaryDataByteOrderMSB" || key == "ElementByteOrderMSB") {
        h.bigEndian = isTrue(value);
    } else if (key == "CompressedData") {
        h.compressed = isTrue(value);
    } else if (key == "HeaderSize") {
        // -1 is the one negative value allowed: openData then finds the samples by counting back
        // from the end of the file.
        if (!parseInteger(value, h.headerSize) || h.headerSize < -1) return error = "bad HeaderSize", false;
    } else if (key == "BinaryData") {
        if (!isTrue(value)) return error = "text samples (BinaryData = False) are not supported", false;
    }
    return true;  // other keys (AnatomicalOrientation, CenterOfRotation, ...) do not change the samples
}

bool readHeader(std::FILE* f, Header& h, GridGeometry& g, std::string& error) {
    std::string line;
    // The limit ends the parsing of a file that is no MetaImage header; blank lines count towards
    // it.
    for (int n = 0; n < 256; ++n) {
        if (!readTextLine(f, line)) return error = "the header ends before ElementDataFile", false;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            if (splitWords(line).empty()) continue;
            return error = "header line without '=': '" + line.substr(0, 40) + "'", false;
        }
        const std::vector<std::string> kw = splitWords(line.substr(0, eq));
        std::string value = line.substr(eq + 1);
        const std::vector<std::string> vw = splitWords(value);
        // Joins the words again with single spaces, so "  3   4 5 " becomes "3 4 5" and the exact
        // comparisons in headerField are not upset by stray blanks.
        value.clear();
        for (const std::string& v : vw) value += (value.empty() ? "" : " ") + v;
        if (kw.size() != 1) return error = "bad header line '" + line.substr(0, 40) + "'", false;
        // Ends the header: later lines are not parsed, and the file is left just after this one,
        // where LOCAL samples begin.
        if (kw[0] == "ElementDataFile") {
            h.dataFile = value;
            if (!h.haveDims || !h.haveType) return error = "the header gives no DimSize or no ElementType", false;
            return true;
        }
        if (!headerField(kw[0], value, h, g, error)) return false;
    }
    return error = "the header has more than 256 lines", false;
}

/// The data file, positioned at the first sample byte.
FilePtr openData(const char* path, std::FILE* header, const Header& h, std::size_t rawBytes, std::string& error) {
    FilePtr data;
    if (h.dataFile == "LOCAL") {
        data.reset(std::fopen(path, "rb"));
        // A second handle on the same file takes over the position at which header parsing
        // stopped, so `header` must not be moved before this.
        if (data && std::fseek(data.get(), std::ftell(header), SEEK_SET) != 0) data.reset();
    } else {
        if (h.dataFile.find(' ') != std::string::npos || h.dataFile == "LIST")
            return error = "lists of data files are not supported", nullptr;
        // A relative name is looked up beside the header: "scans/a.mhd" with "a.raw" gives
        // "scans/a.raw". A path without a slash leaves the directory empty.
        std::string dir(path);
        const std::size_t slash = dir.rfind('/');
        dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
        const std::string file = h.dataFile[0] == '/' ? h.dataFile : dir + h.dataFile;
        data.reset(std::fopen(file.c_str(), "rb"));
        if (!data) return error = "cannot open the data file " + file, nullptr;
    }
    if (!data) return error = "cannot read the samples", nullptr;
    // Compressed data have no known length to count back from, so with them -1 skips nothing. A
    // positive size is skipped from the current position, which for LOCAL is the end of the
    // header.
    if (h.headerSize == -1 && !h.compressed) {
        if (std::fseek(data.get(), -(long)rawBytes, SEEK_END) != 0) return error = "the data file is shorter than the samples", nullptr;
    } else if (h.headerSize > 0 && std::fseek(data.get(), long(h.headerSize), SEEK_CUR) != 0) {
        return error = "cannot skip HeaderSize bytes", nullptr;
    }
    // Deflate expands at most 1032:1, so compressed data must be at least
    // 1/1032 of the samples.
    const long long left = bytesToEnd(data.get());
    if (left < 0) return error = "the data file is not a regular file", nullptr;
    // Rounded up: 2000 sample bytes need at least (2000 + 1031) / 1032 = 2 compressed ones.
    const unsigned long long least = h.compressed ? (rawBytes + 1031) / 1032 : rawBytes;
    if ((unsigned long long)left < least)
        return error = "the data file holds " + std::to_string(left) + " bytes, too few for " +
                       std::to_string(rawBytes) + " sample bytes", nullptr;
    return data;
}

/// Reads `n` sample bytes, raw or through zlib (with a zlib or gzip wrapper).
class ByteSource {
public:
    ByteSource(std::FILE* f, bool compressed) : f_(f), compressed_(compressed) {
        if (compressed_) {
            // Zeroed fields select zlib's default allocators and leave avail_in at 0, which makes
            // the first read() fetch input.
            std::memset(&z_, 0, sizeof z_);
            ok_ = inflateInit2(&z_, 15 + 32) == Z_OK;
        }
    }
    ~ByteSource() {
        if (compressed_ && ok_) inflateEnd(&z_);
    }
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // Fills `out` completely or returns false. Compressed input not yet used stays in in_ for the
    // next call, so calls must follow the order of the samples. `n` must fit an unsigned.
    bool read(unsigned char* out, std::size_t n) {
        if (!compressed_) return std::fread(out, 1, n, f_) == n;
        if (!ok_) return false;
        z_.next_out = out;
        z_.avail_out = unsigned(n);
        while (z_.avail_out > 0) {
            if (z_.avail_in == 0) {
                z_.avail_in = unsigned(std::fread(in_, 1, sizeof in_, f_));
                z_.next_in = in_;
                if (z_.avail_in == 0) return false;
            }
            const int r = inflate(&z_, Z_NO_FLUSH);
            // The stream may end exactly with the last byte asked for; ending earlier is a
            // failure.
            if (r == Z_STREAM_END) return z_.avail_out == 0;
            if (r != Z_OK) return false;
        }
        return true;
    }

private:
    std::FILE* f_;
    bool compressed_;
    bool ok_ = true;
    z_stream z_;
    unsigned char in_[1 << 16];
};

}  // namespace

// `border` only takes part in the size check; the samples are stored without it.
bool readMetaImage(const char* path, int border, SampleGrid& grid) {
    grid = SampleGrid();
    FilePtr f(std::fopen(path, "rb"));
    if (!f) return refuse(std::string("cannot open file ") + path);
    Header h;
    std::string error;
    if (!readHeader(f.get(), h, grid.geometry, error)) return refuse(error);
    if (!gridSizeFits(h.dims[0], h.dims[1], h.dims[2], border, error)) return refuse(error);
    error = geometryProblem(grid.geometry);
    if (!error.empty()) return refuse(error);
    // The sizes are multiplied only after gridSizeFits has accepted them.
    const std::size_t count = std::size_t(h.dims[0] * h.dims[1] * h.dims[2]);
    const std::size_t bytes = std::size_t(sampleBytes(h.type));
    FilePtr data = openData(path, f.get(), h, count * bytes, error);
    if (!data) return refuse(error);
    if (h.compressed) {
        // Whole and checked before anything is allocated: the samples end
        // before the checksum that would tell damaged data.
        const long start = std::ftell(data.get());
        error = compressedDataProblem(scanCompressedData(data.get()), count * bytes, "compressed");
        if (!error.empty()) return refuse(error);
        // The scan leaves the file at no particular position, so reading must go back to the
        // recorded start.
        if (start < 0 || std::fseek(data.get(), start, SEEK_SET) != 0) return refuse("cannot read the samples");
    }
    reportOut("readMetaImage: loading volume of dimensions: %lld %lld %lld.\n", h.dims[0], h.dims[1], h.dims[2]);

    std::unique_ptr<ByteSource> source(new ByteSource(data.get(), h.compressed));
    grid.samples.resize(count);
    const std::size_t chunk = 1 << 16;
    std::vector<unsigned char> buffer(chunk * bytes);
    // With 100000 samples the passes take 65536 and then 34464.
    for (std::size_t done = 0; done < count;) {
        const std::size_t want = std::min(chunk, count - done);
        if (!source->read(buffer.data(), want * bytes)) {
            grid = SampleGrid();
            return refuse("the samples end early or cannot be decompressed");
        }
        decodeSamples(buffer.data(), want, h.type, h.bigEndian, grid.samples.data() + done);
        done += want;
    }
    for (int a = 0; a < 3; ++a) grid.size[a] = int(h.dims[a]);
    // The name is fixed; an AnatomicalOrientation key in the header does not change it.
    grid.geometry.space = "left-posterior-superior";
    return true;
}

}  // namespace fluxskel
