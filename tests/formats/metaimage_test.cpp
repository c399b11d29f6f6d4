// The MetaImage reader: samples in the header's file and in a data file,
// both byte orders, zlib data, HeaderSize, the geometry keys, refusals.
#include "formats/metaimage.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "tests/test_util.h"

namespace {

using fluxskel::SampleGrid;

// 4 x 3 x 2 samples x + 4y + 12z - 5 as 16-bit integers.
std::string samples16(bool bigEndian) {
    // The index i equals x + 4y + 12z, so x runs fastest. The values go from -5 to 18, and the
    // negative ones test sign extension: -5 is stored as fb ff in little endian.
    std::string s;
    for (int i = 0; i < 24; ++i) {
        const int v = i - 5;
        const char lo = char(v & 255), hi = char((v >> 8) & 255);
        s += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return s;
}

// Gives a zlib stream, which ends in a 4-byte checksum, not a gzip file with its 8-byte trailer.
// The buffer starts at the worst-case size; compress then sets size to the bytes it used, and
// without the resize the rest would follow the stream as padding.
std::string zlibbed(const std::string& raw) {
    uLongf size = compressBound(raw.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    out.resize(size);
    return out;
}

// ElementDataFile is left out on purpose: it ends the header, and with LOCAL the samples start
// right after its line. The cases add their own keys first and that key last.
const char* const kHeader =
    "ObjectType = Image\nNDims = 3\nBinaryData = True\nTransformMatrix = 0 1 0 -1 0 0 0 0 1\n"
    "Offset = 1.5 -2 3\nElementSpacing = 0.5 0.25 4\nDimSize = 4 3 2\nElementType = MET_SHORT\n";

// The reader reports on stdout, so the call runs inside the capture and hands its result out
// through ok. Tests can then check both the result and the exact text.
bool read(const std::string& path, SampleGrid& g, std::string& out) {
    bool ok = false;
    out = testutil::stdoutOf([&] { ok = fluxskel::readMetaImage(path.c_str(), 2, g); });
    return ok;
}

TEST(MetaImage, SampleLayoutsGiveTheSameGrid) {
    testutil::TempDir dir;
    testutil::writeFile(dir.file("be.raw"), samples16(true));
    // The ten digits in front shift the samples. HeaderSize = 10 skips them by count, while -1
    // takes the samples from the end of the file: 58 bytes less 48 sample bytes gives the same
    // start at 10.
    testutil::writeFile(dir.file("skip.raw"), "0123456789" + samples16(false));
    // The cases describe one grid in different ways, so a single set of checks serves them. The
    // CRLF header also spells the matrix as Orientation and leaves BinaryData out, so both must
    // work without kHeader's wording.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"local.mha", std::string(kHeader) + "ElementDataFile = LOCAL\n" + samples16(false)},
        {"msb.mhd", std::string(kHeader) + "BinaryDataByteOrderMSB = True\nElementDataFile = be.raw\n"},
        {"skip.mhd", std::string(kHeader) + "HeaderSize = 10\nElementDataFile = skip.raw\n"},
        {"last.mhd", std::string(kHeader) + "HeaderSize = -1\nElementDataFile = skip.raw\n"},
        {"zlib.mha", std::string(kHeader) + "CompressedData = True\nElementDataFile = LOCAL\n" + zlibbed(samples16(false))},
        {"crlf.mha", "ObjectType = Image\r\nNDims = 3\r\nDimSize = 4 3 2\r\nElementType = MET_SHORT\r\n"
                     "Offset = 1.5 -2 3\r\nElementSpacing = 0.5 0.25 4\r\nOrientation = 0 1 0 -1 0 0 0 0 1\r\n"
                     "ElementDataFile = LOCAL\r\n" + samples16(false)},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        testutil::writeFile(path, c.text);
        SampleGrid g;
        std::string out;
        ASSERT_TRUE(read(path, g, out)) << c.name << ": " << out;
        // Comparing the whole output also proves that a successful read prints nothing beyond this
        // line.
        EXPECT_EQ(out, "readMetaImage: loading volume of dimensions: 4 3 2.\n");
        ASSERT_EQ(g.samples.size(), 24u);
        // These small integers are exact in a float, so equality needs no tolerance.
        for (int i = 0; i < 24; ++i) ASSERT_EQ(g.samples[i], float(i - 5)) << c.name << " " << i;
        EXPECT_EQ(g.geometry.space, "left-posterior-superior");
        EXPECT_EQ(g.geometry.spacing[1], 0.25);
        EXPECT_EQ(g.geometry.origin[0], 1.5);
        EXPECT_EQ(g.geometry.directions[0][1], 1);  // row 0 of the matrix: axis 0 along y
        EXPECT_EQ(g.geometry.directions[1][0], -1);
    }
}

TEST(MetaImage, RefusedWithOneLine) {
    testutil::TempDir dir;
    const std::string local = "ElementDataFile = LOCAL\n";
    // The early texts stop before ElementDataFile and still expect their own reason, so a bad key
    // must be refused when its line is met, not once the header is complete. The later ones have a
    // valid 4 x 3 x 2 header of one-byte samples, 24 bytes in all, so that only the fault under
    // test remains. Cutting 4 bytes from a zlib stream removes just its checksum, and compressing
    // 20 bytes gives an intact stream that is too short for the grid.
    struct Case {
        std::string text, reason;
    } cases[] = {
        {"", "the header ends before ElementDataFile"},
        {"NDims = 2\n", "only 3-dimensional images are supported (NDims = 2)"},
        {"DimSize = 4 3\n", "bad DimSize"},
        {"ElementType = MET_FLOAT_ARRAY\n", "element type 'MET_FLOAT_ARRAY' is not supported"},
        {"ElementNumberOfChannels = 3\n", "only one channel per voxel can be read"},
        {"BinaryData = False\n", "text samples (BinaryData = False) are not supported"},
        {"no equals sign\n", "header line without '=': 'no equals sign'"},
        {"DimSize = 4 3 2\n" + local, "the header gives no DimSize or no ElementType"},
        {"DimSize = 4 0 2\nElementType = MET_UCHAR\n" + local, "the grid has no voxels (4 x 0 x 2)"},
        {"DimSize = 4 3 2\nElementType = MET_UCHAR\n" + local + "short", "the data file holds 5 bytes, too few for 24 sample bytes"},
        {"DimSize = 4 3 2\nElementType = MET_UCHAR\nElementDataFile = a.raw b.raw\n", "lists of data files are not supported"},
        {"DimSize = 4 3 2\nElementType = MET_UCHAR\nElementDataFile = /dev/zero\n", "the data file is not a regular file"},
        {"DimSize = 4 3 2\nElementType = MET_UCHAR\nCompressedData = True\n" + local + "not zlib data",
         "the compressed data are corrupt (incorrect header check)"},
        // Every sample there, but the checksum wrong or cut off.
        {"DimSize = 4 3 2\nElementType = MET_UCHAR\nCompressedData = True\n" + local +
             testutil::withBadChecksum(zlibbed(std::string(24, '\1')), true),
         "the compressed data fail their checksum"},
        {"DimSize = 4 3 2\nElementType = MET_UCHAR\nCompressedData = True\n" + local +
             zlibbed(std::string(24, '\1')).substr(0, zlibbed(std::string(24, '\1')).size() - 4),
         "the compressed data end before their checksum"},
        {"DimSize = 4 3 2\nElementType = MET_UCHAR\nCompressedData = True\n" + local + zlibbed(std::string(20, '\1')),
         "the header announces 24 data bytes, the compressed data hold 20"},
        // Geometry that cannot be a grid.
        {"DimSize = 4 3 2\nElementType = MET_UCHAR\nElementSpacing = 1 0 1\n" + local + std::string(24, '\1'),
         "the spacing 0 along y is not above 0"},
        {"DimSize = 4 3 2\nElementType = MET_UCHAR\nElementSpacing = 1 1 -2\n" + local + std::string(24, '\1'),
         "the spacing -2 along z is not above 0"},
        {"DimSize = 4 3 2\nElementType = MET_UCHAR\nElementSpacing = 1e-300 1 1\n" + local + std::string(24, '\1'),
         "the spacing 1e-300 along x is below 1e-18, where distances would not be finite"},
        {"DimSize = 4 3 2\nElementType = MET_UCHAR\nElementSize = 1 1e20 1\n" + local + std::string(24, '\1'),
         "the spacing 1e+20 along y is above 1e+14, where distances would not be finite"},
    };
    for (const Case& c : cases) {
        // The name is used again for each case, and writing the new text replaces the previous one
        // before the read.
        const std::string path = dir.file("bad.mha");
        testutil::writeFile(path, c.text);
        SampleGrid g;
        std::string out;
        EXPECT_FALSE(read(path, g, out)) << c.reason;
        const std::string loading = c.reason.compare(0, 11, "the samples") == 0
                                        ? "readMetaImage: loading volume of dimensions: 4 3 2.\n" : "";
        // The whole output is compared, so a second message or a missing full stop fails as well
        // as a wrong reason.
        EXPECT_EQ(out, loading + "readMetaImage: " + c.reason + ".\n");
        // The grid must stay empty even when the samples were complete and only a checksum or the
        // geometry was wrong.
        EXPECT_TRUE(g.samples.empty());
    }
}

}  // namespace
