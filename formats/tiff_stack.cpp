#include "formats/tiff_stack.h"

#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "formats/sample_io.h"
#include "process/message_sink.h"

namespace fluxskel {
namespace {

struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;

bool refuse(const std::string& why) {
    reportOut("readTIFFStack: %s.\n", why.c_str());
    return false;
}

struct Page {
    uint32_t width = 0, height = 0;
    SampleType type = SampleType::UInt8;
    bool compressed = false;
};

// Sample bytes per file byte that a compressed stack may claim before it
// is refused unread: deflate stops at 1032:1, LZW near 2730:1.
constexpr unsigned long long kMaxExpansion = 4096;

/// The stack's file must be able to hold its samples.
bool fileHoldsSamples(const char* path, unsigned long long sampleBytes, bool compressed) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return (unsigned long long)st.st_size * (compressed ? kMaxExpansion : 1) >= sampleBytes;
}

/// libtiff's warnings about the page being read: it replaces byte counts
/// that do not cover a strip with its own estimate, which reads whatever
/// bytes follow the strip.
struct Warnings {
    bool byteCounts = false;
};

int noteWarning(TIFF*, void* user, const char*, const char* fmt, va_list) {
    if (fmt && std::strstr(fmt, "StripByteCounts")) static_cast<Warnings*>(user)->byteCounts = true;
    return 1;  // handled: nothing is printed
}

int silenceError(TIFF*, void*, const char*, const char*, va_list) { return 1; }

/// The stack opened with the warnings noted in `warnings`.
TIFF* openStack(const char* path, Warnings& warnings) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, silenceError, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, noteWarning, &warnings);
    TIFF* t = TIFFOpenExt(path, "r", options);
    TIFFOpenOptionsFree(options);
    return t;
}

/// The current page's strips must lie in the file, and uncompressed ones
/// must hold their rows; false (with `error`) for a short strip.
bool stripsAreWhole(TIFF* t, const Page& page, unsigned long long fileSize, Warnings& warnings, std::string& error) {
    uint32_t rowsPerStrip = page.height;
    TIFFGetFieldDefaulted(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (rowsPerStrip == 0 || rowsPerStrip > page.height) rowsPerStrip = page.height;
    const uint32_t strips = TIFFNumberOfStrips(t);
    for (uint32_t s = 0; s < strips; ++s) {
        const unsigned long long offset = TIFFGetStrileOffset(t, s), bytes = TIFFGetStrileByteCount(t, s);
        const unsigned long long first = (unsigned long long)s * rowsPerStrip;
        const uint32_t rows =
            first >= page.height ? 0 : uint32_t(std::min<unsigned long long>(rowsPerStrip, page.height - first));
        const bool inFile = offset <= fileSize && bytes <= fileSize - offset;
        if (!inFile || (!page.compressed && bytes < TIFFVStripSize64(t, rows)))
            return error = "strip " + std::to_string(s + 1) +
                           " is shorter than its rows (the file is cut or its byte counts are wrong)",
                   false;
    }
    // libtiff reports the byte counts it replaced while reading the
    // directory or, deferred, its strips.
    if (warnings.byteCounts) return error = "its StripByteCounts are missing or do not cover its strips", false;
    return true;
}

/// The current page's layout; false (with `error`) for what cannot be read.
bool pageLayout(TIFF* t, Page& page, std::string& error) {
    uint16_t spp = 1, bits = 1, format = SAMPLEFORMAT_UINT, compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    page.compressed = compression != COMPRESSION_NONE;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &page.width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &page.height);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &format);
    if (TIFFIsTiled(t)) return error = "tiled pages are not supported", false;
    if (spp != 1) return error = "only one sample per pixel can be read, not " + std::to_string(spp), false;
    if (format == SAMPLEFORMAT_IEEEFP && bits == 32) return page.type = SampleType::Float32, true;
    const bool sign = format == SAMPLEFORMAT_INT;
    if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_INT)
        return error = "the sample format " + std::to_string(format) + " is not supported", false;
    if (bits == 8) return page.type = sign ? SampleType::Int8 : SampleType::UInt8, true;
    if (bits == 16) return page.type = sign ? SampleType::Int16 : SampleType::UInt16, true;
    return error = std::to_string(bits) + "-bit samples are not supported (8, 16 or 32-bit float)", false;
}

/// ImageJ's stacks carry their voxel size: 1 / resolution in x and y, the
/// description's "spacing=" in z. Sizes that cannot be a grid (a resolution
/// of 0, a spacing of 0) are kept for geometryProblem to refuse.
void imageJGeometry(TIFF* t, GridGeometry& g) {
    const char* text = nullptr;
    if (!TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &text) || !text || std::strncmp(text, "ImageJ=", 7) != 0) return;
    float xres = 0, yres = 0;
    if (TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres)) g.spacing[0] = 1.0 / double(xres);
    if (TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres)) g.spacing[1] = 1.0 / double(yres);
    if (const char* s = std::strstr(text, "\nspacing=")) g.spacing[2] = std::strtod(s + 9, nullptr);
}

}  // namespace

bool readTIFFStack(const char* path, int border, SampleGrid& grid) {
    grid = SampleGrid();
    // One refusal line instead of libtiff's own reports.
    Warnings warnings;
    TiffPtr t(openStack(path, warnings));
    if (!t) return refuse(std::string("cannot read a TIFF file from ") + path);
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return refuse(std::string(path) + " is not a regular file");
    // Every page's header first, so that nothing is allocated for a stack
    // that cannot be read.
    Page first;
    std::string error;
    long long pages = 0;
    bool compressed = false;
    for (;;) {
        Page page;
        if (!pageLayout(t.get(), page, error) || !stripsAreWhole(t.get(), page, st.st_size, warnings, error))
            return refuse("page " + std::to_string(pages + 1) + ": " + error);
        if (pages == 0) first = page;
        compressed = compressed || page.compressed;
        if (page.width != first.width || page.height != first.height || page.type != first.type)
            return refuse("page " + std::to_string(pages + 1) + " differs in size or type from the first page");
        if (++pages > 32767) return refuse("more than 32767 pages");
        if (TIFFLastDirectory(t.get())) break;
        // The chain goes on, but the next page cannot be read: cut short,
        // or looping back.
        if (!TIFFReadDirectory(t.get()))
            return refuse("page " + std::to_string(pages + 1) + " cannot be read (the chain of pages is cut or loops)");
    }
    if (!gridSizeFits(first.width, first.height, pages, border, error)) return refuse(error);
    const std::size_t rowSamples = first.width, bytes = std::size_t(sampleBytes(first.type));
    if (!fileHoldsSamples(path, (unsigned long long)rowSamples * first.height * pages * bytes, compressed))
        return refuse("the file is too short for the samples its pages announce");
    if (!TIFFSetDirectory(t.get(), 0)) return refuse("cannot go back to the first page");
    imageJGeometry(t.get(), grid.geometry);
    error = geometryProblem(grid.geometry);
    if (!error.empty()) return grid = SampleGrid(), refuse(error);
    reportOut("readTIFFStack: loading volume of dimensions: %u %u %lld.\n", first.width, first.height, pages);

    if (std::size_t(TIFFScanlineSize(t.get())) < rowSamples * bytes) return refuse("the rows are shorter than their width");
    std::vector<unsigned char> row(std::size_t(TIFFScanlineSize(t.get())));
    grid.samples.resize(rowSamples * first.height * std::size_t(pages));
    float* out = grid.samples.data();
    for (long long z = 0; z < pages; ++z) {
        if (z > 0 && !TIFFReadDirectory(t.get())) return grid = SampleGrid(), refuse("page " + std::to_string(z + 1) + " cannot be read");
        for (uint32_t y = 0; y < first.height; ++y, out += rowSamples) {
            if (TIFFReadScanline(t.get(), row.data(), y, 0) < 0)
                return grid = SampleGrid(), refuse("row " + std::to_string(y) + " of page " + std::to_string(z + 1) + " cannot be read");
            decodeSamples(row.data(), rowSamples, first.type, false, out);  // libtiff gives host order
        }
    }
    grid.size[0] = int(first.width);
    grid.size[1] = int(first.height);
    grid.size[2] = int(pages);
    return true;
}

}  // namespace fluxskel
