/*
 * Loads integer NRRD samples into 32-bit labels and writes labels back as 16- or 32-bit samples.
 * Reading takes the header first, then probes whether the data are all there, and only then
 * allocates the volume and converts it row by row through a second stream. The probe is not reused
 * because checking may consume its bytes. A refusal while reading empties the volume, including
 * rows already converted. Writing looks for the largest label first, since the sample type is
 * settled before any row is filled.
 */
#include "formats/label_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/compressed_data.h"

namespace fluxskel {

namespace {

/// The samples after an NRRD header, read from a file descriptor: as they
/// are (raw) or inflated (gzip, through zlib's gz interface).
class SampleStream {
public:
    SampleStream(const char* path, long offset, bool gzip) : gzip_(gzip) {
        fd_ = ::open(path, O_RDONLY);
        if (fd_ < 0 || ::lseek(fd_, offset, SEEK_SET) != offset) return;
        if (gzip_) {
            gz_ = gzdopen(fd_, "rb");
            if (gz_ != nullptr) fd_ = -1;  // owned by gz_ now
            // zlib passes data without a gzip header through as they are.
            notGzip_ = gz_ != nullptr && gzdirect(gz_) == 1;
        }
    }
    ~SampleStream() {
        if (gz_ != nullptr) gzclose(gz_);
        if (fd_ >= 0) ::close(fd_);
    }
    SampleStream(const SampleStream&) = delete;
    SampleStream& operator=(const SampleStream&) = delete;

    bool ok() const { return gzip_ ? gz_ != nullptr : fd_ >= 0; }
    /// The data said to be gzip have no gzip header.
    bool notGzip() const { return notGzip_; }
    /// Bytes left in a raw regular file; -1 when unknown.
    long long rawBytesLeft() const {
        struct stat st;
        if (gzip_ || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
        return (long long)st.st_size - (long long)::lseek(fd_, 0, SEEK_CUR);
    }
    /// Reads exactly n bytes; false when fewer arrive or the data are corrupt.
    bool read(unsigned char* dst, std::size_t n) {
        while (n > 0) {
            // gzread returns its count as an int, so a request of at most 2^30 bytes keeps a full
            // read positive.
            const unsigned chunk = unsigned(std::min<std::size_t>(n, 1u << 30));
            const long got = gzip_ ? long(gzread(gz_, dst, chunk)) : long(::read(fd_, dst, chunk));
            // Zero is the end of the data and a negative count an error; a short read is neither,
            // and the loop asks for the rest.
            if (got <= 0) return false;
            dst += got;
            n -= std::size_t(got);
        }
        return true;
    }

private:
    bool gzip_;
    bool notGzip_ = false;
    int fd_ = -1;
    gzFile gz_ = nullptr;
};

std::uint64_t sampleValue(const unsigned char* s, int bytes, bool bigEndian) {
    std::uint64_t v = 0;
    // Byte b of the loop is the one of weight 256^b: the bytes 01 02 give 0x0201 in little-endian
    // order and 0x0102 in big-endian order.
    for (int b = 0; b < bytes; ++b) v |= std::uint64_t(s[bigEndian ? bytes - 1 - b : b]) << (8 * b);
    return v;
}

/// Whether the stream holds `bytes` more bytes (reads them into a sink).
bool holds(SampleStream& s, unsigned long long bytes) {
    // The bytes read here are gone from the stream, so the caller must open another one to get the
    // samples.
    std::vector<unsigned char> sink(1 << 16);
    while (bytes > 0) {
        const std::size_t n = std::size_t(std::min<unsigned long long>(sink.size(), bytes));
        if (!s.read(sink.data(), n)) return false;
        bytes -= n;
    }
    return true;
}

// Drops whatever `out` holds so far and returns false, so that a caller can refuse in one return
// statement.
bool refuse(std::string& error, const std::string& why, LabelVolume& out) {
    error = why;
    out = LabelVolume();
    return false;
}

}  // namespace

void LabelVolume::resize(int width, int height, int depth) {
    w = width;
    h = height;
    d = depth;
    // assign, unlike resize, also zeroes voxels kept from an earlier size. The cast comes first so
    // that the whole product is computed in size_t, not int.
    labels.assign(std::size_t(w) * h * d, 0);
}

bool readLabelNRRD(const char* path, LabelVolume& out, std::string& error) {
    out = LabelVolume();
    NrrdHeader hd;
    if (!readNRRDHeader(path, hd, error)) return false;
    if (hd.isFloat) return refuse(error, "a label volume needs integer samples, not floating point", out);
    const long long voxels = (long long)hd.sizes[0] * hd.sizes[1] * hd.sizes[2];
    if (voxels > INT_MAX) return refuse(error, "the volume exceeds 2^31-1 voxels", out);
    const int n = hd.sampleBytes;
    const unsigned long long needed = (unsigned long long)voxels * n;
    {
        SampleStream probe(path, hd.dataOffset, hd.gzip);
        if (!probe.ok()) return refuse(error, std::string("cannot read the data of ") + path, out);
        if (probe.notGzip()) return refuse(error, "the data are not gzip data", out);
        if (hd.gzip) {
            // Whole and checked: gzread stops after the samples, before the
            // checksum that would tell a damaged stream.
            std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "rb"), &std::fclose);
            if (!f || std::fseek(f.get(), hd.dataOffset, SEEK_SET) != 0)
                return refuse(error, std::string("cannot read the data of ") + path, out);
            const std::string problem = compressedDataProblem(scanCompressedData(f.get()), needed, "gzip");
            if (!problem.empty()) return refuse(error, problem, out);
        }
        const long long left = probe.rawBytesLeft();
        // Gzip data have passed the full scan above. Raw data in a regular file need only a size
        // comparison; where the size is unknown, the bytes are counted by reading them.
        const bool complete = hd.gzip || (left >= 0 ? (unsigned long long)left >= needed : holds(probe, needed));
        if (!complete) return refuse(error, "the data end before the " + std::to_string(needed) + " bytes the header announces", out);
    }
    SampleStream in(path, hd.dataOffset, hd.gzip);
    out.resize(hd.sizes[0], hd.sizes[1], hd.sizes[2]);
    out.geometry = hd.geometry;
    const std::size_t rowSamples = std::size_t(out.w);
    std::vector<unsigned char> row(rowSamples * n);
    // Row r is y + h*z, which the messages below undo: with h = 4, row 9 is y = 9 % 4 = 1 and z =
    // 9 / 4 = 2.
    for (long long r = 0; r < (long long)out.h * out.d; ++r) {
        if (!in.read(row.data(), row.size())) return refuse(error, "the data end or are corrupt inside row " + std::to_string(r), out);
        std::uint32_t* dst = out.labels.data() + std::size_t(r) * rowSamples;
        for (std::size_t i = 0; i < rowSamples; ++i) {
            const std::uint64_t v = sampleValue(row.data() + i * n, n, hd.bigEndian);
            // A signed -1 read as its bits would be label 255 (or 65535, ...).
            if (hd.isSigned && (v >> (8 * n - 1)) != 0) {
                // Fills the bits above the sample with ones to recover the value: the 16-bit
                // 0xFFFE becomes -2. An 8-byte sample has no bits above it, and shifting by 64
                // would be undefined, hence the n < 8 test.
                const long long negative = (long long)(v | (n < 8 ? ~std::uint64_t(0) << (8 * n) : 0));
                return refuse(error,
                              "label " + std::to_string(negative) + " at voxel (" + std::to_string(i) +
                                  ", " + std::to_string(r % out.h) + ", " + std::to_string(r / out.h) +
                                  ") is negative; labels are 0 (the background) and above",
                              out);
            }
            // Only 8-byte samples can get here with a larger value; 4294967296 would otherwise be
            // stored as 0, the background.
            if (v > UINT32_MAX) return refuse(error, "label " + std::to_string(v) + " does not fit 32 bits", out);
            dst[i] = std::uint32_t(v);
        }
    }
    return true;
}

bool writeLabelNRRD(const std::string& path, const LabelVolume& v, const std::string& content) {
    // An empty volume has no maximum to dereference, so it counts as 0 and gets 16-bit samples.
    const std::uint32_t largest = v.labels.empty() ? 0 : *std::max_element(v.labels.begin(), v.labels.end());
    NrrdLayout L;
    L.type = largest > 0xffff ? NrrdType::UInt32 : NrrdType::UInt16;
    L.content = content;
    L.geometry = v.geometry;
    L.sizes[0] = v.w;
    L.sizes[1] = v.h;
    L.sizes[2] = v.d;
    const bool wide = L.type == NrrdType::UInt32;
    // The callback fills the row (y, z) of w samples in the type chosen above, so `wide` must
    // agree with L.type.
    return writeNRRD(path, L, [&](int y, int z, void* row) {
        const std::uint32_t* src = v.labels.data() + v.index(0, y, z);
        if (wide) {
            std::memcpy(row, src, sizeof(std::uint32_t) * std::size_t(v.w));
            return;
        }
        std::uint16_t* dst = static_cast<std::uint16_t*>(row);
        // No label loses bits here: 65535 is the largest that selects 16 bits, and 65536 already
        // selects 32.
        for (int x = 0; x < v.w; ++x) dst[x] = std::uint16_t(src[x]);
    });
}

}  // namespace fluxskel
