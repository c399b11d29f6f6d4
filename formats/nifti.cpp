#include "formats/nifti.h"

#include <nifti2_io.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "formats/compressed_data.h"
#include "formats/sample_io.h"
#include "process/message_sink.h"

namespace fluxskel {
namespace {

// nifticlib's MSB_FIRST, which its header defines only for the library's own build.
constexpr int kMostSignificantFirst = 2;

struct ImageFree {
    void operator()(nifti_image* nim) const { nifti_image_free(nim); }
};
using ImagePtr = std::unique_ptr<nifti_image, ImageFree>;

bool refuse(const std::string& why) {
    reportOut("readNIfTI: %s.\n", why.c_str());
    return false;
}

bool sampleType(int datatype, SampleType& type) {
    switch (datatype) {
        case DT_UINT8: type = SampleType::UInt8; return true;
        case DT_INT8: type = SampleType::Int8; return true;
        case DT_INT16: type = SampleType::Int16; return true;
        case DT_UINT16: type = SampleType::UInt16; return true;
        case DT_INT32: type = SampleType::Int32; return true;
        case DT_UINT32: type = SampleType::UInt32; return true;
        case DT_INT64: type = SampleType::Int64; return true;
        case DT_UINT64: type = SampleType::UInt64; return true;
        case DT_FLOAT32: type = SampleType::Float32; return true;
        case DT_FLOAT64: type = SampleType::Float64; return true;
        default: return false;
    }
}

/// The voxel-to-world matrix's columns as spacings and directions; without
/// a matrix the voxel sizes. The quaternion's matrix and the voxel sizes are
/// made of `pixdim` (as stored), of which nifticlib takes 0 for 1. A size or
/// column that cannot be a grid (zero, negative, not finite) is kept as it
/// is, for geometryProblem to refuse.
void geometryOf(const nifti_image& nim, const double pixdim[3], GridGeometry& g) {
    g.space = "right-anterior-superior";
    const nifti_dmat44* m = nim.sform_code > 0 ? &nim.sto_xyz : nim.qform_code > 0 ? &nim.qto_xyz : nullptr;
    if (!m) {
        for (int a = 0; a < 3; ++a) g.spacing[a] = pixdim[a];
        return;
    }
    if (nim.sform_code <= 0)
        for (int a = 0; a < 3; ++a)
            if (!(pixdim[a] > 0) || !std::isfinite(pixdim[a])) {
                g.spacing[a] = pixdim[a];
                return;
            }
    for (int a = 0; a < 3; ++a) {
        const double c[3] = {m->m[0][a], m->m[1][a], m->m[2][a]};
        const double length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        g.origin[a] = m->m[a][3];
        g.spacing[a] = length;
        if (!(length > 0) || !std::isfinite(length)) continue;
        for (int k = 0; k < 3; ++k) g.directions[a][k] = c[k] / length;
    }
}

/// The file must be able to hold the samples its header announces: all of
/// them when uncompressed, 1/1032 of them when gzip-compressed (deflate's
/// largest expansion).
bool fileHoldsSamples(const char* path, const nifti_image& nim, std::size_t sampleBytes) {
    struct stat st;
    if (nim.iname_offset < 0 || stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const std::size_t n = std::strlen(path);
    const bool gz = n >= 3 && std::strcmp(path + n - 3, ".gz") == 0;
    const long double need = (long double)nim.iname_offset + (long double)sampleBytes;
    return (long double)st.st_size * (gz ? 1032 : 1) >= need;
}

/// The header's own size (348 for NIfTI-1, 540 for NIfTI-2, in either byte
/// order) and a dimension count of 1 to 7, checked before nifticlib sees the
/// header: nifticlib 3.0.1 writes past a stack array for a NIfTI-2 count
/// above 7 (found by fuzzing). `pixdim` gets the voxel sizes as stored:
/// nifticlib replaces one of 0 by 1.
bool headerIsSound(const char* path, double pixdim[3]) {
    gzFile gz = gzopen(path, "rb");
    if (!gz) return false;
    unsigned char h[540];
    const int got = gzread(gz, h, sizeof h);
    gzclose(gz);
    if (got < 348) return false;
    auto int32 = [&](int at, bool swap) {
        const unsigned char* p = h + at;
        return swap ? std::int32_t(std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | p[2] << 8 | p[3])
                    : std::int32_t(std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | p[1] << 8 | p[0]);
    };
    for (const bool swap : {false, true}) {
        const std::int32_t size = int32(0, swap);
        if (size == 348) {
            const int ndim = swap ? (h[40] << 8 | h[41]) : (h[41] << 8 | h[40]);
            for (int a = 0; a < 3; ++a) {
                const std::uint32_t bits = std::uint32_t(int32(80 + 4 * a, swap));
                float v;
                std::memcpy(&v, &bits, 4);
                pixdim[a] = v;
            }
            return ndim >= 1 && ndim <= 7;
        }
        if (size == 540 && got == 540) {
            const std::uint64_t low = std::uint32_t(int32(swap ? 20 : 16, swap)),
                                high = std::uint32_t(int32(swap ? 16 : 20, swap));
            const std::uint64_t ndim = high << 32 | low;
            for (int a = 0; a < 3; ++a) {
                const int at = 112 + 8 * a;
                const std::uint64_t bits = std::uint64_t(std::uint32_t(int32(swap ? at : at + 4, swap))) << 32 |
                                           std::uint32_t(int32(swap ? at + 4 : at, swap));
                std::memcpy(&pixdim[a], &bits, 8);
            }
            return ndim >= 1 && ndim <= 7;
        }
    }
    return false;
}

/// A file that begins with gzip's magic, decompressed whole and checked
/// (nifticlib and gzread stop before the checksum); false for any other.
bool scanGzip(const char* path, CompressedData& gz) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "rb"), &std::fclose);
    if (!f) return false;
    const int a = std::getc(f.get()), b = std::getc(f.get());
    if (a != 0x1f || b != 0x8b) return false;
    std::rewind(f.get());
    gz = scanCompressedData(f.get());
    return true;
}

/// nifticlib's header reading, with its own reports on standard error
/// silenced (the refusal is one line of this reader's). Standard error is
/// the process's: one header reading at a time, so that concurrent loads
/// restore it in turn.
nifti_image* readHeader(const char* path) {
    static std::mutex silenced;
    std::lock_guard<std::mutex> lock(silenced);
    nifti_set_debug_level(0);
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO), null = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    nifti_image* nim = nifti_image_read(path, 0);
    std::fflush(stderr);
    if (saved >= 0) dup2(saved, STDERR_FILENO), close(saved);
    if (null >= 0) close(null);
    return nim;
}

/// The samples, read with zlib (which reads uncompressed files as they are):
/// nifticlib 3.0.1 misreads the gzip streams that nibabel writes (measured:
/// 4214 of 15360 bytes wrong from byte 30 on), plain gzread does not.
bool readSamples(const char* path, const nifti_image& nim, SampleType type, std::size_t count, float* out) {
    gzFile gz = gzopen(path, "rb");
    if (!gz) return false;
    bool ok = gzseek(gz, z_off_t(nim.iname_offset), SEEK_SET) == z_off_t(nim.iname_offset);
    const std::size_t bytes = std::size_t(sampleBytes(type)), chunk = 1 << 16;
    std::vector<unsigned char> buffer(chunk * bytes);
    for (std::size_t done = 0; ok && done < count;) {
        const std::size_t want = std::min(chunk, count - done);
        ok = gzread(gz, buffer.data(), unsigned(want * bytes)) == int(want * bytes);
        if (ok) decodeSamples(buffer.data(), want, type, nim.byteorder == kMostSignificantFirst, out + done);
        done += want;
    }
    return gzclose(gz) == Z_OK && ok;
}

}  // namespace

bool readNIfTI(const char* path, int border, SampleGrid& grid) {
    grid = SampleGrid();
    CompressedData gz;
    const bool compressed = scanGzip(path, gz);
    if (compressed && (!gz.fault.empty() || gz.cut)) return refuse(compressedDataProblem(gz, 0, "gzip"));
    double pixdim[3] = {1, 1, 1};
    if (!headerIsSound(path, pixdim)) return refuse(std::string("cannot read a NIfTI header from ") + path);
    ImagePtr nim(readHeader(path));
    if (!nim) return refuse(std::string("cannot read a NIfTI header from ") + path);
    for (int d = 4; d <= 7; ++d)
        if (nim->dim[0] >= d && nim->dim[d] > 1) return refuse("only 3-dimensional volumes are supported");
    SampleType type;
    if (!sampleType(nim->datatype, type)) return refuse(std::string("data type ") + nifti_datatype_string(nim->datatype) + " is not supported");
    std::string error;
    const long long nx = nim->nx, ny = nim->dim[0] >= 2 ? nim->ny : 1, nz = nim->dim[0] >= 3 ? nim->nz : 1;
    if (!gridSizeFits(nx, ny, nz, border, error)) return refuse(error);
    geometryOf(*nim, pixdim, grid.geometry);
    error = geometryProblem(grid.geometry);
    if (!error.empty()) return refuse(error);
    const std::size_t count = std::size_t(nx * ny * nz);
    if (!fileHoldsSamples(path, *nim, count * std::size_t(sampleBytes(type)))) return refuse("the file is too short for the samples its header announces");
    if (compressed) {
        const unsigned long long bytes = (unsigned long long)nim->iname_offset + count * std::size_t(sampleBytes(type));
        error = compressedDataProblem(gz, bytes, "gzip");
        if (!error.empty()) return refuse(error);
    }
    reportOut("readNIfTI: loading volume of dimensions: %lld %lld %lld.\n", nx, ny, nz);
    grid.samples.resize(count);
    if (!readSamples(path, *nim, type, count, grid.samples.data())) {
        grid = SampleGrid();
        return refuse("the samples end early or cannot be decompressed");
    }
    if (nim->scl_slope != 0 && std::isfinite(nim->scl_slope) && std::isfinite(nim->scl_inter) &&
        (nim->scl_slope != 1 || nim->scl_inter != 0))
        for (float& s : grid.samples) {
            s = toFloatSample(double(s) * nim->scl_slope + nim->scl_inter);
        }
    grid.size[0] = int(nx);
    grid.size[1] = int(ny);
    grid.size[2] = int(nz);
    return true;
}

}  // namespace fluxskel
