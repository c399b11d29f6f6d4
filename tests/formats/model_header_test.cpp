/*
 * Checks that a model file's grid size and sample type can be learned from its header alone, for
 * four file formats. Small builders make the header bytes in memory, and a table pairs them with
 * the expected result; one loop writes each to a temporary directory and peeks at it. Hardly any
 * sample data follow the headers, so a successful peek must not depend on the samples being there.
 * Headers that are cut short or lack needed lines, and a file that does not exist, must give
 * false.
 */
#include "formats/model_header.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

using fluxskel::ModelFormat;
using fluxskel::ModelHeader;

// Shifts an unsigned copy, lowest byte first, so the result does not depend on the host's byte
// order. As >> binds tighter than &, the mask applies to the shifted value.
std::string le64(long long v) {
    std::string s;
    for (int i = 0; i < 8; ++i) s += char((unsigned long long)v >> (8 * i) & 0xff);
    return s;
}

// One zero byte and three 8-byte numbers make 25 bytes, with the depth first and the width last,
// the reverse of the order in ModelHeader's checks.
std::string binaryField(long long depth, long long height, long long width) {
    return std::string(1, '\0') + le64(depth) + le64(height) + le64(width);
}

std::string avs(const std::string& type) {
    return "# c\nndim=3\ndim1=4\ndim2=5\ndim3=6\nnspace=3\nveclen=1\ndata=" + type + "\nfield=uniform\n";
}

// POINT_DATA must agree with DIMENSIONS: 3 * 4 * 5 = 60. The caller supplies the scalars line,
// where the sample type is named or absent.
std::string vtk(const std::string& scalars) {
    return "# vtk DataFile Version 3.0\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS 3 4 5\nORIGIN 0 0 0\n"
           "SPACING 1 1 1\nPOINT_DATA 60\n" + scalars + "\nLOOKUP_TABLE default\n";
}

// The depth 2^32 + 21 would shrink to 21 if it passed through 32 bits. The cut binary header keeps
// 20 of 25 bytes, ending inside the width.
TEST(ModelHeader, EveryFormatGivesItsGridAndSampleType) {
    struct Case {
        const char* name;
        ModelFormat format;
        std::string bytes;
        bool parsed;
        long long w, h, d;
        std::string type;
        bool bytesSamples;
    } const cases[] = {
        {"a.fld", ModelFormat::AVSField, avs("byte"), true, 4, 5, 6, "byte", true},
        {"b.fld", ModelFormat::AVSField, avs("float"), true, 4, 5, 6, "float", false},
        {"c.fld", ModelFormat::AVSField, "# only a comment\n", false, 0, 0, 0, "", true},
        {"d.fld", ModelFormat::AVSField, "ndim=2\n", false, 0, 0, 0, "", true},
        // DIMENSIONS lists the planes first, then the columns, then the rows.
        {"a.vtk", ModelFormat::VTKField, vtk("SCALARS s unsigned_char 1"), true, 4, 5, 3, "unsigned_char", true},
        {"b.vtk", ModelFormat::VTKField, vtk("SCALARS s char"), true, 4, 5, 3, "char", true},
        {"c.vtk", ModelFormat::VTKField, vtk("SCALARS s float 1"), true, 4, 5, 3, "float", false},
        {"d.vtk", ModelFormat::VTKField, vtk("COLOR_SCALARS s 1"), true, 4, 5, 3, "", true},
        {"e.vtk", ModelFormat::VTKField, "# vtk\nASCII\n", false, 0, 0, 0, "", true},
        {"a.dat", ModelFormat::BinaryField, binaryField(2, 3, 4), true, 4, 3, 2, "", true},
        {"b.dat", ModelFormat::BinaryField, binaryField((1LL << 32) + 21, 3, 4), true, 4, 3, (1LL << 32) + 21, "",
         true},
        {"c.dat", ModelFormat::BinaryField, binaryField(2, 3, 4).substr(0, 20), false, 0, 0, 0, "", true},
        {"a.nrrd", ModelFormat::NRRD, "NRRD0004\ntype: uint8\ndimension: 3\nsizes: 7 8 9\nencoding: raw\n\n", true, 7,
         8, 9, "", true},
        {"b.nrrd", ModelFormat::NRRD, "NRRD0004\ntype: uint8\n", false, 0, 0, 0, "", true},
    };
    testutil::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        testutil::writeFile(path, c.bytes);
        ModelHeader h;
        ASSERT_EQ(fluxskel::peekModelHeader(path.c_str(), c.format, h), c.parsed) << c.name;
        // After a refusal the header's fields carry no promise, so they are compared only for
        // files that parsed.
        if (!c.parsed) continue;
        EXPECT_EQ(h.width, c.w) << c.name;
        EXPECT_EQ(h.height, c.h) << c.name;
        EXPECT_EQ(h.depth, c.d) << c.name;
        EXPECT_EQ(h.sampleType, c.type) << c.name;
        EXPECT_EQ(h.samplesAreBytes, c.bytesSamples) << c.name;
    }
    ModelHeader h;
    EXPECT_FALSE(fluxskel::peekModelHeader(dir.file("missing.vtk").c_str(), ModelFormat::VTKField, h));
}

}  // namespace
