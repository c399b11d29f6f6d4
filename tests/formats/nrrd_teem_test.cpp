// The teem-based NRRD reader: detached headers with raw, gzip and ASCII
// data files, attached files, the geometry as stated, and the refusals.
#include "formats/nrrd_teem.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "tests/test_util.h"

namespace {

using fluxskel::SampleGrid;

// 3 x 2 x 2 samples i * 7 - 20 as big-endian int16.
std::string samplesBE() {
    // The values run from -20 to 57, so both signs occur; -20 is stored as ff ec. The big-endian
    // order has to match the endian line in kHeader.
    std::string s;
    for (int i = 0; i < 12; ++i) {
        const int v = i * 7 - 20;
        s += char((v >> 8) & 255), s += char(v & 255);
    }
    return s;
}

// The file must be closed before it is read back, since gzclose writes the last compressed bytes
// and the trailer.
std::string gzipped(const std::string& raw, const std::string& path) {
    gzFile gz = gzopen(path.c_str(), "wb");
    gzwrite(gz, raw.data(), unsigned(raw.size()));
    gzclose(gz);
    return testutil::readFile(path);
}

// Ends without an encoding and without the blank line that closes an attached header, so that each
// case can add its own. The direction (0,0.5,0) gives axis 0 the spacing 0.5 and the unit
// direction (0,1,0).
const char* const kHeader =
    "NRRD0004\ntype: short\ndimension: 3\nsizes: 3 2 2\nendian: big\nspace: left-posterior-superior\n"
    "space directions: (0,0.5,0) (2,0,0) (0,0,3)\nspace origin: (1,2,3)\n";

TEST(NRRDTeem, DetachedAndAttachedFilesGiveTheSameGrid) {
    testutil::TempDir dir;
    testutil::writeFile(dir.file("s.raw"), samplesBE());
    gzipped(samplesBE(), dir.file("s.raw.gz"));
    std::string ascii;
    // The values are written with x fastest and a line break after every third one, one row of the
    // grid per line.
    for (int i = 0; i < 12; ++i) ascii += std::to_string(i * 7 - 20) + (i % 3 == 2 ? "\n" : " ");
    testutil::writeFile(dir.file("s.txt"), ascii);
    // The detached headers name their data without a directory, so the reader has to look beside
    // the header and not in the working directory. The attached case adds the blank line and puts
    // the samples straight after it.
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"raw.nhdr", std::string(kHeader) + "encoding: raw\ndata file: s.raw\n"},
        {"gzip.nhdr", std::string(kHeader) + "encoding: gzip\ndata file: s.raw.gz\n"},
        {"ascii.nhdr", std::string(kHeader) + "encoding: ascii\ndata file: s.txt\n"},
        {"attached.nrrd", std::string(kHeader) + "encoding: raw\n\n" + samplesBE()},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        testutil::writeFile(path, c.text);
        SampleGrid g;
        // Two forms of the geometry come back: n keeps the header's text, such as "(0,0.5,0)",
        // while g.geometry holds the numbers derived from it. Both are checked below, as a change
        // to one need not show in the other.
        fluxskel::NrrdGeometry n;
        bool ok = false;
        const std::string out = testutil::stdoutOf([&] { ok = fluxskel::readNRRDTeem(path.c_str(), 2, g, n); });
        ASSERT_TRUE(ok) << c.name << ": " << out;
        EXPECT_EQ(out, "readNRRDTeem: loading volume of dimensions: 3 2 2.\n");
        ASSERT_EQ(g.samples.size(), 12u);
        for (int i = 0; i < 12; ++i) ASSERT_EQ(g.samples[i], float(i * 7 - 20)) << c.name;
        EXPECT_EQ(n.space, "left-posterior-superior");
        EXPECT_EQ(n.directions[0], "(0,0.5,0)");
        EXPECT_EQ(n.origin, "(1,2,3)");
        EXPECT_EQ(g.geometry.spacing[0], 0.5);
        EXPECT_EQ(g.geometry.directions[0][1], 1);
        EXPECT_EQ(g.geometry.origin[2], 3);
    }
}

TEST(NRRDTeem, PerAxisSpacings) {
    testutil::TempDir dir;
    const std::string path = dir.file("sp.nrrd");
    // One-byte samples need no endian line, and the two letters are exactly the data of a 2 x 1 x
    // 1 grid.
    testutil::writeFile(path, "NRRD0004\ntype: uchar\ndimension: 3\nsizes: 2 1 1\nspacings: 0.5 1 4\nencoding: raw\n\nab");
    SampleGrid g;
    fluxskel::NrrdGeometry n;
    // ASSERT_TRUE can only be used where the enclosing function returns void, which this lambda
    // does.
    testutil::stdoutOf([&] { ASSERT_TRUE(fluxskel::readNRRDTeem(path.c_str(), 2, g, n)); });
    EXPECT_EQ(n.spacings[0], "0.5");
    EXPECT_EQ(n.spacings[2], "4");
    // Spacings alone say nothing about orientation, so the geometry must not claim a space.
    EXPECT_FALSE(n.hasSpace());
    EXPECT_EQ(g.geometry.spacing[2], 4);
    EXPECT_EQ(g.samples[1], float('b'));
}

TEST(NRRDTeem, RefusedBeforeTheSamplesAreAllocated) {
    testutil::TempDir dir;
    // Samples are 8-byte doubles, so a 2 x 2 x 2 grid announces 64 bytes. The cases append sizes,
    // encoding and data to one of these two beginnings.
    const std::string head = "NRRD0004\ntype: double\ndimension: 3\nendian: little\n";
    const std::string flat = "NRRD0004\ntype: double\ndimension: 2\nendian: little\n";
    testutil::writeFile(dir.file("small.raw"), "12345678");
    // Each slab holds 2 x 2 doubles, so the two together would fill the grid and the numbered list
    // is refused for its form alone. The geometry cases point at s001.raw, which has half the
    // bytes they announce, and still expect the geometry reason: the geometry must be judged
    // before the data size.
    for (const char* slab : {"s001.raw", "s002.raw"}) testutil::writeFile(dir.file(slab), std::string(32, '\0'));
    const std::string doubles = testutil::gzipBytes(std::string(64, '\0'));  // 2 x 2 x 2
    testutil::writeFile(dir.file("crc.gz"), testutil::withBadChecksum(doubles));
    testutil::writeFile(dir.file("trailer.gz"), doubles.substr(0, doubles.size() - 8));
    // A complete gzip file with a valid checksum, four bytes short of the grid, so only a count of
    // the unpacked bytes can expose it.
    testutil::writeFile(dir.file("short.gz"), testutil::gzipBytes(std::string(60, '\0')));
    // For attached raw data the size in the message is that of the whole file, header included:
    // the lines after head take 22 + 14 + 1 bytes and the samples 8, hence the 45. The grid of
    // 1000 x 1000 x 1000 doubles would need 8 GB, so a reader that allocated first would be costly
    // here.
    struct Case {
        std::string text, reason;
    } cases[] = {
        {flat + "sizes: 2 2\nencoding: raw\n\n", "only 3-dimensional volumes are supported, not 2"},
        {head + "sizes: 2 2\nencoding: raw\n\n", "parsed 2 values, but dimension is 3"},  // teem's reason
        {head + "sizes: 1000 1000 1000\nencoding: raw\n\n12345678",
         "the data hold " + std::to_string(head.size() + 45) + " bytes, too few for 1000000000 samples in raw encoding"},
        {head + "sizes: 100 100 100\nencoding: gzip\ndata file: small.raw\n",
         "the data hold 8 bytes, too few for 1000000 samples in gzip encoding"},
        {head + "sizes: 2 2 2\nencoding: raw\ndata file: /dev/zero\n", "the data file /dev/zero is not a regular file"},
        {head + "sizes: 2 2 2\nencoding: raw\ndata file: missing.raw\n",
         "couldn't open \"" + dir.file("missing.raw") + "\" (data file 1 of 1) for reading"},
        {head + "sizes: 40000 1 1\nencoding: raw\n\n", "40000 x 1 x 1 voxels exceed 32767 per axis"},
        {head + "sizes: 2 2 2\nencoding: raw\ndata file: s%03d.raw 1 2 1\n", "numbered lists of data files are not supported"},
        // gzip data that are damaged, cut inside their trailer, or short:
        // teem would allocate, then say "data read error".
        {head + "sizes: 2 2 2\nencoding: gzip\ndata file: crc.gz\n",
         "the gzip data fail their checksum (" + dir.file("crc.gz") + ")"},
        {head + "sizes: 2 2 2\nencoding: gzip\ndata file: trailer.gz\n",
         "the gzip data end before their checksum (" + dir.file("trailer.gz") + ")"},
        {head + "sizes: 2 2 2\nencoding: gzip\ndata file: short.gz\n",
         "the header announces 64 data bytes, the gzip data hold 60"},
        {head + "sizes: 2 2 2\nencoding: gzip\n\n" + testutil::withBadChecksum(doubles),
         "the gzip data fail their checksum (" + dir.file("bad.nhdr") + ")"},
        // Geometry that cannot be a grid: teem parses it, the grid refuses it.
        {head + "sizes: 2 2 2\nspacings: 1 nan 1\nencoding: raw\ndata file: s001.raw\n",
         "the spacing nan along y is not a finite number"},
        {head + "sizes: 2 2 2\nspacings: 1 1 1e-20\nencoding: raw\ndata file: s001.raw\n",
         "the spacing 1e-20 along z is below 1e-18, where distances would not be finite"},
        {head + "sizes: 2 2 2\nspace: RAS\nspace directions: (1,0,0) (0,0,0) (0,0,1)\nencoding: raw\ndata file: s001.raw\n",
         "the spacing 0 along y is not above 0"},
        {head + "sizes: 2 2 2\nspace: RAS\nspace directions: (1,0,0) (0,1,0) (0,0,1)\nspace origin: (inf,inf,inf)\n"
                "encoding: raw\ndata file: s001.raw\n",
         "vector coefficient 0 can't be infinite"},  // teem's own reason
        {head + "sizes: 2 2 2\nspace: RAS\nspace directions: (1,0,0) (0,1,0) (0,0,1e200)\nencoding: raw\ndata file: s001.raw\n",
         "the spacing 1e+200 along z is above 1e+14, where distances would not be finite"},
    };
    for (const Case& c : cases) {
        // The name has to stay bad.nhdr, because the case with attached gzip data expects it in
        // its message.
        const std::string path = dir.file("bad.nhdr");
        testutil::writeFile(path, c.text);
        SampleGrid g;
        fluxskel::NrrdGeometry n;
        // Starts as true, so the check below passes only if the reader really returned false.
        bool ok = true;
        const std::string out = testutil::stdoutOf([&] { ok = fluxskel::readNRRDTeem(path.c_str(), 2, g, n); });
        EXPECT_FALSE(ok) << c.reason;
        EXPECT_EQ(out, "readNRRDTeem: " + c.reason + ".\n");
        EXPECT_TRUE(g.samples.empty());
    }
    // This is a well-formed 2 x 2 grey PNM image, a format teem can load by itself. The refusal
    // must therefore come from a check of the first bytes, not from a failed parse.
    const std::string pnm = dir.file("image.nhdr");
    testutil::writeFile(pnm, "P5\n2 2\n255\nabcd");
    SampleGrid grid;
    fluxskel::NrrdGeometry geometry;
    EXPECT_EQ(testutil::stdoutOf([&] { EXPECT_FALSE(fluxskel::readNRRDTeem(pnm.c_str(), 2, grid, geometry)); }),
              "readNRRDTeem: the file " + pnm + " does not begin with an NRRD magic (NRRD000x).\n");
    // teem's own reason for a header it cannot parse.
    const std::string path = dir.file("broken.nhdr");
    // The type name is unknown to teem, so its parser fails before any grid exists.
    testutil::writeFile(path, "NRRD0004\ntype: quaternion\n");
    SampleGrid g;
    fluxskel::NrrdGeometry n;
    const std::string out = testutil::stdoutOf([&] { EXPECT_FALSE(fluxskel::readNRRDTeem(path.c_str(), 2, g, n)); });
    // The wording belongs to teem and is not compared. What must hold is the 14-character prefix
    // and, below, a single line break, even though teem's error text can span several lines.
    EXPECT_EQ(out.compare(0, 14, "readNRRDTeem: "), 0) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
}

}  // namespace
