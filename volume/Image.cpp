// Storage, construction and copying of Image<T>, and the one instantiation of
// Image<T> for every element type (the members of volume/ImageOps.cpp are
// instantiated there).
#include "volume/Image.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "process/fatal.h"

// Manages an image's storage as two heap blocks, the row table and the elements, built by allocate
// and freed by destroyImage. The sized constructors and makeImage call allocate directly;
// setPixels calls makeImage and then copies, and copy construction and assignment use setPixels
// when the source has elements. The move constructor takes over the source's blocks instead.
// allocate sets width and height last, once both blocks exist.
template <class T>
void Image<T>::allocate(int w, int h, const char* operation, bool zeroed) {
    // The system never asks for an empty block; a non-positive size is a
    // caller's error that must not turn into a wild allocation.
    FLUXSKEL_CHECK(w > 0 && h > 0, "Image", operation, "width>0 && height>0");
    pixels = new (std::nothrow) T*[static_cast<std::size_t>(h)]();
    FLUXSKEL_CHECK(pixels != nullptr, "Image", operation, "pixels");
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // A count beyond kMaxElements is handled like a failed allocation. The trailing () zero-fills;
    // without it the elements are left unset.
    T* block = count > kMaxElements ? nullptr : zeroed ? new (std::nothrow) T[count]() : new (std::nothrow) T[count];
    if (!block) {
        delete[] pixels;
        pixels = nullptr;
        ::fluxskel::fatal("Image", operation, "pixels[0]");
    }
    pixels[0] = block;
    // With w = 4, row 1 starts at element 4 and row 2 at element 8.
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
Image<T>::Image(int w, int h, const char* n, Unfilled)
    : width(0), height(0), type(UNKNOWN), pixels(nullptr), pid(0) {
    setName(n);
    allocate(w, h, "Image", false);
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
    // Left without storage, the source's destructor frees nothing.
    other.pixels = nullptr;
    other.width = other.height = 0;
}

template <class T>
Image<T>& Image<T>::operator=(const Image& other) {
    // Self-assignment has to stop here, since setPixels frees the old elements before it copies.
    if (&other == this) return *this;
    const int w = other.width, h = other.height;
    type = other.type;
    setName(other.name);
    if (w * h != 0 && other.pixels) {
        setPixels(w, h, other.getPixels());
    } else {
        destroyImage();
    }
    // destroyImage leaves the size alone when there was no storage, so it is set here for both
    // branches.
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
    // The element block goes first, because its address is held in the row table.
    delete[] pixels[0];
    delete[] pixels;
    pixels = nullptr;
    width = height = 0;
}

template <class T>
void Image<T>::setPixels(int w, int h, const T* data) {
    // This frees the present block, so data must not point into this image.
    makeImage(w, h);
    FLUXSKEL_CHECK(data != nullptr, "Image", "setPixels", "data");
    std::memcpy(pixels[0], data, sizeof(T) * static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
}

template <class T>
void Image<T>::setName(const char* s) {
    std::memset(name, 0, kNameSize);
    // At most 127 bytes go into a zeroed buffer, so the name always ends in a zero byte; a null s
    // gives an empty name.
    if (s) std::memcpy(name, s, strnlen(s, kNameSize - 1));
}

template <class T>
void Image<T>::clearImage(T v) {
    T* p = pixels[0];
    // Widened before the multiplication, so the product is not formed in int.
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

#define FLUXSKEL_INSTANTIATE_IMAGE(T) template class Image<T>;
FLUXSKEL_IMAGE_ELEMENT_TYPES(FLUXSKEL_INSTANTIATE_IMAGE)
#undef FLUXSKEL_INSTANTIATE_IMAGE
