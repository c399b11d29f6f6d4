// Volume files: the AVS field, VTK structured-points and binary field readers
// and the AVS field writer, members of Volume<T>.
//
// Readers surround the data with `border` empty voxels on every side: sample
// (k, j, i) -- column k of row j of slice i -- lands at voxel
// (border + k, border + j, border + i). Samples are read one whole slice per
// call. Each reader opens and closes its file within the call.
#include "volume/Volume.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "process/atomic_file.h"
#include "process/fatal.h"
#include "process/message_sink.h"
#include "process/printable.h"
#include "process/slice_writing.h"
#include "formats/file_reading.h"

namespace {

using fluxskel::detail::bytesLeft;
using fluxskel::detail::FilePtr;
using fluxskel::detail::openFile;

/// Header lines are read into a buffer of this size; a longer line is
/// consumed in pieces that each count as a line.
constexpr int kLineSize = 128;
/// The largest extent along one axis: voxel coordinates of the skeletonizer
/// are signed 16-bit.
constexpr long long kMaxAxis = 32767;
/// The bordered voxel count must fit the signed 32-bit linear indices.
constexpr long long kMaxVoxels = INT_MAX;

/// Stops with a clear message when the bordered volume cannot be addressed by
/// the index types; checked before anything is allocated. The sizes are the
/// header's (positive), as large as its fields hold.
inline void checkIndexLimits(const char* op, const char* path, long long dx, long long dy, long long dz,
                             int border) {
    const long long b = 2LL * (border > 0 ? border : 0);
    // Each axis before the sum and the product, which could overflow.
    if (dx > kMaxAxis - b || dy > kMaxAxis - b || dz > kMaxAxis - b ||
        (dx + b) * (dy + b) * (dz + b) > kMaxVoxels) {
        char detail[256];
        if (dx > kMaxAxis || dy > kMaxAxis || dz > kMaxAxis)
            std::snprintf(detail, sizeof detail, "%s: %lld x %lld x %lld voxels exceed 32767 per axis", path, dx,
                          dy, dz);
        else
            std::snprintf(detail, sizeof detail,
                          "%s: %lld x %lld x %lld voxels with the border exceed 32767 per axis or 2^31-1 in all",
                          path, dx + b, dy + b, dz + b);
        ::fluxskel::fatal("Volume", op, "dimensions fit the index types", detail);
    }
}

/// Stops, before the sizes are printed or used as int, when one of them is
/// beyond int: read as int it would wrap (2^32 + 1 would load as 1).
inline void checkNoWrap(const char* op, const char* path, long long dx, long long dy, long long dz, int border) {
    if (dx > INT_MAX || dy > INT_MAX || dz > INT_MAX) checkIndexLimits(op, path, dx, dy, dz, border);
}

/// Stops when the rest of the file cannot hold the sample bytes that the
/// header announces, before the volume is filled.
inline void checkSampleBytes(const char* op, const char* path, std::FILE* f, long long needed) {
    const long long left = bytesLeft(f);
    if (left >= 0 && left < needed) {
        char detail[256];
        std::snprintf(detail, sizeof detail, "%s: the header announces %lld sample bytes, the file holds %lld",
                      path, needed, left);
        ::fluxskel::fatal("Volume", op, "read==dx*dy", detail);
    }
}

/// Makes the volume for the bordered size as makeVolume does. A volume that
/// already has the right depth but other slice sizes would be written outside
/// its rows, so it is remade instead.
template <class T>
void prepareBordered(Volume<T>& vol, int W, int H, int D) {
    vol.makeVolume(W, H, D);
    if (vol.getDepth() > 0 && (vol.getWidth() != W || vol.getHeight() != H)) {
        vol.slices.clear();
        vol.makeVolume(W, H, D);
    }
}

/// Reads one line of at most kLineSize-1 characters; false at the end of the file.
inline bool readLine(std::FILE* f, char* line) {
    return std::fgets(line, kLineSize, f) != nullptr;
}

/// Matches a key pattern such as "nspace=%d " whose value is not used.
inline void skipIntKey(std::FILE* f, const char* pattern) {
    int value = 0;
    if (std::fscanf(f, pattern, &value) != 1) value = 0;
}

/// Little-endian 32-bit signed integer at p.
inline std::int32_t le32(const unsigned char* p) {
    return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
                                     std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
}

/// Reads up to n records of 12 bytes in chunks and hands record r to
/// store(r, bytes); returns the number of complete records read.
template <class F>
std::size_t readRecords(std::FILE* f, int n, F store) {
    unsigned char chunk[12 * 256];
    std::size_t done = 0;
    while (done < std::size_t(n)) {
        const std::size_t want = std::min<std::size_t>(256, std::size_t(n) - done);
        const std::size_t got = std::fread(chunk, 12, want, f);
        for (std::size_t r = 0; r < got; ++r) store(done + r, chunk + 12 * r);
        done += got;
        if (got < want) break;
    }
    return done;
}

/// The value a VTK sample byte v stands for: 0 for 0, else 2v - 1 (an int,
/// stored as T; unsigned char wraps modulo 256).
template <class T>
T vtkValue(int v) {
    return v == 0 ? T(0) : static_cast<T>(2 * v - 1);
}

/// dst[k] = vtkValue<T>(src[k]) for k < n; lut holds vtkValue<T> of every byte.
template <class T>
void vtkRow(const unsigned char* src, T* dst, int n, const T* lut) {
    if constexpr (std::is_same_v<T, unsigned char>) {
        // The same values as the table, in a loop the compiler vectorises:
        // the 256^3 bunny's samples in a few ms instead of 15.
        (void)lut;
        for (int k = 0; k < n; ++k) dst[k] = src[k] == 0 ? 0 : static_cast<unsigned char>(2 * src[k] - 1);
    } else {
        for (int k = 0; k < n; ++k) dst[k] = lut[src[k]];
    }
}

/// The object value of the binary field reader: all bits set for the byte
/// types (255, or -1 as signed char), 255 for the others.
template <class T>
T binaryObjectValue() {
    if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char>)
        return static_cast<T>(-1);
    else
        return static_cast<T>(255);
}

}  // namespace

template <class T>
void Volume<T>::readAVSField(const char* path, int border) {
    static const char* const op = "readAVSField";
    FilePtr f = openFile(path, "rb");
    if (!f) {
        ::fluxskel::reportOut("readAVSField: cannot open file %s.\n", ::fluxskel::printable(path).c_str());
        return;
    }
    char line[kLineSize];
    do {
        if (!readLine(f.get(), line)) return;  // only comments: nothing to load
    } while (line[0] == '#');

    int ndim = 0;
    if (std::sscanf(line, "ndim=%d", &ndim) != 1 || ndim != 3) ::fluxskel::fatal("Volume", op, "dx==3", path);
    // Read in 64 bits: a size beyond int is refused, not wrapped.
    long long dx64 = 0, dy64 = 0, dz64 = 0;
    if (std::fscanf(f.get(), "dim1=%lld ", &dx64) != 1 || dx64 <= 0) ::fluxskel::fatal("Volume", op, "dx>0", path);
    if (std::fscanf(f.get(), "dim2=%lld ", &dy64) != 1 || dy64 <= 0) ::fluxskel::fatal("Volume", op, "dy>0", path);
    if (std::fscanf(f.get(), "dim3=%lld ", &dz64) != 1 || dz64 <= 0) ::fluxskel::fatal("Volume", op, "dz>0", path);
    const int p = border;
    checkNoWrap(op, path, dx64, dy64, dz64, p);
    const int dx = int(dx64), dy = int(dy64), dz = int(dz64);
    ::fluxskel::reportOut("readAVSField: loading volume of dimensions: %d %d %d.\n", dx, dy, dz);
    checkIndexLimits(op, path, dx, dy, dz, p);

    skipIntKey(f.get(), "nspace=%d ");
    skipIntKey(f.get(), "veclen=%d ");
    char typeWord[kLineSize] = "";
    if (std::fscanf(f.get(), "data=%127s ", typeWord) != 1) typeWord[0] = '\0';
    const bool bytes = std::strcmp(typeWord, "byte") == 0;
    if (bytes)
        for (int i = 0; i < 3; ++i)
            if (!readLine(f.get(), line)) break;
    // The header alone must not make the reader allocate: the file has to
    // hold the samples it announces (at least one byte each, whatever the
    // type) before the volume is made.
    checkSampleBytes(op, path, f.get(), (long long)dx * dy * dz);
    prepareBordered(*this, dx + 2 * p, dy + 2 * p, dz + 2 * p);
    if (!bytes) {
        ::fluxskel::reportOut("readAVSField: data type '%s' is not supported, only byte.\n",
                    ::fluxskel::printable(typeWord).c_str());
        return;
    }

    const std::size_t sliceBytes = std::size_t(dx) * std::size_t(dy);
    std::vector<unsigned char> scratch(sliceBytes);
    for (int i = 0; i < dz; ++i) {
        const std::size_t got = std::fread(scratch.data(), 1, sliceBytes, f.get());
        if (got != sliceBytes) ::fluxskel::fatal("Volume", op, "read==dx*dy", path);
        Image<T> slice(dx + 2 * p, dy + 2 * p, "");
        for (int j = 0; j < dy; ++j) {
            const unsigned char* src = scratch.data() + std::size_t(j) * dx;
            T* dst = slice[p + j] + p;
            for (int k = 0; k < dx; ++k) dst[k] = static_cast<T>(src[k]);
        }
        slices[p + i] = slice;
    }
}

template <class T>
void Volume<T>::readVTKField(const char* path, int border) {
    static const char* const op = "readVTKField";
    FilePtr f = openFile(path, "rb");
    if (!f) {
        ::fluxskel::reportOut("readVTKField: cannot open file %s.\n", ::fluxskel::printable(path).c_str());
        return;
    }
    char line[kLineSize];
    line[0] = '\0';
    while (readLine(f.get(), line) && line[0] == '#') line[0] = '\0';
    if (std::strcmp(line, "BINARY\n") != 0) {
        ::fluxskel::reportOut("readVTKField: cannot load asci files.\n");
        return;
    }
    if (!readLine(f.get(), line) || std::strcmp(line, "DATASET STRUCTURED_POINTS\n") != 0) {
        ::fluxskel::reportOut("readVTKField: can load only VTK structured points.\n");
        return;
    }
    // DIMENSIONS lists the planes (depth) first, then the samples per row
    // (width), then the rows per plane (height).
    // Parsed in 64 bits (a value that cannot be parsed stays 0): a size
    // beyond int is refused, not wrapped.
    long long a64 = 0, b64 = 0, c64 = 0;
    if (!readLine(f.get(), line)) line[0] = '\0';
    std::sscanf(line, "DIMENSIONS %lld %lld %lld", &a64, &b64, &c64);
    if (a64 < 1 || b64 < 1 || c64 < 1) ::fluxskel::fatal("Volume", op, "dx>0 && dy>0 && dz>0", path);
    checkNoWrap(op, path, b64, c64, a64, border);
    const int a = int(a64), b = int(b64), c = int(c64);

    // ORIGIN, SPACING (in either order) and POINT_DATA: values not used.
    for (int i = 0; i < 3; ++i)
        if (!readLine(f.get(), line)) break;
    // The scalars declaration, then the lookup-table line. VTK's own writer
    // declares byte data as COLOR_SCALARS and writes no lookup-table line.
    bool lookupTableFollows = true;
    if (readLine(f.get(), line) && std::strncmp(line, "COLOR_SCALARS", 13) == 0) lookupTableFollows = false;
    if (lookupTableFollows) readLine(f.get(), line);

    const int p = border;
    checkIndexLimits(op, path, b, c, a, p);
    checkSampleBytes(op, path, f.get(), (long long)a * b * c);
    prepareBordered(*this, b + 2 * p, c + 2 * p, a + 2 * p);
    ::fluxskel::reportOut("readVTKField: loading volume of dimensions: %d %d %d.\n", b, c, a);

    T lut[256];
    for (int v = 0; v < 256; ++v) lut[v] = vtkValue<T>(v);
    const std::size_t planeBytes = std::size_t(b) * std::size_t(c);
    std::vector<unsigned char> scratch(planeBytes);
    for (int i = 0; i < a; ++i) {
        if (std::fread(scratch.data(), 1, planeBytes, f.get()) != planeBytes)
            ::fluxskel::fatal("Volume", op, "read==dx*dy", path);
        Image<T>& slice = slices[p + i];
        for (int j = 0; j < c; ++j) {
            vtkRow(scratch.data() + std::size_t(j) * b, slice[p + j] + p, b, lut);
        }
    }
}

template <class T>
void Volume<T>::readBinaryField(const char* path, int border, int& nseeds, int*& seedpos, float*& seedvec) {
    static const char* const op = "readBinaryField";
    nseeds = 0;
    FilePtr f = openFile(path, "rb");
    if (!f) {
        ::fluxskel::reportOut("readBinaryField: cannot open file %s.\n", ::fluxskel::printable(path).c_str());
        seedpos = new int[0];
        seedvec = new float[0];
        return;
    }
    unsigned char flag = 1;
    if (std::fread(&flag, 1, 1, f.get()) != 1) ::fluxskel::fatal("Volume", op, "header complete", path);
    if (flag != 0) ::fluxskel::fatal("Volume", op, "!compressed", path);
    unsigned char header[24];
    if (std::fread(header, 1, sizeof header, f.get()) != sizeof header)
        ::fluxskel::fatal("Volume", op, "header complete", path);
    // Each dimension is a 64-bit little-endian integer of which the low 4
    // bytes are used as a signed value; one whose high half is not the low
    // half's sign would be cut, and is refused instead.
    const int depth = le32(header), height = le32(header + 8), width = le32(header + 16);
    if (width < 1 || height < 1 || depth < 1) ::fluxskel::fatal("Volume", op, "dx>0 && dy>0 && dz>0", path);
    if (le32(header + 4) != 0 || le32(header + 12) != 0 || le32(header + 20) != 0) {
        auto full = [&](int at) {
            return static_cast<long long>(std::uint64_t(std::uint32_t(le32(header + at + 4))) << 32 |
                                          std::uint32_t(le32(header + at)));
        };
        char detail[256];
        std::snprintf(detail, sizeof detail, "%s: the 64-bit sizes %lld x %lld x %lld do not fit 32 bits", path,
                      full(16), full(8), full(0));
        ::fluxskel::fatal("Volume", op, "dimensions fit the index types", detail);
    }
    ::fluxskel::reportOut("readBinaryField: loading volume of dimensions: %d %d %d.\n", width, height, depth);

    const int p = border;
    checkIndexLimits(op, path, width, height, depth, p);
    checkSampleBytes(op, path, f.get(), (long long)width * height * depth);
    prepareBordered(*this, width + 2 * p, height + 2 * p, depth + 2 * p);

    const T object = binaryObjectValue<T>();
    const std::size_t sliceBytes = std::size_t(width) * std::size_t(height);
    std::vector<unsigned char> scratch(sliceBytes);
    for (int i = 0; i < depth; ++i) {
        if (std::fread(scratch.data(), 1, sliceBytes, f.get()) != sliceBytes)
            ::fluxskel::fatal("Volume", op, "read==dx*dy", path);
        Image<T>& slice = slices[p + i];
        for (int j = 0; j < height; ++j) {
            const unsigned char* src = scratch.data() + std::size_t(j) * width;
            T* dst = slice[p + j] + p;
            for (int k = 0; k < width; ++k) dst[k] = src[k] ? object : T(0);
        }
    }

    unsigned char countBytes[4];
    int n = 0;
    if (std::fread(countBytes, 1, 4, f.get()) == 4) n = le32(countBytes);
    if (n < 0) ::fluxskel::fatal("Volume", op, "nseeds>=0", path);
    // More seeds than voxels cannot mean anything; the bound keeps a hostile
    // count from allocating without limit.
    const long long voxels = (long long)(width + 2 * p) * (height + 2 * p) * (depth + 2 * p);
    if (n > voxels) ::fluxskel::fatal("Volume", op, "nseeds<=voxels", path);

    // A count the memory cannot hold ends in a diagnostic, not in an
    // exception thrown by new.
    std::unique_ptr<int[]> pos(new (std::nothrow) int[3 * std::size_t(n)]());
    std::unique_ptr<float[]> vec(new (std::nothrow) float[3 * std::size_t(n)]());
    if (!pos || !vec) ::fluxskel::fatal("Volume", op, "seedpos && seedvec", path);
    // Records the file does not hold (completely) stay 0.
    const std::size_t posRecords = readRecords(f.get(), n, [&](std::size_t r, const unsigned char* rec) {
        for (int k = 0; k < 3; ++k) pos[3 * r + k] = le32(rec + 4 * k);
    });
    if (posRecords == std::size_t(n))
        readRecords(f.get(), n, [&](std::size_t r, const unsigned char* rec) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t bits = static_cast<std::uint32_t>(le32(rec + 4 * k));
                std::memcpy(&vec[3 * r + k], &bits, 4);
            }
        });
    nseeds = n;
    seedpos = pos.release();
    seedvec = vec.release();
}

namespace volume_files {

enum class AvsWrite { Done, NotOpened, Failed };

/// The AVS field file of `v` with `headerName` in its first line, written to
/// `path` whole or not at all.
template <class T>
bool writeAVSData(const Volume<T>& v, ::fluxskel::AtomicFile& file, const char* headerName, std::string& error,
                  int threads = 1);

template <class T>
AvsWrite writeAVS(const Volume<T>& v, const char* path, const char* headerName, std::string& error) {
    ::fluxskel::AtomicFile file;
    if (!file.open(path, error)) return AvsWrite::NotOpened;
    return writeAVSData(v, file, headerName, error) && file.publish(error) ? AvsWrite::Done : AvsWrite::Failed;
}

/// The bytes of that file into `file` (open), finished; false with `error`
/// set and the temporary removed.
template <class T>
bool writeAVSData(const Volume<T>& v, ::fluxskel::AtomicFile& file, const char* headerName, std::string& error,
                  int threads) {
    std::FILE* f = file.stream();
    const int W = v.getWidth(), H = v.getHeight(), D = v.getDepth();
    std::fprintf(f, "# AVS field file %s\n#\n", headerName);
    std::fprintf(f, "ndim=3\n");
    std::fprintf(f, "dim1=%d\n", W);
    std::fprintf(f, "dim2=%d\n", H);
    std::fprintf(f, "dim3=%d\n", D);
    std::fprintf(f, "nspace=3\n");
    std::fprintf(f, "veclen=1\n");
    std::fprintf(f, "data=float\n");
    std::fprintf(f, "field=uniform\n");
    std::fprintf(f, "min_ext=%f %f %f\n", 0.0, 0.0, 0.0);
    std::fprintf(f, "max_ext=%f %f %f\n", double(float(W)), double(float(H)), double(float(D)));
    std::fputc(12, f);
    std::fputc(12, f);

    // Big-endian IEEE-754 single precision, slice after slice, x fastest.
    // One byte swap of a whole sample, which the compiler vectorizes: the
    // samples of a 256^3 volume in about 0.01 s instead of 0.04 s with four
    // byte stores a sample.
    const std::size_t n = std::size_t(W) * std::size_t(H);
    auto format = [&v, n](int z, unsigned char* slice) {
        // Locals, the output not aliased: the byte stores could otherwise
        // alias the samples and the lambda's copy, and the loop would not
        // vectorise.
        const std::size_t count = n;
        const T* __restrict src = v.slices[z].getPixels();
        unsigned char* __restrict out = slice;
        for (std::size_t i = 0; i < count; ++i) {
            const float value = static_cast<float>(src[i]);
            std::uint32_t bits;
            std::memcpy(&bits, &value, 4);
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_BIG_ENDIAN__
            bits = __builtin_bswap32(bits);
#endif
            std::memcpy(out + 4 * i, &bits, 4);
        }
    };
    if (!::fluxskel::writeSlices(file, D, 4 * n, threads, format)) {
        error = std::string("writing failed: ") + std::strerror(errno);
        file.discard();
        return false;
    }
    return file.finish(error);
}

}  // namespace volume_files

template <class T>
bool Volume<T>::exportAVSField(const char* path) {
    std::string error;
    switch (volume_files::writeAVS(*this, path, path, error)) {
        case volume_files::AvsWrite::Done:
            return true;
        case volume_files::AvsWrite::NotOpened:
            std::printf("exportAVSField: cannot write file %s.\n", ::fluxskel::printable(path).c_str());
            return false;
        case volume_files::AvsWrite::Failed:
            break;
    }
    std::printf("exportAVSField: writing file %s failed.\n", ::fluxskel::printable(path).c_str());
    return false;
}

template <class T>
bool Volume<T>::exportAVSField(const char* path, const char* headerName, std::string& error) const {
    return volume_files::writeAVS(*this, path, headerName, error) == volume_files::AvsWrite::Done;
}

template <class T>
bool Volume<T>::exportAVSFieldData(::fluxskel::AtomicFile& file, const char* headerName, std::string& error,
                                   int threads) const {
    return volume_files::writeAVSData(*this, file, headerName, error, threads);
}

// Every member defined in this file, for every element type.
#define FLUXSKEL_INSTANTIATE_VOLUME_FILES(T)                                             \
    template void Volume<T>::readAVSField(const char*, int);                             \
    template void Volume<T>::readVTKField(const char*, int);                             \
    template void Volume<T>::readBinaryField(const char*, int, int&, int*&, float*&);    \
    template bool Volume<T>::exportAVSField(const char*);                                \
    template bool Volume<T>::exportAVSField(const char*, const char*, std::string&) const; \
    template bool Volume<T>::exportAVSFieldData(::fluxskel::AtomicFile&, const char*, std::string&, int) const;
FLUXSKEL_VOLUME_ELEMENT_TYPES(FLUXSKEL_INSTANTIATE_VOLUME_FILES)
#undef FLUXSKEL_INSTANTIATE_VOLUME_FILES
