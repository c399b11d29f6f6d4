// The TIFF stack reader on stacks written by libtiff: 8- and 16-bit,
// signed and float samples, compression, ImageJ's voxel size, refusals.
#include "formats/tiff_stack.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

using fluxskel::SampleGrid;

// Describes a file for writeStack to produce; the defaults give a plain 8-bit stack, and a test
// changes only what it is about. oddPage = -1 matches no page. xResolution has an effect only
// together with a description. Two rows per strip split the 3 rows of a page into two strips.
struct Stack {
    int width = 5, height = 3, pages = 4;
    int bits = 8, format = SAMPLEFORMAT_UINT, spp = 1, compression = COMPRESSION_NONE;
    int oddPage = -1;  // a page of another width
    const char* description = nullptr;
    double xResolution = 4.0;
    int rowsPerStrip = 2;
};

// Gives each position of the default stack its own value, as x stays below 10 and x + 10 * y below
// 50. The largest is 4 + 20 + 150 = 174, which fits a byte, and 17400 after scaling by 100 still
// fits a signed 16-bit sample.
double sample(int x, int y, int z) { return x + 10 * y + 50 * z; }

// Returns void because the ASSERT macros need that. A failed one leaves only this function, and
// the calling test runs on.
void writeStack(const std::string& path, const Stack& s) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    for (int z = 0; z < s.pages; ++z) {
        const int w = z == s.oddPage ? s.width + 1 : s.width;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.spp);
        TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, s.format);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.spp == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
        if (s.description) {
            TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, s.description);
            TIFFSetField(t, TIFFTAG_XRESOLUTION, s.xResolution);
            TIFFSetField(t, TIFFTAG_YRESOLUTION, 0.5);
        }
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        // A row takes width * samples * bits / 8 bytes, so 5 pixels of 16 bits take 10.
        std::vector<unsigned char> row(std::size_t(w) * s.spp * s.bits / 8);
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < w * s.spp; ++x) {
                // The same factors reappear as scale and offset in the table of
                // PagesAreSlicesInEveryType, so a change here has to be made there too.
                const double v = sample(x, y, z) * (s.bits == 16 ? 100 : 1) * (s.format == SAMPLEFORMAT_INT ? -1 : 1);
                if (s.bits == 8) row[x] = static_cast<unsigned char>(static_cast<int>(v) & 255);
                if (s.bits == 16) reinterpret_cast<int16_t*>(row.data())[x] = static_cast<int16_t>(v);
                if (s.bits == 32) reinterpret_cast<float*>(row.data())[x] = float(v) + 0.25f;
            }
            ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        }
        // Finishes the page and starts an empty one, which is why the tags are set again inside
        // the loop.
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

// Builds the number from the highest byte down, whatever the byte order of the host: 01 02 00 00
// gives 0x0201 = 513. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended.
std::uint32_t le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Overwrites four bytes in place, so the offsets stored elsewhere in the file stay valid.
void setLe32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = char(v >> (8 * i));
}

/// Where the directory of `page` (from 0) lies in a little-endian file.
std::size_t directoryOf(const std::string& b, int page) {
    // The file header holds the offset of the first directory at byte 4. A directory is a 2-byte
    // count, entries of 12 bytes and the offset of the next directory; with 10 entries that offset
    // lies at at + 2 + 120. The mask keeps the 2-byte count out of the 4 bytes read.
    std::size_t at = le32(b, 4);
    for (int p = 0; p < page; ++p) at = le32(b, at + 2 + 12 * std::size_t(le32(b, at) & 0xffff));
    return at;
}

/// Where the value of `tag` in the directory at `dir` lies (inline values).
std::size_t entryValue(const std::string& b, std::size_t dir, int tag) {
    const int n = int(le32(b, dir) & 0xffff);
    for (int e = 0; e < n; ++e) {
        const std::size_t at = dir + 2 + 12 * std::size_t(e);
        // An entry holds the tag in 2 bytes, the type in 2 and the number of values in 4, so an
        // inline value starts at byte 8.
        if (int(le32(b, at) & 0xffff) == tag) return at + 8;
    }
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}

TEST(TIFFStack, PagesAreSlicesInEveryType) {
    testutil::TempDir dir;
    struct Case {
        const char* name;
        int bits, format, compression;
        double scale, offset;
    } cases[] = {
        {"u8", 8, SAMPLEFORMAT_UINT, COMPRESSION_NONE, 1, 0},
        {"u8-lzw", 8, SAMPLEFORMAT_UINT, COMPRESSION_LZW, 1, 0},
        {"u16-deflate", 16, SAMPLEFORMAT_UINT, COMPRESSION_ADOBE_DEFLATE, 100, 0},
        {"i16", 16, SAMPLEFORMAT_INT, COMPRESSION_NONE, -100, 0},
        {"f32", 32, SAMPLEFORMAT_IEEEFP, COMPRESSION_NONE, 1, 0.25},
    };
    for (const Case& c : cases) {
        Stack s;
        s.bits = c.bits, s.format = c.format, s.compression = c.compression;
        const std::string path = dir.file(std::string(c.name) + ".tif");
        writeStack(path, s);
        SampleGrid g;
        bool ok = false;
        const std::string out = testutil::stdoutOf([&] { ok = fluxskel::readTIFFStack(path.c_str(), 2, g); });
        ASSERT_TRUE(ok) << c.name << ": " << out;
        EXPECT_EQ(out, "readTIFFStack: loading volume of dimensions: 5 3 4.\n");
        ASSERT_EQ(g.samples.size(), 60u);
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 5; ++x)
                    ASSERT_EQ(g.samples[x + 5 * (y + 3 * z)], float(sample(x, y, z) * c.scale + c.offset)) << c.name;
        // Without a description the distance between slices falls back to 1.
        EXPECT_EQ(g.geometry.spacing[2], 1);
    }
}

TEST(TIFFStack, ImageJsVoxelSize) {
    testutil::TempDir dir;
    Stack s;
    // Only the z spacing comes from this text. In x and y the resolution tags count pixels per
    // unit, so the spacing is the inverse: 1 / 4 = 0.25 and 1 / 0.5 = 2.
    s.description = "ImageJ=1.53t\nimages=4\nslices=4\nunit=micron\nspacing=2.5\nloop=false\n";
    const std::string path = dir.file("imagej.tif");
    writeStack(path, s);
    SampleGrid g;
    testutil::stdoutOf([&] { ASSERT_TRUE(fluxskel::readTIFFStack(path.c_str(), 2, g)); });
    EXPECT_EQ(g.geometry.spacing[0], 0.25);
    EXPECT_EQ(g.geometry.spacing[1], 2);
    EXPECT_EQ(g.geometry.spacing[2], 2.5);
}

TEST(TIFFStack, RefusedWithOneLine) {
    testutil::TempDir dir;
    Stack rgb, odd, wide;
    rgb.spp = 3;
    odd.oddPage = 2;
    // The format stays SAMPLEFORMAT_UINT, so the bit depth passes for float data but the type does
    // not.
    wide.bits = 32;  // 32-bit integers
    Stack plain, oneStrip, packed, imageJ, noResolution;
    // With 3 rows per strip a page has a single strip, so its one byte count sits in the directory
    // entry itself, where entryValue looks for it.
    oneStrip.rowsPerStrip = 3;
    packed.rowsPerStrip = 3;
    packed.compression = COMPRESSION_LZW;
    imageJ.description = "ImageJ=1.53t\nimages=4\nslices=4\nspacing=0\n";
    noResolution.description = "ImageJ=1.53t\nimages=4\nslices=4\nspacing=1\n";
    // The x spacing is the inverse of the resolution, so 0 leads to the infinite spacing that the
    // reader must refuse.
    noResolution.xResolution = 0;
    using Damage = std::function<void(std::string&)>;
    const Damage none = [](std::string&) {};
    // Each damage edits the finished file. Cutting at 6 bytes into the third directory leaves its
    // count and part of its first entry. In the "short" case the strip needs 3 rows of 5 bytes, 15
    // in all, and its count is set to 5; in "beyond" the count of 100000 reaches past the end of
    // the file.
    struct Case {
        const char* name;
        Stack stack;
        std::string reason;
        Damage damage;
    } cases[] = {
        {"rgb", rgb, "page 1: only one sample per pixel can be read, not 3", none},
        {"odd", odd, "page 3 differs in size or type from the first page", none},
        {"wide", wide, "page 1: 32-bit samples are not supported (8, 16 or 32-bit float)", none},
        // The chain of pages cut inside the third page's directory, or
        // pointing back to the first page: read as 2 pages of 4 before.
        {"cut", plain, "page 3 cannot be read (the chain of pages is cut or loops)",
         [](std::string& b) { b.resize(directoryOf(b, 2) + 6); }},
        {"loop", plain, "page 3 cannot be read (the chain of pages is cut or loops)",
         [](std::string& b) {
             const std::size_t dir = directoryOf(b, 1);
             // Puts the offset of the first directory where the second keeps the offset of the
             // third, so following the chain would never end.
             setLe32(b, dir + 2 + 12 * std::size_t(le32(b, dir) & 0xffff), le32(b, 4));
         }},
        // A strip that runs past the end of the file, or whose byte count is
        // short of its rows: libtiff would read what follows it.
        {"beyond", packed, "page 2: strip 1 is shorter than its rows (the file is cut or its byte counts are wrong)",
         [](std::string& b) { setLe32(b, entryValue(b, directoryOf(b, 1), TIFFTAG_STRIPBYTECOUNTS), 100000); }},
        {"short", oneStrip, "page 2: its StripByteCounts are missing or do not cover its strips",
         [](std::string& b) { setLe32(b, entryValue(b, directoryOf(b, 1), TIFFTAG_STRIPBYTECOUNTS), 5); }},
        // ImageJ's voxel size that cannot be a grid.
        {"imagej", imageJ, "the spacing 0 along z is not above 0", none},
        {"resolution", noResolution, "the spacing inf along x is not a finite number", none},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".tif");
        writeStack(path, c.stack);
        std::string bytes = testutil::readFile(path);
        c.damage(bytes);
        testutil::writeFile(path, bytes);
        SampleGrid g;
        // Starts as true, so the check below passes only if the reader really returned false.
        bool ok = true;
        const std::string out = testutil::stdoutOf([&] { ok = fluxskel::readTIFFStack(path.c_str(), 2, g); });
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(out, "readTIFFStack: " + c.reason + ".\n");
        EXPECT_TRUE(g.samples.empty());
    }
    const std::string junk = dir.file("junk.tif");
    testutil::writeFile(junk, "II*\0garbage");
    SampleGrid g;
    // This file fails on opening, so the message names the path and no page.
    EXPECT_EQ(testutil::stdoutOf([&] { EXPECT_FALSE(fluxskel::readTIFFStack(junk.c_str(), 2, g)); }),
              "readTIFFStack: cannot read a TIFF file from " + junk + ".\n");
}

}  // namespace
