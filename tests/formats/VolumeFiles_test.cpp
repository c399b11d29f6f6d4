/*
 * Writes small AVS, VTK and binary volume files byte by byte into a temporary directory, loads
 * them through the readers of Volume, and checks sizes, voxel values and printed text; the AVS
 * export is checked the other way round, from voxels to bytes. The helpers at the top build
 * headers and sample bytes without using the readers or the exporter, so the expected layout is
 * stated independently. Bad input falls into two groups: some files only print a message or leave
 * the volume empty, while others raise a fatal error, which fatalCondition turns into the text of
 * the failed check. Since readers print to stdout, tests capture it either to compare it or to
 * keep it out of the log.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/test_util.h"
#include "volume/Volume.h"
#include "process/fatal.h"

namespace {

using testutil::TempDir;
using testutil::writeFile;

// Empty voxels requested on each side of the loaded data. File sample (x, y, z) lands at (x+2,
// y+2, z+2) and each dimension grows by 4, which is where sizes such as 8, 9, 10 for a 4 x 5 x 6
// file come from.
constexpr int kBorder = 2;

// Values are meant to be 0 to 255; the cast keeps the low byte. Building by push_back keeps zero
// bytes, at which a string made from a plain C literal would end.
std::string bytesOf(const std::vector<int>& values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Samples 1, 2, 3, ... (mod 251, never 0) in file order.
std::string countingSamples(int n) {
    std::string s;
    // Runs from 1 to 251 and starts over: i = 250 gives 251, i = 251 gives 1. Having no zero means
    // a sample that strays into the border is noticed, and files of up to 251 samples have no
    // repeated value, so swapped axes show up.
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(1 + i % 251));
    return s;
}

// dim1 is x, the fastest axis. There are no form feeds after the last header line, so whatever a
// test appends starts directly behind max_ext.
std::string avsHeader(int dx, int dy, int dz, const char* type) {
    return "# AVS field file\n# second comment\nndim=3\ndim1=" + std::to_string(dx) + "\ndim2=" +
           std::to_string(dy) + "\ndim3=" + std::to_string(dz) + "\nnspace=3\nveclen=1\ndata=" + type +
           "\nfield=uniform\nmin_ext=0 0 0\nmax_ext=1 1 1\n";
}

// Passes a, b, c on in the order of the DIMENSIONS line; the tests expect them back as depth,
// width, height. BINARY stands on the second line with no title before it, because the reader is
// expected to refuse a file that has it on the third.
std::string vtkHeader(int a, int b, int c) {
    return "# vtk DataFile Version 3.0\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS " + std::to_string(a) +
           " " + std::to_string(b) + " " + std::to_string(c) +
           "\nORIGIN 0 0 0\nSPACING 1 1 1\nPOINT_DATA " + std::to_string(a * b * c) +
           "\nSCALARS scalars unsigned_char\nLOOKUP_TABLE default\n";
}

// Low byte first through shifts, so the result doesn't depend on the byte order of the host: 5
// becomes 05 00 00 00.
std::string le32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// Low word first, which makes all eight bytes little-endian. A negative int passed in is
// sign-extended on conversion, so -1 becomes eight FF bytes.
std::string le64(std::uint64_t v) { return le32(std::uint32_t(v)) + le32(std::uint32_t(v >> 32)); }

// Copies the bit pattern rather than converting the value: 0.5f is 0x3F000000 and is written as 00
// 00 00 3F.
std::string floatBits(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return le32(bits);
}

// One flag byte and three 64-bit sizes, 25 bytes in all, with the slowest axis first. A flag of 1
// marks the file as compressed, which the reader is expected to reject.
std::string datHeader(int depth, int height, int width, int flag = 0) {
    return std::string(1, char(flag)) + le64(depth) + le64(height) + le64(width);
}

// Runs `load` with fatal errors turned into exceptions; returns the failed
// condition text, or "" when nothing failed.
template <class F>
std::string fatalCondition(F load) {
    fluxskel::ScopedThrowingFatalHandler guard;
    testing::internal::CaptureStdout();
    std::string condition;
    try {
        load();
    } catch (const fluxskel::FatalError& e) {
        // Copied out because the exception ends with this block.
        condition = e.condition();
    }
    // Reached with or without a fatal error, so the capture is closed before the next case opens
    // one; gtest allows a single stdout capture at a time. The text itself is dropped.
    testing::internal::GetCapturedStdout();
    return condition;
}

// Looks only at voxels closer than b to a face. With width 8 and b = 2, x from 2 to 5 is inside
// and skipped; with b = 0 nothing is left to check and the result is true.
template <class T>
bool borderIsEmpty(Volume<T>& v, int b) {
    for (int z = 0; z < v.getDepth(); ++z)
        for (int y = 0; y < v.getHeight(); ++y)
            for (int x = 0; x < v.getWidth(); ++x) {
                const bool inside = x >= b && x < v.getWidth() - b && y >= b && y < v.getHeight() - b &&
                                    z >= b && z < v.getDepth() - b;
                if (!inside && v(x, y, z) != T(0)) return false;
            }
    return true;
}

// --- AVS field ------------------------------------------------------------------

TEST(ReadAVSField, LoadsBytesWithBorder) {
    TempDir dir;
    const std::string path = dir.file("m.fld");
    writeFile(path, avsHeader(4, 5, 6, "byte") + countingSamples(4 * 5 * 6));
    Volume<unsigned char> v;
    testing::internal::CaptureStdout();
    v.readAVSField(path.c_str(), kBorder);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "readAVSField: loading volume of dimensions: 4 5 6.\n");
    // ASSERT rather than EXPECT: with a wrong depth the voxel reads below would index outside the
    // volume.
    ASSERT_EQ(v.getDepth(), 10);
    EXPECT_EQ(v.getWidth(), 8);
    EXPECT_EQ(v.getHeight(), 9);
    // k + 4 * (j + 5 * i) is the sample's position in the file, x fastest. For k = 1, j = 2, i = 3
    // it is 1 + 4 * 17 = 69, so v(3, 4, 5) has to be 70.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 4; ++k) ASSERT_EQ(v(2 + k, 2 + j, 2 + i), 1 + (k + 4 * (j + 5 * i)) % 251);
    EXPECT_TRUE(borderIsEmpty(v, kBorder));
}

// Bytes go into a float volume unscaled, 255 staying 255.0, unlike the VTK reader, which maps
// sample values.
TEST(ReadAVSField, FloatVolumeKeepsByteValues) {
    TempDir dir;
    const std::string path = dir.file("m.fld");
    writeFile(path, avsHeader(2, 1, 1, "byte") + bytesOf({0, 255}));
    Volume<float> v;
    testing::internal::CaptureStdout();
    v.readAVSField(path.c_str(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(v(0, 0, 0), 0.0f);
    EXPECT_EQ(v(1, 0, 0), 255.0f);
}

TEST(ReadAVSField, OtherDataTypeLeavesZeroedVolumeAndSaysSo) {
    TempDir dir;
    const std::string path = dir.file("m.fld");
    // The body has the full four bytes per sample and none of them is zero, so a reader that took
    // any of it as samples would leave a nonzero maximum.
    writeFile(path, avsHeader(4, 5, 6, "float") + std::string(4 * 4 * 5 * 6, '\x7f'));
    Volume<unsigned char> v;
    testing::internal::CaptureStdout();
    v.readAVSField(path.c_str(), kBorder);
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 matches only at the start, so this checks that the dimensions line
    // comes first.
    EXPECT_EQ(out.rfind("readAVSField: loading volume of dimensions: 4 5 6.\n", 0), 0u);
    EXPECT_NE(out.find("not supported"), std::string::npos);
    ASSERT_EQ(v.getDepth(), 10);
    // Both start at 1 so that the expected 0 must have been written by getMinMax. A maximum of 0
    // in an unsigned type means the whole volume is zero.
    unsigned char mn = 1, mx = 1;
    v.getMinMax(mn, mx);
    EXPECT_EQ(mx, 0);
}

TEST(ReadAVSField, FormFeedsBeforeTheDataAreSamples) {
    TempDir dir;
    const std::string path = dir.file("m.fld");
    // The two form feeds are exactly the two samples the header promises. Skipping them as the
    // usual AVS separator would leave no data; they have to load as 12, the code of a form feed.
    writeFile(path, avsHeader(2, 1, 1, "byte") + "\f\f");
    Volume<unsigned char> v;
    testing::internal::CaptureStdout();
    v.readAVSField(path.c_str(), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(v(0, 0, 0), 12);
    EXPECT_EQ(v(1, 0, 0), 12);
}

// Having nothing but comments is neither fatal nor reported, whereas a line that is no comment and
// no ndim, such as "nonsense" in the next test, is fatal.
TEST(ReadAVSField, OnlyCommentsLeaveTheVolumeUntouched) {
    TempDir dir;
    const std::string path = dir.file("m.fld");
    writeFile(path, "# just\n# comments\n");
    Volume<unsigned char> v;
    testing::internal::CaptureStdout();
    v.readAVSField(path.c_str(), kBorder);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(v.getDepth(), 0);
}

TEST(ReadAVSField, MalformedHeadersAreFatal) {
    struct Case {
        std::string file;
        const char* condition;
    };
    const std::string ok = avsHeader(4, 5, 6, "byte");
    // The second member is the literal text of the failed check, so rewording a check in the
    // reader means changing it here too. The short file has 119 of 120 samples. The last two rows
    // carry no samples at all, so sizes must be checked before reading: 40000 is too large on its
    // own, while 2000 * 2000 * 2000 = 8,000,000,000 is too large only as a product, beyond a
    // 32-bit int.
    const Case cases[] = {
        {"ndim=2\ndim1=4\n", "dx==3"},
        {"nonsense\n", "dx==3"},
        {"ndim=3\ndim1=0\ndim2=5\ndim3=6\n", "dx>0"},
        {"ndim=3\ndimX=4\n", "dx>0"},
        {"ndim=3\ndim1=4\ndim2=0\ndim3=6\n", "dy>0"},
        {"ndim=3\ndim1=4\ndim2=5\ndim3=-1\n", "dz>0"},
        {ok + countingSamples(4 * 5 * 6 - 1), "read==dx*dy"},
        {"ndim=3\ndim1=40000\ndim2=5\ndim3=6\n", "dimensions fit the index types"},
        {"ndim=3\ndim1=2000\ndim2=2000\ndim3=2000\n", "dimensions fit the index types"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("m.fld");
        writeFile(path, c.file);
        Volume<unsigned char> v;
        EXPECT_EQ(fatalCondition([&] { v.readAVSField(path.c_str(), kBorder); }), c.condition) << c.file;
    }
}

// --- VTK structured points -----------------------------------------------------------

TEST(ReadVTKField, DimensionsAreDepthWidthHeight) {
    TempDir dir;
    const std::string path = dir.file("m.vtk");
    writeFile(path, vtkHeader(3, 4, 5) + countingSamples(3 * 4 * 5));
    Volume<unsigned char> v;
    testing::internal::CaptureStdout();
    v.readVTKField(path.c_str(), kBorder);
    // The header says 3 4 5, but the message gives width, height, depth, hence 4 5 3. With the
    // border these become 8, 9 and 7.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "readVTKField: loading volume of dimensions: 4 5 3.\n");
    ASSERT_EQ(v.getDepth(), 7);
    EXPECT_EQ(v.getWidth(), 8);
    EXPECT_EQ(v.getHeight(), 9);
    EXPECT_EQ(v(2, 2, 2), 1);  // first sample byte 1 -> 2*1-1
    // Without the border this is x = 1, y = 1, z = 0, at position 1 + 4 * 1 = 5 in rows of 4. Rows
    // of 3 would give 9 here and rows of 5 would give 13, so the value pins down which axis is the
    // width.
    EXPECT_EQ(v(3, 3, 2), 11); // sixth sample byte 6 -> 11
    EXPECT_TRUE(borderIsEmpty(v, kBorder));
}

TEST(ReadVTKField, SampleValuesMapTo2vMinus1) {
    const std::vector<int> samples = {0, 1, 100, 128, 255};
    // 0 stays 0 and other values v become 2v - 1, so 128 gives 255. From 129 on a byte wraps: 255
    // gives 509, stored as 509 - 256 = 253, while the float volume keeps 509.
    const int bytes[] = {0, 1, 199, 255, 253};
    const float floats[] = {0, 1, 199, 255, 509};
    TempDir dir;
    const std::string path = dir.file("m.vtk");
    writeFile(path, vtkHeader(1, 5, 1) + bytesOf(samples));
    Volume<unsigned char> u;
    Volume<float> f;
    Volume<char> c;
    testing::internal::CaptureStdout();
    u.readVTKField(path.c_str(), 0);
    f.readVTKField(path.c_str(), 0);
    c.readVTKField(path.c_str(), 0);
    testing::internal::GetCapturedStdout();
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(u(k, 0, 0), bytes[k]);
        EXPECT_EQ(f(k, 0, 0), floats[k]);
        EXPECT_EQ(c(k, 0, 0), static_cast<char>(bytes[k]));
    }
}

// Every byte value, in a row long enough for the vectorised conversion and
// its tail, against the formula.
TEST(ReadVTKField, EveryByteValueMapsTo2vMinus1) {
    std::vector<int> samples(300);
    // 7 and 256 share no factor, so the first 256 samples hit each byte value once, in mixed
    // order. The length of 300 is no multiple of 16, which leaves a remainder after full vector
    // blocks.
    for (std::size_t k = 0; k < samples.size(); ++k) samples[k] = int((k * 7) % 256);
    TempDir dir;
    const std::string path = dir.file("m.vtk");
    writeFile(path, vtkHeader(1, int(samples.size()), 1) + bytesOf(samples));
    Volume<unsigned char> u;
    testing::internal::CaptureStdout();
    u.readVTKField(path.c_str(), 0);
    testing::internal::GetCapturedStdout();
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const int v = samples[k];
        // Zero needs its own branch, as 2 * 0 - 1 is -1 and -1 % 256 stays -1 in C++. For v = 200
        // the result is 399 % 256 = 143.
        ASSERT_EQ(u(int(k), 0, 0), v == 0 ? 0 : (2 * v - 1) % 256) << "sample " << v;
    }
}

TEST(ReadVTKField, RefusedHeadersLeaveTheVolumeUnchanged) {
    struct Case {
        std::string file;
        const char* message;
    };
    const char* ascii = "readVTKField: cannot load asci files.\n";
    // The second line must be exactly BINARY: a title before it, a carriage return or a trailing
    // space all end in the same message as a real ASCII file, and so does an empty file. None of
    // these is fatal.
    const Case cases[] = {
        {"# vtk DataFile Version 3.0\nmy title\nBINARY\nDATASET STRUCTURED_POINTS\n", ascii},
        {"# vtk DataFile Version 3.0\nASCII\nDATASET STRUCTURED_POINTS\n", ascii},
        {"", ascii},
        {"# vtk\nBINARY\r\nDATASET STRUCTURED_POINTS\n", ascii},
        {"# vtk\nBINARY \nDATASET STRUCTURED_POINTS\n", ascii},
        {"# vtk\nBINARY\nDATASET POLYDATA\n", "readVTKField: can load only VTK structured points.\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("m.vtk");
        writeFile(path, c.file);
        Volume<unsigned char> v;
        testing::internal::CaptureStdout();
        v.readVTKField(path.c_str(), kBorder);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.file;
        EXPECT_EQ(v.getDepth(), 0);
    }
}

TEST(ReadVTKField, ColorScalarsWithoutLookupTable) {
    // VTK's own legacy writer: SPACING before ORIGIN, byte scalars declared as
    // COLOR_SCALARS and no LOOKUP_TABLE line.
    TempDir dir;
    const std::string path = dir.file("m.vtk");
    writeFile(path,
              "# vtk DataFile Version 5.1\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS 1 2 2\n"
              "SPACING 1 1 1\nORIGIN 0 0 0\nPOINT_DATA 4\nCOLOR_SCALARS ImageScalars 1\n" +
                  bytesOf({255, 0, 0, 128}));
    Volume<unsigned char> v;
    testing::internal::CaptureStdout();
    v.readVTKField(path.c_str(), kBorder);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(v.getDepth(), 5);
    // The bytes 255, 0, 0, 128 fill a 2 x 2 slice and map to 253, 0, 0, 255. Nonzero samples at
    // both ends make it visible if the data were taken to start a byte early or late.
    EXPECT_EQ(v(2, 2, 2), 253);
    EXPECT_EQ(v(3, 2, 2), 0);
    EXPECT_EQ(v(2, 3, 2), 0);
    EXPECT_EQ(v(3, 3, 2), 255);
}

TEST(ReadVTKField, BadDimensionsAndShortDataAreFatal) {
    struct Case {
        std::string file;
        const char* condition;
    };
    // Zero, non-numeric, incomplete and absent dimensions all have to fail the same positive-size
    // check. The short file has 59 of its 60 samples, and 100000 must be refused before any sample
    // is read, since that file has none.
    const Case cases[] = {
        {vtkHeader(0, 4, 5), "dx>0 && dy>0 && dz>0"},
        {"# v\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS x y z\n", "dx>0 && dy>0 && dz>0"},
        {"# v\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS 3 4\n", "dx>0 && dy>0 && dz>0"},
        {"# v\nBINARY\nDATASET STRUCTURED_POINTS\n", "dx>0 && dy>0 && dz>0"},
        {vtkHeader(3, 4, 5) + countingSamples(59), "read==dx*dy"},
        {vtkHeader(100000, 4, 5), "dimensions fit the index types"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("m.vtk");
        writeFile(path, c.file);
        Volume<unsigned char> v;
        EXPECT_EQ(fatalCondition([&] { v.readVTKField(path.c_str(), kBorder); }), c.condition) << c.file;
    }
}

TEST(ReadVTKField, VolumeOfSameDepthButOtherSizeIsRemade) {
    TempDir dir;
    const std::string path = dir.file("m.vtk");
    writeFile(path, vtkHeader(1, 6, 6) + countingSamples(36));
    // The depth already fits, so a reader that compared depth alone would keep slices far too
    // small for the 10 x 10 needed.
    Volume<unsigned char> v(2, 2, 5);  // depth 1 + 2*2, but 2 x 2 slices
    testing::internal::CaptureStdout();
    v.readVTKField(path.c_str(), kBorder);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(v.getWidth(), 10);
    EXPECT_EQ(v.getHeight(), 10);
    // Without the border this is x = 5, y = 5, position 5 + 6 * 5 = 35: the last sample, byte 36,
    // mapped to 71.
    EXPECT_EQ(v(7, 7, 2), 2 * 36 - 1);
}

// --- binary field -----------------------------------------------------------------------

struct SeedList {
    // Starts at a value no reader should return, so that a count of 0 in a test proves the reader
    // set it.
    int n = -1;
    int* pos = nullptr;
    float* vec = nullptr;
    // The struct owns the arrays a reader hands back through pos and vec. They are released with
    // delete[], so they must come from new[]; null pointers are fine. A copy would free the same
    // arrays twice, so pass the members, not the struct by value.
    ~SeedList() {
        delete[] pos;
        delete[] vec;
    }
};

TEST(ReadBinaryField, LoadsTwoValuedObjectWithoutSeeds) {
    TempDir dir;
    const std::string path = dir.file("m.dat");
    std::string samples(24, '\0');
    // Two different nonzero values, 1 and 200, must both load as 255: the format is reduced to
    // object or background.
    samples[0] = 1;
    samples[1] = char(200);
    writeFile(path, datHeader(2, 3, 4) + samples);
    Volume<unsigned char> v;
    SeedList s;
    testing::internal::CaptureStdout();
    v.readBinaryField(path.c_str(), kBorder, s.n, s.pos, s.vec);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "readBinaryField: loading volume of dimensions: 4 3 2.\n");
    EXPECT_EQ(v.getWidth(), 8);
    EXPECT_EQ(v.getHeight(), 7);
    EXPECT_EQ(v.getDepth(), 6);
    EXPECT_EQ(v(2, 2, 2), 255);
    EXPECT_EQ(v(3, 2, 2), 255);
    EXPECT_EQ(v(4, 2, 2), 0);
    // The file ends after its samples, which counts as no seeds rather than as an error. The
    // arrays are still allocated, so callers get non-null pointers even for a count of 0.
    EXPECT_EQ(s.n, 0);
    EXPECT_NE(s.pos, nullptr);
    EXPECT_NE(s.vec, nullptr);
    EXPECT_TRUE(borderIsEmpty(v, kBorder));
}

TEST(ReadBinaryField, ObjectValuePerElementType) {
    TempDir dir;
    const std::string path = dir.file("m.dat");
    writeFile(path, datHeader(1, 1, 2) + bytesOf({0, 7}));
    Volume<char> c;
    Volume<float> f;
    SeedList s1, s2;
    testing::internal::CaptureStdout();
    c.readBinaryField(path.c_str(), 0, s1.n, s1.pos, s1.vec);
    f.readBinaryField(path.c_str(), 0, s2.n, s2.pos, s2.vec);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(c(0, 0, 0), 0);
    // The object value 255 doesn't fit a signed char and comes out as -1, while the float volume
    // holds 255.0.
    EXPECT_EQ(c(1, 0, 0), -1);
    EXPECT_EQ(f(1, 0, 0), 255.0f);
}

TEST(ReadBinaryField, SeedsComeBackUnchangedByTheBorder) {
    TempDir dir;
    const std::string path = dir.file("m.dat");
    // Behind the samples come the seed count, then the positions as three ints per seed, then the
    // vectors as three floats per seed. The position 5, 6, 7 lies outside this 1 x 1 x 1 volume
    // and is still returned as it is, neither shifted by the border nor rejected.
    writeFile(path, datHeader(1, 1, 1) + bytesOf({1}) + le32(1) + le32(5) + le32(6) + le32(7) + floatBits(0.5f) +
                        floatBits(0.0f) + floatBits(-1.0f));
    Volume<unsigned char> v;
    SeedList s;
    testing::internal::CaptureStdout();
    v.readBinaryField(path.c_str(), kBorder, s.n, s.pos, s.vec);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(s.n, 1);
    EXPECT_EQ(s.pos[0], 5);
    EXPECT_EQ(s.pos[1], 6);
    EXPECT_EQ(s.pos[2], 7);
    EXPECT_EQ(s.vec[0], 0.5f);
    EXPECT_EQ(s.vec[1], 0.0f);
    EXPECT_EQ(s.vec[2], -1.0f);
}

TEST(ReadBinaryField, ShortSeedSectionReadsAsZeros) {
    TempDir dir;
    const std::string path = dir.file("m.dat");
    // Two seeds announced, one position record and half of another present.
    writeFile(path, datHeader(1, 1, 1) + bytesOf({1}) + le32(2) + le32(3) + le32(4) + le32(5) + le32(9));
    Volume<unsigned char> v;
    SeedList s;
    testing::internal::CaptureStdout();
    v.readBinaryField(path.c_str(), kBorder, s.n, s.pos, s.vec);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(s.n, 2);
    // The announced count of 2 is kept. The lone 9 begins the second position but that record is
    // incomplete, so pos[3] is 0 and not 9; the vectors, absent altogether, are zeros as well.
    const int pos[6] = {3, 4, 5, 0, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.pos[i], pos[i]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s.vec[i], 0.0f);
}

TEST(ReadBinaryField, MalformedFilesAreFatal) {
    struct Case {
        std::string file;
        const char* condition;
    };
    // A header that breaks off is fatal, unlike a seed section that does. The seed limit can't be
    // the number of samples in the file, since the test above has two seeds accepted for a single
    // sample; a million for one sample is refused.
    const Case cases[] = {
        {datHeader(2, 3, 4, 1) + std::string(24, '\0'), "!compressed"},
        {datHeader(2, 3, 0), "dx>0 && dy>0 && dz>0"},
        {datHeader(-1, 3, 4), "dx>0 && dy>0 && dz>0"},
        {datHeader(2, 3, 4) + std::string(23, '\0'), "read==dx*dy"},
        {datHeader(1, 1, 1) + std::string(1, '\1') + le32(std::uint32_t(-3)), "nseeds>=0"},
        {datHeader(1, 1, 1) + std::string(1, '\1') + le32(1000000), "nseeds<=voxels"},
        {"", "header complete"},
        {std::string(1, '\0') + le64(2), "header complete"},
        {datHeader(40000, 1, 1), "dimensions fit the index types"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("m.dat");
        writeFile(path, c.file);
        Volume<unsigned char> v;
        SeedList s;
        EXPECT_EQ(fatalCondition([&] { v.readBinaryField(path.c_str(), kBorder, s.n, s.pos, s.vec); }),
                  c.condition);
    }
}

// --- files that cannot be opened ------------------------------------------------------------

TEST(Readers, MissingFileSaysSoAndLoadsNothing) {
    // One path serves the three readers, as each is expected to stop at opening the file, whatever
    // its extension.
    const char* path = "/nonexistent/x.vtk";
    Volume<unsigned char> v;
    SeedList s;
    testing::internal::CaptureStdout();
    v.readVTKField(path, kBorder);
    v.readAVSField(path, kBorder);
    v.readBinaryField(path, kBorder, s.n, s.pos, s.vec);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "readVTKField: cannot open file /nonexistent/x.vtk.\n"
              "readAVSField: cannot open file /nonexistent/x.vtk.\n"
              "readBinaryField: cannot open file /nonexistent/x.vtk.\n");
    EXPECT_EQ(v.getDepth(), 0);
    // Was -1 before the call, so the binary reader has to set the count even when the file can't
    // be opened.
    EXPECT_EQ(s.n, 0);
}

// --- AVS export --------------------------------------------------------------------------------

TEST(ExportAVSField, WritesBigEndianFloatsByteForByte) {
    TempDir dir;
    const std::string path = dir.file("out.fld");
    Volume<float> v(2, 1, 1);
    v(0, 0, 0) = 1.0f;
    v(1, 0, 0) = -2.0f;
    // The second round must replace the first file; appending would double the bytes compared
    // below.
    for (int round = 0; round < 2; ++round) EXPECT_TRUE(v.exportAVSField(path.c_str()));  // overwrites
    // The path is part of the first header line, and max_ext repeats the dimensions as floats.
    // 1.0f is 0x3F800000 and -2.0f is 0xC0000000, written high byte first after the two form
    // feeds.
    const std::string expected = "# AVS field file " + path +
                                 "\n#\nndim=3\ndim1=2\ndim2=1\ndim3=1\nnspace=3\nveclen=1\ndata=float\n"
                                 "field=uniform\nmin_ext=0.000000 0.000000 0.000000\n"
                                 "max_ext=2.000000 1.000000 1.000000\n\f\f" +
                                 bytesOf({0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0});
    EXPECT_EQ(testutil::readFile(path), expected);
}

TEST(ExportAVSField, SlicesInOrderXFastest) {
    TempDir dir;
    const std::string path = dir.file("v.fld");
    Volume<float> v(2, 2, 2);
    // Each voxel holds its own position in the expected order, so value i must be found as the
    // i-th float of the data.
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) v(x, y, z) = float(x + 2 * y + 4 * z);
    ASSERT_TRUE(v.exportAVSField(path.c_str()));
    const std::string bytes = testutil::readFile(path);
    // Eight floats of four bytes; counting from the end avoids depending on the length of the
    // header, which varies with the path.
    const std::string data = bytes.substr(bytes.size() - 32);
    for (int i = 0; i < 8; ++i) {
        const float f = float(i);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        // High byte first through shifts, so the expected bytes are the same on any host.
        const std::string be = bytesOf({int(bits >> 24), int((bits >> 16) & 255), int((bits >> 8) & 255),
                                        int(bits & 255)});
        EXPECT_EQ(data.substr(4 * i, 4), be) << i;
    }
}

TEST(ExportAVSField, UnwritableFileSaysSo) {
    Volume<float> v(1, 1, 1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(v.exportAVSField("/nonexistent/out.fld"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "exportAVSField: cannot write file /nonexistent/out.fld.\n");
    // On Linux /dev/full opens normally and fails on writing as if the disk were full, which tests
    // a different path from the failed open above. With a buffered stream so small a write may
    // fail only on flush or close, so the exporter has to notice errors there too. Systems without
    // the device skip this part.
    if (access("/dev/full", W_OK) == 0) {
        testing::internal::CaptureStdout();
        EXPECT_FALSE(v.exportAVSField("/dev/full"));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "exportAVSField: writing file /dev/full failed.\n");
    }
}

}  // namespace
