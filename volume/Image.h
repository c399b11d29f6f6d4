// Image<T>: one slice of width x height elements of T.
//
// Layout: one contiguous, zero-filled block of width*height elements with a
// table of `height` row pointers; element (x, y) is img[y][x] = pixels[y][x],
// x runs along a row (fastest). Row y starts at pixels[0] + y*width.
// Either `pixels` is null (no storage) or the invariant above holds.
// Copies are deep: a copy owns its own block.
//
// Element types in use: char, unsigned char, short, int, float, double.
#pragma once

#include <cstddef>

enum ImageType { BYTE_2D = 0, SHORT_2D = 1, INT_2D = 2, FLOAT_2D = 3, DOUBLE_2D = 4, UNKNOWN = 5 };

/// Display strings of the ImageType tags, indexed by the tag.
inline const char* const types[6] = {" BYTE_2D", " SHORT_2D", " INT_2D",
                                     " FLOAT_2D", " DOUBLE_2D", " UNKNOWN"};

template <class T>
class Image {
public:
    /// Border content of pad().
    enum PADDING_TYPE { PAD_ZERO = 0, PAD_MIRROR = 1, PAD_PERIODIC = 2 };

    static constexpr int kNameSize = 128;
    /// More elements than this cannot be addressed in one block.
    static constexpr std::size_t kMaxElements = static_cast<std::size_t>(-1) / 2 / sizeof(T);

    // --- construction, copying, storage ---------------------------------
    /// A zeroed w x h image (w, h >= 1), tag UNKNOWN, pid 0.
    Image(int w, int h, const char* name);
    /// An empty image: width = height = 0, no storage.
    explicit Image(const char* name = "");
    Image(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(const Image& other);
    virtual ~Image();

    /// Releases the storage, then allocates a zeroed w x h block. Name, tag
    /// and pid stay.
    void makeImage(int w, int h);
    /// Releases block and row table if present (width, height become 0);
    /// does nothing on an image without storage.
    void destroyImage();
    /// makeImage(w, h), then copies w*h elements (row after row) from data.
    void setPixels(int w, int h, const T* data);

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getSize() const { return width * height; }
    int& getType() { return type; }
    char* getName() { return name; }
    /// Copies at most 127 characters of s and zero-fills the rest of the buffer.
    void setName(const char* s);
    /// Start of the block (needs storage).
    T* getPixels() const { return pixels[0]; }
    /// Row pointer y, so that img[y][x] is element (x, y).
    T* operator[](int y) { return pixels[y]; }
    const T* operator[](int y) const { return pixels[y]; }

    void clearImage(T v);
    void clearImage();

    /// No image file format or display is defined: these print
    /// "Image: warning does nothing." and do nothing else.
    void readImage(const char* path);
    void writeImage();
    int showImage();

    // --- statistics, comparison, arithmetic (all need storage) ------------
    T min();
    T max();
    float avg();
    float dev();
    /// Same width and height and identical element bytes.
    int operator==(const Image& o);
    int operator!=(const Image& o);
    Image& operator+=(T v);
    Image& operator-=(T v);
    Image& operator*=(T v);
    /// Element-wise; on a size mismatch prints "The two images have different
    /// sizes" (no line end) and changes nothing.
    Image& operator+=(const Image& o);
    Image& operator-=(const Image& o);
    Image& operator*=(const Image& o);

    // --- geometry -----------------------------------------------------------
    /// Grows by px columns left and right and py rows top and bottom (px > 0).
    void pad(int px, int py, PADDING_TYPE mode);
    /// Keeps columns min(xa,xb) .. max(xa,xb)-1 and rows min(ya,yb) .. max(ya,yb)-1,
    /// clipped to the image.
    void crop(int xa, int ya, int xb, int yb);
    /// Grows an odd width and an odd height by one, repeating the last column/row.
    void makeEvenSized();
    /// Bresenham line, both ends included, no clipping.
    void drawLine(int x0, int y0, int x1, int y1, T v);
    /// Stops the display process `pid` (SIGUSR1, then waits); nothing if pid is 0.
    void closeWindow();

    // Data members, in this order.
    int width;
    int height;
    int type;
    T** pixels;
    char name[kNameSize];
    int pid;

private:
    void allocate(int w, int h, const char* operation);
};

// ---------------------------------------------------------------------------
// Implementation of storage, construction and copying.
// ---------------------------------------------------------------------------

#include <cstdio>
#include <cstring>
#include <new>

#include "volume/fatal.h"

template <class T>
void Image<T>::allocate(int w, int h, const char* operation) {
    // The system never asks for an empty block; a non-positive size is a
    // caller's error that must not turn into a wild allocation.
    FLUXSKEL_CHECK(w > 0 && h > 0, "Image", operation, "width>0 && height>0");
    pixels = new (std::nothrow) T*[static_cast<std::size_t>(h)]();
    FLUXSKEL_CHECK(pixels != nullptr, "Image", operation, "pixels");
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    T* block = count <= kMaxElements ? new (std::nothrow) T[count]() : nullptr;
    if (!block) {
        delete[] pixels;
        pixels = nullptr;
        ::fluxskel::fatal("Image", operation, "pixels[0]");
    }
    pixels[0] = block;
    for (int i = 1; i < h; ++i) pixels[i] = pixels[i - 1] + w;
    width = w;
    height = h;
}

template <class T>
Image<T>::Image(int w, int h, const char* n) : width(0), height(0), type(UNKNOWN), pixels(nullptr), pid(0) {
    setName(n);
    allocate(w, h, "Image");
}

template <class T>
Image<T>::Image(const char* n) : width(0), height(0), type(UNKNOWN), pixels(nullptr), pid(0) {
    setName(n);
}

template <class T>
Image<T>::Image(const Image& other)
    : width(other.width), height(other.height), type(other.type), pixels(nullptr), pid(other.pid) {
    setName(other.name);
    if (other.width * other.height != 0 && other.pixels)
        setPixels(other.width, other.height, other.getPixels());
}

template <class T>
Image<T>::Image(Image&& other) noexcept
    : width(other.width), height(other.height), type(other.type), pixels(other.pixels), pid(other.pid) {
    std::memcpy(name, other.name, kNameSize);
    other.pixels = nullptr;
    other.width = other.height = 0;
}

template <class T>
Image<T>& Image<T>::operator=(const Image& other) {
    if (&other == this) return *this;
    const int w = other.width, h = other.height;
    type = other.type;
    setName(other.name);
    if (w * h != 0 && other.pixels) {
        setPixels(w, h, other.getPixels());
    } else {
        destroyImage();
    }
    width = w;
    height = h;
    return *this;
}

template <class T>
Image<T>::~Image() {
    destroyImage();
}

template <class T>
void Image<T>::makeImage(int w, int h) {
    destroyImage();
    allocate(w, h, "makeImage");
}

template <class T>
void Image<T>::destroyImage() {
    if (!pixels) return;
    delete[] pixels[0];
    delete[] pixels;
    pixels = nullptr;
    width = height = 0;
}

template <class T>
void Image<T>::setPixels(int w, int h, const T* data) {
    makeImage(w, h);
    FLUXSKEL_CHECK(data != nullptr, "Image", "setPixels", "data");
    std::memcpy(pixels[0], data, sizeof(T) * static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
}

template <class T>
void Image<T>::setName(const char* s) {
    std::memset(name, 0, kNameSize);
    if (s) std::memcpy(name, s, strnlen(s, kNameSize - 1));
}

template <class T>
void Image<T>::clearImage(T v) {
    T* p = pixels[0];
    const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < n; ++i) p[i] = v;
}

template <class T>
void Image<T>::clearImage() {
    std::memset(pixels[0], 0, sizeof(T) * static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

template <class T>
void Image<T>::readImage(const char*) {
    std::printf("Image: warning does nothing.\n");
}

template <class T>
void Image<T>::writeImage() {
    std::printf("Image: warning does nothing.\n");
}

template <class T>
int Image<T>::showImage() {
    std::printf("Image: warning does nothing.\n");
    return 0;
}

// Statistics, comparison, arithmetic and geometry.
#include "volume/ImageOps.h"

extern template class Image<char>;
extern template class Image<unsigned char>;
extern template class Image<short>;
extern template class Image<int>;
extern template class Image<float>;
extern template class Image<double>;
