// PNG writer on libpng's setjmp error handling, kept to this one function.
#include "viewer/png_writer.h"

#include <png.h>

#include "process/atomic_file.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

namespace fluxskel {

namespace {

// libpng reports errors through these; the message is kept for the caller.
void pngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// The part that may long-jump: no object with a destructor lives here, the
// row table belongs to the caller.
bool encode(std::FILE* f, int width, int height, png_bytep* rows, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, pngError, pngWarning);
    if (!png) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePNG(const std::string& path, int width, int height, const unsigned char* rgb,
              std::string& error) {
    if (width < 1 || height < 1 || !rgb) {
        error = "empty picture";
        return false;
    }
    // Whole or not at all, never through a link (see process/atomic_file.h).
    AtomicFile file;
    if (!file.open(path, error)) return false;
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    const std::size_t stride = 3 * static_cast<std::size_t>(width);
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgb + stride * y);
    return encode(file.stream(), width, height, rows.data(), error) && file.commit(error);
}

}  // namespace fluxskel
