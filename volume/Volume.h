// Volume<T>: a stack of equally sized Image<T> slices.
//
// Layout: voxel (x, y, z) -- column, row, slice -- is slices[z].pixels[y][x],
// written vol[z][y][x] or vol(x, y, z). Width and height are those of slice 0,
// depth is the number of slices. Within a slice x is fastest.
// Flattened layout (toVector): element (x, y, z) at x + W*(y + H*z).
// No subscript is checked; callers keep 0 <= x < W, 0 <= y < H, 0 <= z < D.
//
// Element types: unsigned char (input volume, voxel marks), char, float
// (real-valued fields) and int (the feature transform). The library holds
// Volume<T> for exactly the types of FLUXSKEL_VOLUME_ELEMENT_TYPES
// (volume/Volume.cpp, the volume/Volume*.cpp files of the operations and
// formats/Volume*.cpp of the readers);
// another type does not link until it is added there. With the definitions
// out of this header a unit that includes it preprocesses to about 17,000
// lines instead of 59,000, and the whole build takes about an eighth less
// processor time.
#pragma once

#include <string>
#include <vector>

#include "volume/Image.h"

namespace fluxskel {
class AtomicFile;
}

/// Calls X(T) for every element type T of Volume<T>.
#define FLUXSKEL_VOLUME_ELEMENT_TYPES(X) X(unsigned char) X(char) X(float) X(int)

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
    /// Releases the slices, then makes d w x h slices whose elements are left
    /// as the allocator hands them over: for a caller that writes every voxel
    /// before reading any (its writes are then the pages' first touch).
    void makeUnfilledVolume(int w, int h, int d);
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
    // The readers report their lines through the thread's message sink
    // (process/message_sink.h) and leave the volume empty on a refusal.
    /// AVS field file of bytes, with `border` empty voxels on every side.
    void readAVSField(const char* path, int border);
    /// Binary VTK structured points of bytes (DIMENSIONS: depth, width, height).
    void readVTKField(const char* path, int border);
    /// Binary field file; the seed arrays are allocated with new[] and owned
    /// by the caller (3*nseeds entries each, records (z, y, x)).
    void readBinaryField(const char* path, int border, int& nseeds, int*& seedpos, float*& seedvec);
    /// Writes the volume as an AVS field of big-endian floats. Returns false
    /// (after printing one line) when the file cannot be written. The file
    /// appears under `path` only when complete (it is written to a temporary
    /// file beside it and renamed), and a link at `path` is replaced, never
    /// written through.
    bool exportAVSField(const char* path);
    /// The same file with `headerName` in place of the path in its first
    /// line; prints nothing: false with the reason in `error`.
    bool exportAVSField(const char* path, const char* headerName, std::string& error) const;
    /// That file's bytes into `file` (open), flushed to the disk by
    /// file.finish(); the caller publishes it under its final name. False
    /// with the reason in `error`, the temporary removed. `threads` format
    /// and write the slices at once.
    bool exportAVSFieldData(::fluxskel::AtomicFile& file, const char* headerName, std::string& error,
                            int threads = 1) const;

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

/// True when a and b have the same depth and, when they have slices, the same
/// width and height; the element types may differ. Operations that read or
/// write several volumes voxel for voxel check this first.
template <class A, class B>
bool sameShape(const Volume<A>& a, const Volume<B>& b) {
    return a.getDepth() == b.getDepth() &&
           (a.getDepth() == 0 || (a.getWidth() == b.getWidth() && a.getHeight() == b.getHeight()));
}
