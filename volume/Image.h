// Image<T>: one slice of width x height elements of T.
//
// Layout: one contiguous, zero-filled block of width*height elements with a
// table of `height` row pointers; element (x, y) is img[y][x] = pixels[y][x],
// x runs along a row (fastest). Row y starts at pixels[0] + y*width.
// Either `pixels` is null (no storage) or the invariant above holds.
// Copies are deep: a copy owns its own block.
//
// Element types: the library holds Image<T> for exactly the types of
// FLUXSKEL_IMAGE_ELEMENT_TYPES (volume/Image.cpp); another type does not link
// until it is added there.
#pragma once

#include <cstddef>

/// Calls X(T) for every element type T of Image<T>.
#define FLUXSKEL_IMAGE_ELEMENT_TYPES(X) X(char) X(unsigned char) X(short) X(int) X(float) X(double)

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
    /// The same with the elements left as the allocator hands them over,
    /// for a caller that writes every element before reading any.
    struct Unfilled {};
    Image(int w, int h, const char* name, Unfilled);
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
    void allocate(int w, int h, const char* operation, bool zeroed = true);
};
