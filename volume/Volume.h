// Volume<T>: a stack of equally sized Image<T> slices.
//
// Layout: voxel (x, y, z) -- column, row, slice -- is slices[z].pixels[y][x],
// written vol[z][y][x] or vol(x, y, z). Width and height are those of slice 0,
// depth is the number of slices. Within a slice x is fastest.
// Flattened layout (toVector): element (x, y, z) at x + W*(y + H*z).
// No subscript is checked; callers keep 0 <= x < W, 0 <= y < H, 0 <= z < D.
//
// Element types in use: unsigned char (input volume, voxel marks), char,
// float (real-valued fields) and int (the feature transform).
#pragma once

#include <vector>

#include "volume/Image.h"

template <class T>
class Volume {
public:
    /// A point of the point readers and point operations.
    struct point3 {
        float x, y, z;
    };

    // --- containers ---------------------------------------------------------
    Volume() = default;
    /// d slices, each a zeroed w x h image named "".
    Volume(int w, int h, int d);
    Volume(const Volume& other);
    Volume& operator=(const Volume& other);
    ~Volume();

    Image<T>& operator[](int z) { return slices[z]; }
    const Image<T>& operator[](int z) const { return slices[z]; }
    T& operator()(int x, int y, int z) { return slices[z].pixels[y][x]; }
    const T& operator()(int x, int y, int z) const { return slices[z].pixels[y][x]; }

    /// Width and height of slice 0 (the volume needs at least one slice).
    int getWidth() const { return slices[0].getWidth(); }
    int getHeight() const { return slices[0].getHeight(); }
    int getDepth() const { return static_cast<int>(slices.size()); }

    void clearVolume(T v);
    void clearVolume();
    /// True exactly when 0 < x < w, 0 < y < h and 0 < z < d.
    static bool range(int x, int y, int z, int w, int h, int d) {
        return x > 0 && x < w && y > 0 && y < h && z > 0 && z < d;
    }
    /// Smallest and largest voxel in T's own order (needs a slice).
    void getMinMax(T& min, T& max);
    /// Every voxel v becomes s*v (integer types: formed in int, wrapped into T).
    void scale(T s);
    /// out = the voxels in the flattened layout, resized to W*H*D.
    void toVector(std::vector<T>& out);
    /// Unchanged when the volume already has d slices; otherwise d zeroed
    /// w x h slices.
    void makeVolume(int w, int h, int d);
    /// For each slice: showImage(), "slice: %d.\n", then one character from stdin.
    void showSlices();

    // --- volume processing ----------------------------------------------------
    void erode(int r);
    void dilate(int r);
    void downsample(int f);
    void grad_order6(Volume<float>& gx, Volume<float>& gy, Volume<float>& gz);
    void getSphere(int x, int y, int z, int r, float value);
    void bresenham_linie_3D(int x1, int y1, int z1, int x2, int y2, int z2,
                            std::vector<point3>& points);
    void UniformSample(std::vector<point3>& points, float percent);
    void writePointsCrust(const char* path, std::vector<point3>& points);
    void readPoints(const char* path, std::vector<point3>& points);

    // --- volume files ------------------------------------------------------------
    /// AVS field file of bytes, with `border` empty voxels on every side.
    void readAVSField(const char* path, int border);
    /// Binary VTK structured points of bytes (DIMENSIONS: depth, width, height).
    void readVTKField(const char* path, int border);
    /// Binary field file; the seed arrays are allocated with new[] and owned
    /// by the caller (3*nseeds entries each, records (z, y, x)).
    void readBinaryField(const char* path, int border, int& nseeds, int*& seedpos, float*& seedvec);
    /// Writes the volume as an AVS field of big-endian floats. Returns false
    /// (after printing one line) when the file cannot be written.
    bool exportAVSField(const char* path);

    // --- point-cloud and raw-slice readers ------------------------------------------
    std::vector<point3> readPoints(const char* path, int resolution, int border, float& w, float& h,
                                   float& d);
    std::vector<point3> readRawPoints(const char* path, int resolution, int border, float& w,
                                      float& h, float& d);
    std::vector<point3> readPoints_nuage_cnt(const char* path, int resolution, int border);
    void readOneFile8(const char* path, int width, int height, int depth);
    void readOneFile16(const char* path, int width, int height, int depth);
    void readStanfordVolume(const char* prefix, bool swap);
    void readVolume8(const char* prefix);

    /// The slices; the index in the array is z.
    std::vector<Image<T>> slices;
};

// ---------------------------------------------------------------------------
// Implementation of the container operations.
// ---------------------------------------------------------------------------

#include <cstdio>

template <class T>
Volume<T>::Volume(int w, int h, int d) {
    slices.reserve(d > 0 ? static_cast<std::size_t>(d) : 0);
    for (int i = 0; i < d; ++i) slices.emplace_back(w, h, "");
}

template <class T>
Volume<T>::Volume(const Volume& other) : slices(other.slices) {}

template <class T>
Volume<T>& Volume<T>::operator=(const Volume& other) {
    if (&other == this) return *this;
    slices.clear();
    slices.reserve(other.slices.size());
    for (const Image<T>& s : other.slices) slices.emplace_back(s);
    return *this;
}

template <class T>
Volume<T>::~Volume() = default;

template <class T>
void Volume<T>::clearVolume(T v) {
    for (Image<T>& s : slices) s.clearImage(v);
}

template <class T>
void Volume<T>::clearVolume() {
    for (Image<T>& s : slices) s.clearImage();
}

template <class T>
void Volume<T>::getMinMax(T& mn, T& mx) {
    mn = mx = slices[0].pixels[0][0];
    const std::size_t n = static_cast<std::size_t>(getWidth()) * static_cast<std::size_t>(getHeight());
    for (Image<T>& s : slices) {
        const T* p = s.getPixels();
        for (std::size_t i = 0; i < n; ++i) {
            if (p[i] < mn) mn = p[i];
            if (p[i] > mx) mx = p[i];
        }
    }
}

template <class T>
void Volume<T>::scale(T s) {
    for (Image<T>& img : slices) {
        T* p = img.getPixels();
        const std::size_t n = static_cast<std::size_t>(img.getWidth()) * static_cast<std::size_t>(img.getHeight());
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<T>(s * p[i]);
    }
}

template <class T>
void Volume<T>::toVector(std::vector<T>& out) {
    const std::size_t slice = static_cast<std::size_t>(getWidth()) * static_cast<std::size_t>(getHeight());
    out.resize(slice * slices.size());
    T* dst = out.data();
    for (Image<T>& s : slices) {
        const T* src = s.getPixels();
        for (std::size_t i = 0; i < slice; ++i) dst[i] = src[i];
        dst += slice;
    }
}

template <class T>
void Volume<T>::makeVolume(int w, int h, int d) {
    if (getDepth() == d) return;
    slices.clear();
    slices.reserve(d > 0 ? static_cast<std::size_t>(d) : 0);
    for (int i = 0; i < d; ++i) slices.emplace_back(w, h, "");
}

template <class T>
void Volume<T>::showSlices() {
    for (int z = 0; z < getDepth(); ++z) {
        slices[z].showImage();
        std::printf("slice: %d.\n", z);
        std::fflush(stdout);
        std::getchar();
    }
}

// Volume processing, the volume files and the point and raw readers.
#include "volume/VolumeOps.h"
#include "volume/VolumeFiles.h"
#include "volume/VolumePoints.h"

extern template class Volume<unsigned char>;
extern template class Volume<char>;
extern template class Volume<float>;
extern template class Volume<int>;
