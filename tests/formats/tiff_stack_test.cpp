// The TIFF stack reader on stacks written by libtiff: 8- and 16-bit,
// signed and float samples, compression, ImageJ's voxel size, refusals.
#include "formats/tiff_stack.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

using fluxskel::SampleGrid;

struct Stack {
    int width = 5, height = 3, pages = 4;
    int bits = 8, format = SAMPLEFORMAT_UINT, spp = 1, compression = COMPRESSION_NONE;
    int oddPage = -1;  // a page of another width
    const char* description = nullptr;
};

double sample(int x, int y, int z) { return x + 10 * y + 50 * z; }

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
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 2);
        if (s.description) {
            TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, s.description);
            TIFFSetField(t, TIFFTAG_XRESOLUTION, 4.0);
            TIFFSetField(t, TIFFTAG_YRESOLUTION, 0.5);
        }
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        std::vector<unsigned char> row(std::size_t(w) * s.spp * s.bits / 8);
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < w * s.spp; ++x) {
                const double v = sample(x, y, z) * (s.bits == 16 ? 100 : 1) * (s.format == SAMPLEFORMAT_INT ? -1 : 1);
                if (s.bits == 8) row[x] = static_cast<unsigned char>(static_cast<int>(v) & 255);
                if (s.bits == 16) reinterpret_cast<int16_t*>(row.data())[x] = static_cast<int16_t>(v);
                if (s.bits == 32) reinterpret_cast<float*>(row.data())[x] = float(v) + 0.25f;
            }
            ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        }
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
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
        EXPECT_EQ(g.geometry.spacing[2], 1);
    }
}

TEST(TIFFStack, ImageJsVoxelSize) {
    testutil::TempDir dir;
    Stack s;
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
    wide.bits = 32;  // 32-bit integers
    struct Case {
        const char* name;
        Stack stack;
        std::string reason;
    } cases[] = {
        {"rgb", rgb, "page 1: only one sample per pixel can be read, not 3"},
        {"odd", odd, "page 3 differs in size or type from the first page"},
        {"wide", wide, "page 1: 32-bit samples are not supported (8, 16 or 32-bit float)"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".tif");
        writeStack(path, c.stack);
        SampleGrid g;
        bool ok = true;
        const std::string out = testutil::stdoutOf([&] { ok = fluxskel::readTIFFStack(path.c_str(), 2, g); });
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(out, "readTIFFStack: " + c.reason + ".\n");
        EXPECT_TRUE(g.samples.empty());
    }
    const std::string junk = dir.file("junk.tif");
    testutil::writeFile(junk, "II*\0garbage");
    SampleGrid g;
    EXPECT_EQ(testutil::stdoutOf([&] { EXPECT_FALSE(fluxskel::readTIFFStack(junk.c_str(), 2, g)); }),
              "readTIFFStack: cannot read a TIFF file from " + junk + ".\n");
}

}  // namespace
