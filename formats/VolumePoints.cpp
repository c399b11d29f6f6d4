// Point-cloud, triangle and contour loaders and the raw slice readers of
// Volume<T>.
//
// The word and name buffers are locals of fixed size in each reader (not
// shared statics), so the readers are reentrant; every word read is bounded
// by its buffer.
#include "volume/Volume.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "process/fatal.h"
#include "process/message_sink.h"
#include "process/printable.h"
#include "formats/file_reading.h"

namespace {

using fluxskel::detail::bytesLeft;
using fluxskel::detail::FilePtr;
using fluxskel::detail::openFile;
using fluxskel::detail::readTriples;

/// Reads one white-space delimited word as "%s" does, keeping at most size-1
/// characters; the rest of a longer word is read and dropped, so it never
/// passes for the next item. False when the file ends before a word.
inline bool readWord(std::FILE* f, char* buf, std::size_t size) {
    int c;
    do c = std::getc(f);
    while (c != EOF && std::isspace(c));
    if (c == EOF) return false;
    std::size_t n = 0;
    for (; c != EOF && !std::isspace(c); c = std::getc(f))
        if (n + 1 < size) buf[n++] = static_cast<char>(c);
    if (c != EOF) std::ungetc(c, f);
    buf[n] = '\0';
    return true;
}

/// Reads a decimal integer as "%d" does, saturating instead of overflowing.
inline bool readInteger(std::FILE* f, long long& value) {
    int c;
    do c = std::getc(f);
    while (c != EOF && std::isspace(c));
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = std::getc(f);
    }
    if (c == EOF || !std::isdigit(c)) {
        if (c != EOF) std::ungetc(c, f);
        return false;
    }
    const long long limit = 100000000000000000LL;  // stops growing beyond 1e17
    long long v = 0;
    for (; c != EOF && std::isdigit(c); c = std::getc(f))
        if (v < limit) v = v * 10 + (c - '0');
    if (c != EOF) std::ungetc(c, f);
    value = negative ? -v : v;
    return true;
}

/// Hands the storage, size, name, tag and pid of `from` to `to` (and the old
/// ones of `to` to `from`), without copying elements.
template <class T>
void swapImages(Image<T>& to, Image<T>& from) {
    std::swap(to.pixels, from.pixels);
    std::swap(to.width, from.width);
    std::swap(to.height, from.height);
    std::swap(to.type, from.type);
    std::swap(to.pid, from.pid);
    std::swap(to.name, from.name);
}

/// The common end of the point loaders: bounding box, scale, a fresh volume,
/// the voxel of every point set to 100, and the points replaced by their
/// scaled coordinates. `ext` (w, h, d) is stored when given; the scale and
/// the projection count are printed when `full`.
template <class T>
void projectPoints(Volume<T>& vol, std::vector<typename Volume<T>::point3>& pts, int resolution,
                   int border, const char* reader, bool full, float* ext) {
    FLUXSKEL_CHECK(!pts.empty(), "Volume", reader, "size>0");
    float minx = pts[0].x, maxx = pts[0].x, miny = pts[0].y, maxy = pts[0].y;
    float minz = pts[0].z, maxz = pts[0].z;
    for (const auto& p : pts) {
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
        minz = std::min(minz, p.z), maxz = std::max(maxz, p.z);
    }
    const float w = maxx - minx, h = maxy - miny, d = maxz - minz;
    ::fluxskel::reportOut("readPoints: dims = [w=%f, h=%f, d=%f].\n", w, h, d);
    if (ext) ext[0] = w, ext[1] = h, ext[2] = d;

    // With these the voxel of every point lies inside the volume.
    FLUXSKEL_CHECK(border >= 2, "Volume", reader, "border>=2");
    FLUXSKEL_CHECK(resolution > 0, "Volume", reader, "resolution>0");
    const float longest = std::max(w, std::max(h, d));
    FLUXSKEL_CHECK(longest > 0.0f && std::isfinite(longest), "Volume", reader,
                   "max(w,h,d)>0 && finite");
    const float scale = static_cast<float>(resolution) / longest;
    // A subnormal extent makes the quotient overflow to infinity.
    FLUXSKEL_CHECK(std::isfinite(scale), "Volume", reader, "isfinite(scale)");

    const int vw = static_cast<int>(scale * w) + 2 * border;
    const int vh = static_cast<int>(scale * h) + 2 * border;
    const int vd = static_cast<int>(scale * d) + 2 * border;
    if (full)
        ::fluxskel::reportOut("readPoints: creating volume of size %d %d %d (scale=%f).\n", vw, vh, vd, scale);
    else
        ::fluxskel::reportOut("readPoints: creating volume of size %d %d %d.\n", vw, vh, vd);
    vol.makeVolume(vw, vh, vd);
    // makeVolume keeps a volume that already has vd slices: mark only voxels
    // that exist in it.
    const int W = vol.getWidth(), H = vol.getHeight(), D = vol.getDepth();

    const float fb = static_cast<float>(border);
    int projected = 0;
    for (auto& p : pts) {
        const float sx = (p.x - minx) * scale + fb;
        const float sy = (p.y - miny) * scale + fb;
        const float sz = (p.z - minz) * scale + fb;
        const int ix = static_cast<int>(std::floor(static_cast<double>(sx) + 0.5));
        const int iy = static_cast<int>(std::floor(static_cast<double>(sy) + 0.5));
        const int iz = static_cast<int>(std::floor(static_cast<double>(sz) + 0.5));
        if (ix >= 0 && ix < W && iy >= 0 && iy < H && iz >= 0 && iz < D) {
            T& v = vol.slices[iz].pixels[iy][ix];
            if (v < T(50)) ++projected;
            v = T(100);
        }
        p.x = sx, p.y = sy, p.z = sz;
    }
    if (full)
        ::fluxskel::reportOut("readPoints: %d projected points, out of %d input points.\n", projected,
                    static_cast<int>(pts.size()));
}

/// Appends a size x size slice made from the first size*size samples. A
/// series ends (false, with one line) on a file without samples or on a
/// slice whose size differs from the slices the volume already holds.
template <class T, class S>
bool appendSquareSlice(Volume<T>& vol, const std::vector<S>& samples, const char* reader,
                       const char* file) {
    int s = static_cast<int>(std::sqrt(static_cast<float>(samples.size())));
    // The single-precision root can round up for very large counts.
    while (s > 0 && static_cast<std::size_t>(s) * static_cast<std::size_t>(s) > samples.size()) --s;
    if (s == 0) {
        ::fluxskel::reportOut("%s: %s holds no slice; the series stops.\n", reader, ::fluxskel::printable(file).c_str());
        return false;
    }
    if (vol.getDepth() > 0 && (vol.getWidth() != s || vol.getHeight() != s)) {
        ::fluxskel::reportOut("%s: %s holds a %d x %d slice, the volume's slices are %d x %d; the series stops.\n",
                    reader, ::fluxskel::printable(file).c_str(), s, s, vol.getWidth(), vol.getHeight());
        return false;
    }
    vol.slices.emplace_back(s, s, "");
    T* dst = vol.slices.back().getPixels();
    const std::size_t n = static_cast<std::size_t>(s) * static_cast<std::size_t>(s);
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<T>(samples[i]);
    return true;
}

/// Reads a raw volume of width x height x depth samples of `bytes` bytes
/// each (1: unsigned bytes; 2: signed 16-bit, least significant byte first).
template <class T>
void readRawVolume(Volume<T>& vol, const char* path, int width, int height, int depth, int bytes,
                   const char* reader) {
    FilePtr f = openFile(path, "rb");
    if (!f) return;
    // The file must hold the whole volume before it is made: the sizes come
    // from the caller, not from the file, and may be far too large for it.
    // (Compared by division: the product of three ints may overflow.)
    const long long left = bytesLeft(f.get());
    if (depth > 0 && width > 0 && height > 0 && left >= 0 && left / bytes / width / height < depth) {
        char detail[200];
        std::snprintf(detail, sizeof detail, "%s: %d x %d x %d samples of %d bytes, the file holds %lld bytes",
                      path, width, height, depth, bytes, left);
        ::fluxskel::fatal("Volume", reader, "read==dx*dy", detail);
    }
    vol.makeVolume(width, height, depth);
    if (depth <= 0) return;
    FLUXSKEL_CHECK(width > 0 && height > 0, "Volume", reader, "width>0 && height>0");
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<unsigned char> raw(n * static_cast<std::size_t>(bytes));
    for (int z = 0; z < vol.getDepth(); ++z) {
        const std::size_t read = std::fread(raw.data(), static_cast<std::size_t>(bytes), n, f.get());
        FLUXSKEL_CHECK(read == n, "Volume", reader, "read==dx*dy");
        Image<T> slice(width, height, "");
        T* dst = slice.getPixels();
        if (bytes == 1) {
            for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<T>(raw[i]);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                const auto u = static_cast<std::uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8));
                dst[i] = static_cast<T>(static_cast<std::int16_t>(u));
            }
        }
        swapImages(vol.slices[z], slice);
    }
}

}  // namespace

template <class T>
std::vector<typename Volume<T>::point3> Volume<T>::readPoints(const char* path, int resolution,
                                                              int border, float& w, float& h,
                                                              float& d) {
    std::vector<point3> pts;
    FilePtr f = openFile(path, "r");
    if (!f) return pts;
    readTriples(f.get(), pts, "readPoints", true);
    f.reset();
    float ext[3];
    projectPoints(*this, pts, resolution, border, "readPoints", true, ext);
    w = ext[0], h = ext[1], d = ext[2];
    return pts;
}

template <class T>
std::vector<typename Volume<T>::point3> Volume<T>::readRawPoints(const char* path, int resolution,
                                                                 int border, float& w, float& h,
                                                                 float& d) {
    std::vector<point3> pts;
    FilePtr f = openFile(path, "r");
    if (!f) return pts;
    char antet[256];
    // One header word, then triangles: three points of three numbers each.
    // Only complete points are kept.
    if (readWord(f.get(), antet, sizeof antet))
        readTriples(f.get(), pts, "readRawPoints", true);
    f.reset();
    float ext[3];
    projectPoints(*this, pts, resolution, border, "readRawPoints", true, ext);
    w = ext[0], h = ext[1], d = ext[2];
    return pts;
}

template <class T>
std::vector<typename Volume<T>::point3> Volume<T>::readPoints_nuage_cnt(const char* path,
                                                                        int resolution, int border) {
    // Contour coordinates are joined by digital lines in file units; larger
    // values would make those lines (and the integer parts) unbounded.
    constexpr float limit = 1048576.0f;
    auto usable = [](float v) { return std::isfinite(v) && std::fabs(v) <= limit; };
    // The points and line points of one file (12 bytes each).
    constexpr long long maxPoints = 1LL << 24;

    std::vector<point3> pts;
    FilePtr f = openFile(path, "r");
    if (!f) return pts;
    std::FILE* in = f.get();
    char s1[132], s2[132];
    long long sections = 0;
    if (readWord(in, s1, sizeof s1) && readInteger(in, sections)) {
        bool stop = false;
        // Every section consumes input, so an absurd count ends with the file.
        for (long long sec = 1; sec <= sections && !stop; ++sec) {
            long long count = 0;
            float z = 0.0f;
            if (!readWord(in, s1, sizeof s1) || !readInteger(in, count) || !readWord(in, s2, sizeof s2) ||
                std::fscanf(in, "%f", &z) != 1 || !usable(z)) {
                if (!std::feof(in))
                    ::fluxskel::reportOut("readPoints_nuage_cnt: the header of section %lld is not a word, a count, "
                                "a word and a number within +-%.0f; reading stops.\n",
                                sec, limit);
                break;
            }
            const int iz = static_cast<int>(z);
            long long read = 0;
            while (read < count) {
                int c;
                do c = std::getc(in);
                while (c != EOF && c != '{');
                if (c == EOF) {
                    stop = true;
                    break;
                }
                bool first = true;
                int px = 0, py = 0;
                for (;;) {
                    float x, y;
                    if (std::fscanf(in, "%f%f", &x, &y) != 2 || !usable(x) || !usable(y)) {
                        ::fluxskel::reportOut("readPoints_nuage_cnt: point %lld of section %lld is not two numbers "
                                    "within +-%.0f; reading stops.\n",
                                    read + 1, sec, limit);
                        stop = true;
                        break;
                    }
                    pts.push_back(point3{x, y, z});
                    ++read;
                    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
                    if (!first) {
                        // A line adds max(|dx|, |dy|) + 1 points: a few
                        // distant pairs would otherwise fill the memory.
                        const long long line = std::max(std::llabs(1LL * ix - px), std::llabs(1LL * iy - py)) + 1;
                        if (static_cast<long long>(pts.size()) + line > maxPoints) {
                            char detail[160];
                            std::snprintf(detail, sizeof detail, "%s: the contour lines exceed %lld points", path,
                                          maxPoints);
                            ::fluxskel::fatal("Volume", "readPoints_nuage_cnt", "size<=maxPoints", detail);
                        }
                        bresenham_linie_3D(px, py, iz, ix, iy, iz, pts);
                    }
                    first = false;
                    px = ix, py = iy;
                    do c = std::getc(in);
                    while (c != EOF && std::isspace(c));
                    if (c == '}') break;
                    if (c != EOF) std::ungetc(c, in);
                }
                if (stop) break;
            }
        }
    }
    f.reset();
    projectPoints(*this, pts, resolution, border, "readPoints_nuage_cnt", false, nullptr);
    return pts;
}

template <class T>
void Volume<T>::readOneFile8(const char* path, int width, int height, int depth) {
    readRawVolume(*this, path, width, height, depth, 1, "readOneFile8");
}

template <class T>
void Volume<T>::readOneFile16(const char* path, int width, int height, int depth) {
    readRawVolume(*this, path, width, height, depth, 2, "readOneFile16");
}

template <class T>
void Volume<T>::readStanfordVolume(const char* prefix, bool swap) {
    char buffer[100];
    unsigned char data[2048];
    std::vector<std::int16_t> samples;
    for (int n = 1;; ++n) {
        const int len = std::snprintf(buffer, sizeof buffer, "%s.%d", prefix, n);
        if (len < 0 || len >= static_cast<int>(sizeof buffer)) {
            ::fluxskel::reportOut("readStanfordVolume: the name of file %d does not fit in %d bytes; the series stops.\n",
                        n, static_cast<int>(sizeof buffer));
            return;
        }
        FilePtr f = openFile(buffer, "rb");
        if (!f) return;
        samples.clear();
        std::size_t got;
        while ((got = std::fread(data, 2, 1024, f.get())) > 0)
            for (std::size_t i = 0; i < got; ++i) {
                const unsigned lo = data[2 * i + (swap ? 1 : 0)], hi = data[2 * i + (swap ? 0 : 1)];
                samples.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8))));
            }
        f.reset();
        if (!appendSquareSlice(*this, samples, "readStanfordVolume", buffer)) return;
    }
}

template <class T>
void Volume<T>::readVolume8(const char* prefix) {
    char buffer[100];
    unsigned char data[100];
    std::vector<unsigned char> samples;
    for (int n = 1;; ++n) {
        const int len = std::snprintf(buffer, sizeof buffer, "%s-%d%d%d.raw", prefix, n / 100,
                                      (n / 10) % 10, n % 10);
        if (len < 0 || len >= static_cast<int>(sizeof buffer)) {
            ::fluxskel::reportOut("readVolume8: the name of file %d does not fit in %d bytes; the series stops.\n", n,
                        static_cast<int>(sizeof buffer));
            return;
        }
        FilePtr f = openFile(buffer, "rb");
        if (!f) return;
        samples.clear();
        std::size_t got;
        while ((got = std::fread(data, 1, sizeof data, f.get())) > 0) samples.insert(samples.end(), data, data + got);
        f.reset();
        if (!appendSquareSlice(*this, samples, "readVolume8", buffer)) return;
    }
}

// Every member defined in this file, for every element type.
#define FLUXSKEL_INSTANTIATE_VOLUME_POINTS(T)                                                                 \
    template std::vector<Volume<T>::point3> Volume<T>::readPoints(const char*, int, int, float&, float&,      \
                                                                  float&);                                    \
    template std::vector<Volume<T>::point3> Volume<T>::readRawPoints(const char*, int, int, float&, float&,   \
                                                                     float&);                                 \
    template std::vector<Volume<T>::point3> Volume<T>::readPoints_nuage_cnt(const char*, int, int);           \
    template void Volume<T>::readOneFile8(const char*, int, int, int);                                        \
    template void Volume<T>::readOneFile16(const char*, int, int, int);                                       \
    template void Volume<T>::readStanfordVolume(const char*, bool);                                           \
    template void Volume<T>::readVolume8(const char*);
FLUXSKEL_VOLUME_ELEMENT_TYPES(FLUXSKEL_INSTANTIATE_VOLUME_POINTS)
#undef FLUXSKEL_INSTANTIATE_VOLUME_POINTS
