// The VTK-convention legacy reader: files written by VTK 9's own writer
// (python3-vtk9, at test time) against the arrays written, hand-made files
// for the header's variants, and the refusals.
#include "formats/vtk_standard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/test_util.h"
#include "pipeline/loadModel.h"

namespace {

using fluxskel::SampleGrid;

// The samples that tests/grids/write_fixtures.py writes on its 7 x 5 x 3 grid.
float expectedSample(bool bytes, int x, int y, int z) {
    // Float samples carry each coordinate in its own digits, so a swapped axis shows in the value:
    // (6, 4, 2) gives 6 + 400 + 20000 - 0.5 = 20405.5. Byte samples peak at the same corner with
    // (6 + 12 + 14) * 5 = 160, so the remainder by 256 changes nothing on this grid.
    return bytes ? float((x + 3 * y + 7 * z) * 5 % 256) : float(x + 100 * y + 10000 * z) - 0.5f;
}

// Exact comparison is possible because these numbers are all exact in binary, so they survive both
// the text header and the conversion to double. They differ from axis to axis, which exposes a
// mix-up.
void expectGeometry(const SampleGrid& g) {
    const double spacing[3] = {0.5, 0.25, 1.25}, origin[3] = {10, -20, 5.5};
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(g.geometry.spacing[a], spacing[a]);
        EXPECT_EQ(g.geometry.origin[a], origin[a]);
    }
}

TEST(VTKStandard, FilesOfVTK9sWriterLoadInTheirAxisOrder) {
    testutil::TempDir dir;
    const std::string cmd = "/usr/bin/python3 " FLUXSKEL_SOURCE_DIR "/tests/grids/write_fixtures.py vtk " + dir.path();
    // The script has to succeed before anything is read: an exit status other than 0 ends the test
    // here instead of failing later on absent files.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << "python3-vtk9 and python3-numpy are needed";
    struct Case {
        const char* file;
        bool bytes;
        // Encoding and type name as the reader's progress message words them.
        const char* loading;
    } cases[] = {
        {"u8_binary.vtk", true, "BINARY unsigned_char"},
        {"u8_ascii.vtk", true, "ASCII unsigned_char"},
        {"f32_binary.vtk", false, "BINARY float"},
        {"f32_ascii.vtk", false, "ASCII float"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.file);
        EXPECT_TRUE(fluxskel::hasVTKTitleLine(path.c_str())) << c.file;
        SampleGrid g;
        bool ok = false;
        // The lambda fills g and ok by reference while its standard output is captured, so the
        // message can be compared below and shown if the read fails.
        const std::string out = testutil::stdoutOf([&] { ok = fluxskel::readVTKStandard(path.c_str(), 2, g); });
        ASSERT_TRUE(ok) << c.file << ": " << out;
        EXPECT_EQ(out, "readVTKStandard: loading volume of dimensions: 7 5 3 (VTK axis order, " +
                           std::string(c.loading) + ").\n");
        // The sizes are asserted, not just expected, because the index formula below has 7 and 5
        // built in and would address wrong or absent samples on another grid.
        ASSERT_EQ(g.size[0], 7);
        ASSERT_EQ(g.size[1], 5);
        ASSERT_EQ(g.size[2], 3);
        // The flag is expected for unsigned_char files in both encodings, and not for float files.
        EXPECT_EQ(g.vtkByteMapping, c.bytes);
        // x runs fastest and z slowest: sample (1, 2, 1) sits at 1 + 7 * (2 + 5 * 1) = 50.
        for (int z = 0; z < 3; ++z)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x)
                    ASSERT_EQ(g.samples[x + 7 * (y + 5 * z)], expectedSample(c.bytes, x, y, z))
                        << c.file << " at " << x << " " << y << " " << z;
        expectGeometry(g);
    }
    // Through the loading stage: sample (x, y, z) lands at voxel (x+2, y+2, z+2).
    fluxskel::LoadOptions options;
    options.object.kind = fluxskel::ObjectRule::Kind::Level;
    // This level cuts through a row instead of between layers: at z = 1, y = 2 the sample at x = 0
    // is 10199.5 and stays background, the one at x = 1 is 10200.5 and becomes object.
    options.object.value = 10200;
    fluxskel::LoadedModel model;
    fluxskel::LoadFailure failure;
    std::string error;
    ASSERT_TRUE(fluxskel::loadModel(dir.file("f32_binary.vtk"), options, model, failure, error)) << error;
    // Two voxels are added on both sides of each axis: 7 + 4 = 11, 5 + 4 = 9, 3 + 4 = 7.
    ASSERT_EQ(model.width, 11);
    ASSERT_EQ(model.height, 9);
    ASSERT_EQ(model.depth, 7);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(model.volume(x + 2, y + 2, z + 2), expectedSample(false, x, y, z) > 10200 ? 255 : 0);
    EXPECT_EQ(model.geometry.directions[1], "(0,0.25,0)");
    // The origin is still the one in the file, not moved out by the border, which would give 10 -
    // 2 * 0.5 = 9 along x.
    EXPECT_EQ(model.geometry.origin, "(10,-20,5.5)");
}

std::string header(const std::string& encoding, const std::string& fields, const std::string& scalars) {
    // POINT_DATA is fixed at 6, which fits DIMENSIONS 3 2 1. The parts are joined without
    // separators, so a non-empty fields or scalars text has to bring its own line ends.
    return "# vtk DataFile Version 3.0\ntitle\n" + encoding + "\nDATASET STRUCTURED_POINTS\n" + fields +
           "POINT_DATA 6\n" + scalars;
}

std::string bigEndian16(std::initializer_list<int> values) {
    std::string s;
    // The high byte goes first, as legacy VTK binary data require. Negative values come out in
    // two's complement: -300 becomes the bytes FE D4.
    for (int v : values) s += char((v >> 8) & 255), s += char(v & 255);
    return s;
}

TEST(VTKStandard, HeaderVariantsAndTypes) {
    testutil::TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        float first, last;
        // Expected spacing along x and origin along z. The "short" case has no ORIGIN line and
        // expects 0.
        double spacingX, originZ;
    } cases[] = {
        // ORIGIN before SPACING, no lookup table line, CRLF line ends.
        {"order", "# vtk DataFile Version 2.0\r\nt\r\nASCII\r\nDATASET STRUCTURED_POINTS\r\nDIMENSIONS 3 2 1\r\n"
                  "ORIGIN 1 2 3\r\nSPACING 4 5 6\r\nPOINT_DATA 6\r\nSCALARS s int 1\r\n-7 2 3\r\n4 5 8\r\n",
         -7, 8, 4, 3},
        {"short", header("BINARY", "DIMENSIONS 3 2 1\nSPACING 2 1 1\n", "SCALARS s short\nLOOKUP_TABLE default\n") +
                      bigEndian16({-300, 1, 2, 3, 4, 1000}),
         -300, 1000, 2, 0},
        {"double", header("ASCII", "DIMENSIONS 3 2 1\nASPECT_RATIO 3 1 1\nORIGIN 0 0 -1.5\n",
                          "SCALARS s double\nLOOKUP_TABLE t\n0.25 1 2 3 4 1e30\n"),
         0.25f, 1e30f, 3, -1.5},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".vtk");
        testutil::writeFile(path, c.text);
        SampleGrid g;
        bool ok = false;
        const std::string out = testutil::stdoutOf([&] { ok = fluxskel::readVTKStandard(path.c_str(), 2, g); });
        ASSERT_TRUE(ok) << c.name << ": " << out;
        // This has to hold before front() and back() are called, which are undefined on an empty
        // vector.
        ASSERT_EQ(g.samples.size(), 6u);
        // The two end samples reveal a shifted start or a wrong byte order: FE D4 read the wrong
        // way round would be -11010 instead of -300.
        EXPECT_EQ(g.samples.front(), c.first) << c.name;
        EXPECT_EQ(g.samples.back(), c.last) << c.name;
        EXPECT_EQ(g.geometry.spacing[0], c.spacingX) << c.name;
        EXPECT_EQ(g.geometry.origin[2], c.originZ) << c.name;
        EXPECT_FALSE(g.vtkByteMapping);
    }
}

TEST(VTKStandard, RefusedWithOneLine) {
    testutil::TempDir dir;
    const std::string dims = "DIMENSIONS 3 2 1\n";
    struct Case {
        // The reason is stored without the reader's name in front and the full stop behind; the
        // comparison below adds both.
        std::string text, reason;
        // Empty for refusals that come before the loading message. Only the case with an 'x' among
        // its samples gets far enough to print it.
        std::string loading = "";  // printed before the samples are read
    } cases[] = {
        {"", "the file does not begin with \"# vtk DataFile\""},
        {"# vtk DataFile Version 3.0\nt\nTEXT\n", "the encoding line is neither ASCII nor BINARY"},
        {"# vtk DataFile Version 3.0\nt\nASCII\nDATASET POLYDATA\n", "only STRUCTURED_POINTS data sets can be read"},
        {header("ASCII", "", "SCALARS s int\n1 2 3 4 5 6\n"), "the header gives no DIMENSIONS"},
        {header("ASCII", "DIMENSIONS 3 2\n", ""), "bad DIMENSIONS line"},
        {header("ASCII", "DIMENSIONS 3 0 1\n", "SCALARS s int\n"), "the grid has no voxels (3 x 0 x 1)"},
        {header("ASCII", "DIMENSIONS 40000 1 1\n", "SCALARS s int\n"),
         "40000 x 1 x 1 voxels exceed 32767 per axis"},
        {header("ASCII", dims, "SCALARS s bit\n"), "scalar type 'bit' is not supported"},
        {header("ASCII", dims, "SCALARS s float 3\n"), "only SCALARS of one component can be read"},
        {header("ASCII", dims, "VECTORS v float\n"), "the point data begin with 'VECTORS', not SCALARS"},
        {header("ASCII", dims, "COLOR_SCALARS c 3\n"), "only one color component per sample can be read"},
        {header("BINARY", dims, "SCALARS s short\n") + "\x01\x02", "the header announces 6 samples, the file is too short for them"},
        {header("ASCII", dims, "SCALARS s int\n1 2 3 x 5 6\n"), "the samples end early or hold something that is not a number",
         "readVTKStandard: loading volume of dimensions: 3 2 1 (VTK axis order, ASCII int).\n"},
        {header("ASCII", dims + "CELL_DATA 2\n", ""), "unexpected line 'CELL_DATA 2' before POINT_DATA"},
        // Geometry that cannot be a grid.
        {header("ASCII", dims + "SPACING 1 0 1\n", "SCALARS s int\n1 2 3 4 5 6\n"), "the spacing 0 along y is not above 0"},
        {header("ASCII", dims + "ASPECT_RATIO 1 1 -1\n", "SCALARS s int\n1 2 3 4 5 6\n"),
         "the spacing -1 along z is not above 0"},
        {header("ASCII", dims + "SPACING 1e300 1 1\n", "SCALARS s int\n1 2 3 4 5 6\n"),
         "the spacing 1e+300 along x is above 1e+14, where distances would not be finite"},
        {header("ASCII", dims + "ORIGIN nan 0 0\n", "SCALARS s int\n1 2 3 4 5 6\n"), "bad ORIGIN line"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("bad.vtk");
        testutil::writeFile(path, c.text);
        SampleGrid g;
        // Starting from true means that the check below passes only if the reader itself returned
        // false.
        bool ok = true;
        const std::string out = testutil::stdoutOf([&] { ok = fluxskel::readVTKStandard(path.c_str(), 2, g); });
        EXPECT_FALSE(ok) << c.reason;
        // The entire output is compared, so a second message or a missing full stop fails too.
        EXPECT_EQ(out, c.loading + "readVTKStandard: " + c.reason + ".\n");
        // A refused file must leave no samples behind, even when numbers such as 1 2 3 were
        // readable before the bad one.
        EXPECT_TRUE(g.samples.empty());
    }
}

TEST(VTKStandard, OnlyAFileWithATitleLineTakesThisReader) {
    testutil::TempDir dir;
    struct Case {
        std::string text;
        bool title;
    } cases[] = {
        {"# vtk DataFile Version 3.0\nvtk output\nBINARY\n", true},
        {"# vtk DataFile Version 3.0\nvtk output\nASCII\n", true},
        {"# vtk DataFile Version 3.0\nBINARY\nDATASET STRUCTURED_POINTS\n", false},  // the '#'-titled layout
        {"# vtk DataFile Version 3.0\n# a comment title\nBINARY\n", false},
        {"# vtk\nASCII\n", false},
        {"vtk output\nBINARY\n", false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("m.vtk");
        testutil::writeFile(path, c.text);
        // The answer hinges on the second and third lines: a title that does not start with '#',
        // then the encoding. An encoding already on the second line means there is no title.
        EXPECT_EQ(fluxskel::hasVTKTitleLine(path.c_str()), c.title) << c.text;
    }
    // A file that cannot be opened gives a plain false.
    EXPECT_FALSE(fluxskel::hasVTKTitleLine(dir.file("missing.vtk").c_str()));
}

}  // namespace
