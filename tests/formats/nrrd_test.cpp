/*
 * Checks reading and writing of NRRD volumes on small files that the tests mostly build as byte
 * strings, which puts header, byte order and compression under their control. header() and
 * samples() supply the two halves of such a file. The reader then fills a Volume with a background
 * border of the requested width, or a NrrdHeader with the geometry, and the result is held against
 * expectations derived from the input. readNRRD reports on stdout, so that stream is captured
 * around the call. The writer tests compare raw bytes, then feed a written file back to the
 * reader.
 */
#include "formats/nrrd.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/test_util.h"

namespace {

using fluxskel::NrrdHeader;
using testutil::gzipBytes;

// Sample values of a 3 x 2 x 2 volume (x fastest): zero, small, large and,
// for floating point, negative zero (background) and tiny (object) values.
const double kValues[12] = {0, 1, 0, -3, 0, 7, 100, 0, -0.0, 0.25, 0, 1e-30};

// Encodes kValues as the data part of a file with sample type T, with no padding between samples.
// For int16_t the value 100 gives the bytes 64 00 (hex) in little-endian order and 00 64 in
// big-endian order, and the whole string is 24 bytes long.
template <class T>
std::string samples(bool bigEndian) {
    std::string out;
    for (double v : kValues) {
        // Integers through long long: negative values wrap into unsigned types.
        const T t = std::is_floating_point<T>::value ? static_cast<T>(v) : static_cast<T>(static_cast<long long>(v));
        unsigned char b[sizeof(T)];
        std::memcpy(b, &t, sizeof(T));  // the test host is little endian
        // Reverses the sample in place by swapping from both ends towards the middle. For a
        // one-byte sample sizeof(T) / 2 is 0, so it passes through unchanged and both byte orders
        // give the same data.
        if (bigEndian)
            for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
        // The length is passed along because samples contain zero bytes, at which a plain C string
        // would end.
        out.append(reinterpret_cast<char*>(b), sizeof(T));
    }
    return out;
}

// Gives the expected mark of sample i from the table of doubles, not from the encoded bytes.
// Negative zero compares equal to 0 and so is background. 1e-30 is still nonzero after a cast to
// float, so one test on the double serves both floating-point types. -3 stays an object in
// unsigned types too, as it wraps to a nonzero value, 253 in uint8.
bool objectAt(int i, bool isFloat) {
    const double v = kValues[i];
    return isFloat ? v != 0 : (long long)v != 0;  // 0.25 and 1e-30 truncate to 0 in integer types
}

// Ties the type spelling put in the header to the function that encodes samples of that type.
// isFloat must agree with the template argument behind make, because objectAt picks its truncation
// rule by it.
struct TypeCase {
    const char* name;
    bool isFloat;
    std::string (*make)(bool);
};

// The spellings mix forms such as ushort with forms such as "unsigned int", so the reader's
// handling of type names is exercised together with sample widths of 1, 2, 4 and 8 bytes.
const TypeCase kTypeCases[] = {
    {"uint8", false, samples<std::uint8_t>},    {"signed char", false, samples<std::int8_t>},
    {"short", false, samples<std::int16_t>},    {"ushort", false, samples<std::uint16_t>},
    {"int32", false, samples<std::int32_t>},    {"unsigned int", false, samples<std::uint32_t>},
    {"int64", false, samples<std::int64_t>},    {"float", true, samples<float>},
    {"double", true, samples<double>},
};

// The text in extra must end with a newline: the one added after it then forms the blank line that
// closes the header, and sample data can be appended directly. The first line takes 9 characters
// with its newline, which the malformed cases rely on when they cut it off with substr(9).
std::string header(const std::string& type, const std::string& extra) {
    return "NRRD0004\n# a comment\ntype: " + type + "\ndimension: 3\nsizes: 3 2 2\n" + extra + "\n";
}

// Runs 9 types in 2 byte orders and 2 encodings, 36 files in all. They must give the same marks
// except for the samples 0.25 and 1e-30, which are objects only in the floating-point types.
TEST(ReadNRRD, EveryTypeEndiannessAndEncoding) {
    testutil::TempDir dir;
    for (const TypeCase& t : kTypeCases)
        for (const bool big : {false, true})
            for (const bool gz : {false, true}) {
                const std::string data = t.make(big);
                // The key:=value pair and the spacings are there to be accepted without disturbing
                // the samples or the printed message.
                const std::string hdr =
                    header(t.name, std::string("endian: ") + (big ? "big" : "little") + "\nencoding: " +
                                       (gz ? "gzip" : "raw") + "\nkey:=value\nspacings: 1 1 1\n");
                const std::string path = dir.file("v.nrrd");
                testutil::writeFile(path, hdr + (gz ? gzipBytes(data) : data));
                Volume<unsigned char> v;
                testing::internal::CaptureStdout();
                const bool ok = fluxskel::readNRRD(path.c_str(), 2, v);
                // The capture ends before the first assertion, so an ASSERT that leaves the test
                // does not leave stdout redirected, and the reader's own text can go into the
                // failure message.
                const std::string out = testing::internal::GetCapturedStdout();
                const std::string what = std::string(t.name) + (big ? " big" : " little") + (gz ? " gzip" : " raw");
                ASSERT_TRUE(ok) << what << ": " << out;
                EXPECT_EQ(out, "readNRRD: loading volume of dimensions: 3 2 2.\n") << what;
                // A border of 2 on both sides adds 4 to each axis: 3 + 4 = 7 in x, 2 + 4 = 6 in y
                // and z.
                ASSERT_EQ(v.getWidth(), 7);
                ASSERT_EQ(v.getHeight(), 6);
                ASSERT_EQ(v.getDepth(), 6);
                int objects = 0;
                for (int z = 0; z < 6; ++z)
                    for (int y = 0; y < 6; ++y)
                        for (int x = 0; x < 7; ++x) {
                            const bool inside = x >= 2 && x < 5 && y >= 2 && y < 4 && z >= 2 && z < 4;
                            // Takes the border off again and flattens with x fastest: voxel (2, 2,
                            // 3) gives 0 + 3 * (0 + 2 * 1) = 6, the sample 100. Outside the inner
                            // box i can be negative or too large, and the && in the next statement
                            // keeps it from reaching objectAt.
                            const int i = (x - 2) + 3 * ((y - 2) + 2 * (z - 2));
                            const int expect = inside && objectAt(i, t.isFloat) ? 255 : 0;
                            ASSERT_EQ(v(x, y, z), expect) << what << " at " << x << " " << y << " " << z;
                            objects += v(x, y, z) != 0;
                        }
                // 1, -3, 7 and 100 count in each type; float and double add 0.25 and 1e-30. These
                // fixed totals do not come from objectAt, so they also check the expectation
                // itself.
                EXPECT_EQ(objects, t.isFloat ? 6 : 4) << what;
            }
}

// A refusal has to return false, print one line with the expected reason and leave the volume
// empty. The reason is searched for in the output, so a case fails if the reader stops at a
// different fault first. A new case should therefore hold one fault, or have the intended one met
// first, as "dimension: x" is met before the missing blank line.
TEST(ReadNRRD, MalformedFilesAreRefusedWithAReason) {
    testutil::TempDir dir;
    // Twelve one-byte samples are exactly what sizes 3 2 2 call for, so the amount of data is not
    // the fault in the uint8 cases that append them whole. Dropping one gives the case with 11
    // bytes.
    const std::string u8 = std::string(12, '\1');
    const std::string raw = "endian: little\nencoding: raw\n";
    struct Case {
        std::string bytes, reason;
    };
    // The size cases fail for different reasons: 32765 fits alone, but 32765 + 4 = 32769 with the
    // border does not, while 2000 * 2000 * 600 = 2400000000 passes 2^31-1 although each axis fits.
    // Among the gzip cases, a cut to 14 bytes leaves at most 4 bytes after the gzip header, too
    // few for the samples. Taking off the last 4 bytes leaves the samples whole but breaks the
    // 8-byte trailer.
    const Case cases[] = {
        {"", "is not an NRRD file"},
        {"NRRD0009\n" + header("uint8", raw).substr(9) + u8, "is not an NRRD file"},
        {"P5\n3 2\n255\n" + u8, "is not an NRRD file"},
        {"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 3 2 2\nencoding: raw\n", "does not end with a blank line"},
        {"NRRD0004\ntype: uint8\ndimension: 2\nsizes: 3 2\nencoding: raw\n\n" + u8, "only 3-dimensional"},
        {"NRRD0004\ntype: uint8\ndimension: 4\nsizes: 1 3 2 2\nencoding: raw\n\n" + u8, "only 3-dimensional"},
        {"NRRD0004\ntype: uint8\ndimension: x\n", "bad dimension"},
        {"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 3 2\nencoding: raw\n\n" + u8, "sizes must list 3 values"},
        {"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 3 0 2\nencoding: raw\n\n" + u8, "bad size '0'"},
        {"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 3 -2 2\nencoding: raw\n\n" + u8, "bad size '-2'"},
        {"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 3 2 99999999999999999999\nencoding: raw\n\n", "bad size"},
        {"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 40000 2 2\nencoding: raw\n\n", "exceeds 32767"},
        {"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 32765 2 2\nencoding: raw\n\n", "exceed 32767 per axis"},
        {"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 2000 2000 600\nencoding: raw\n\n", "2^31-1"},
        {"NRRD0004\ntype: block\ndimension: 3\nsizes: 3 2 2\nencoding: raw\n\n" + u8, "sample type 'block'"},
        {"NRRD0004\ndimension: 3\nsizes: 3 2 2\nencoding: raw\n\n" + u8, "no type"},
        {"NRRD0004\ntype: uint8\nsizes: 3 2 2\nencoding: raw\n\n" + u8, "no dimension"},
        {"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 3 2 2\n\n" + u8, "no encoding"},
        {"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 3 2 2\nencoding: ascii\n\n1 1 1", "encoding 'ascii'"},
        {"NRRD0004\ntype: short\ndimension: 3\nsizes: 3 2 2\nencoding: raw\n\n" + u8 + u8, "no endian"},
        {"NRRD0004\ntype: short\ndimension: 3\nsizes: 3 2 2\nendian: middle\nencoding: raw\n\n", "bad endian"},
        {"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 3 2 2\nencoding: raw\ndata file: v.raw\n", "detached"},
        {"NRRD0004\ntype: uint8\ndimension: 3\nsizes: 3 2 2\nencoding: raw\nbyte skip: 4\n\n" + u8, "byte skip"},
        {"NRRD0004\ntype: uint8\nthis is no field\n\n", "malformed header line"},
        {header("uint8", raw) + u8.substr(1), "announces 12 data bytes, the file holds 11"},
        {header("uint8", "encoding: gzip\n") + gzipBytes(u8.substr(1)), "the gzip data hold 11"},
        {header("uint8", "encoding: gzip\n") + gzipBytes("0123456789ab").substr(0, 14), "the gzip data hold"},
        {header("uint8", "encoding: gzip\n") + "this is not gzip data", "corrupt"},
        {header("uint8", "encoding: gzip\n") + testutil::withBadChecksum(gzipBytes(u8)),
         "the gzip data fail their checksum"},
        {header("uint8", "encoding: gzip\n") + gzipBytes(u8).substr(0, gzipBytes(u8).size() - 4),
         "the gzip data end before their checksum"},
        // A second member cut short.
        {header("uint8", "encoding: gzip\n") + gzipBytes(u8) + gzipBytes(u8).substr(0, 12),
         "the gzip data end before their checksum"},
        {"NRRD0004\n" + std::string(70000, 'a') + "\n", "longer than 64 KiB"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("bad.nrrd");
        testutil::writeFile(path, c.bytes);
        Volume<unsigned char> v(3, 3, 3);  // a refusal leaves it empty
        testing::internal::CaptureStdout();
        EXPECT_FALSE(fluxskel::readNRRD(path.c_str(), 2, v)) << c.reason;
        const std::string out = testing::internal::GetCapturedStdout();
        // With a start position of 0, rfind can match only at the very beginning, so this tests
        // for a prefix. Two checks further on, the first newline has to be the last character,
        // which rules out both a second line and an unfinished one.
        EXPECT_EQ(out.rfind("readNRRD: ", 0), 0u) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << "wanted '" << c.reason << "', got " << out;
        EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
        EXPECT_EQ(v.getDepth(), 0) << c.reason;
    }
    Volume<unsigned char> v;
    testing::internal::CaptureStdout();
    // Nothing was written under this name, so the failure comes from opening the file, before
    // there is a header to judge.
    EXPECT_FALSE(fluxskel::readNRRD(dir.file("missing.nrrd").c_str(), 2, v));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("cannot open file"), std::string::npos);
}

// Cuts the file at each length from 0 to one byte short of the whole, which covers breaks in the
// first line, the header, the samples and, for gzip, the trailer. The raw file needs its full 48
// data bytes, so losing just the last one must already be noticed.
TEST(ReadNRRD, EveryTruncationIsRefusedCleanly) {
    testutil::TempDir dir;
    const std::string data = samples<float>(false);
    for (const bool gz : {false, true}) {
        const std::string whole =
            header("float", std::string("endian: little\nencoding: ") + (gz ? "gzip" : "raw") + "\n") +
            (gz ? gzipBytes(data) : data);
        for (std::size_t len = 0; len < whole.size(); ++len) {
            const std::string path = dir.file("cut.nrrd");
            testutil::writeFile(path, whole.substr(0, len));
            Volume<unsigned char> v;
            // The text is captured and dropped, since the message depends on where the cut falls.
            // What counts here is the refusal and the empty volume.
            testing::internal::CaptureStdout();
            const bool ok = fluxskel::readNRRD(path.c_str(), 2, v);
            testing::internal::GetCapturedStdout();
            // A gzip stream cut inside its trailer holds every sample, but
            // not the checksum that vouches for them.
            EXPECT_FALSE(ok) << len;
            EXPECT_EQ(v.getDepth(), 0) << len;
        }
    }
}

// The twelve samples are split 5 and 7 over two gzip members, which the reader has to join into
// one run of data. The header also uses carriage returns and the spellings uchar and gz, and has
// no endian line, which one-byte samples do not need.
TEST(ReadNRRD, ConcatenatedGzipMembersAndCarriageReturns) {
    testutil::TempDir dir;
    const std::string data = samples<std::uint8_t>(false);
    const std::string bytes = "NRRD0005\r\ntype: uchar\r\ndimension: 3\r\nsizes: 3 2 2\r\nencoding: gz\r\n\r\n" +
                              gzipBytes(data.substr(0, 5)) + gzipBytes(data.substr(5));
    const std::string path = dir.file("m.nrrd");
    testutil::writeFile(path, bytes);
    Volume<unsigned char> v;
    testing::internal::CaptureStdout();
    // The streamed expression is evaluated only if the assertion fails, so the capture is ended
    // exactly once: here on failure, by the next statement on success.
    ASSERT_TRUE(fluxskel::readNRRD(path.c_str(), 0, v)) << testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStdout();
    // With a border of 0 the voxel and sample coordinates agree. Voxel (0, 0, 1) is sample 3 * 2 =
    // 6, and the second member starts at sample 5.
    ASSERT_EQ(v.getWidth(), 3);
    EXPECT_EQ(v(1, 0, 0), 255);
    EXPECT_EQ(v(2, 0, 0), 0);
    EXPECT_EQ(v(0, 0, 1), 255);  // value 100, from the second member
}

// The geometry is held as text, so it is compared as strings and not as numbers. The second
// direction is written with blanks inside its parentheses and comes back without them, while its
// digits stay as given.
TEST(ReadNRRDHeader, KeepsTheGeometry) {
    testutil::TempDir dir;
    const std::string path = dir.file("g.nrrd");
    testutil::writeFile(path, header("uint8", "encoding: raw\nspace: right-anterior-superior\n"
                                              "space directions: (0.5,0,0) (0, 0.5, 0) (0,0,2)\n"
                                              "space origin: (10,-4.5,3)\n") +
                                  std::string(12, '\0'));
    NrrdHeader h;
    std::string error;
    ASSERT_TRUE(fluxskel::readNRRDHeader(path.c_str(), h, error)) << error;
    EXPECT_EQ(h.geometry.space, "right-anterior-superior");
    EXPECT_EQ(h.geometry.directions[0], "(0.5,0,0)");
    EXPECT_EQ(h.geometry.directions[1], "(0,0.5,0)");
    EXPECT_EQ(h.geometry.directions[2], "(0,0,2)");
    EXPECT_EQ(h.geometry.origin, "(10,-4.5,3)");
    EXPECT_EQ(h.sizes[0], 3);
    EXPECT_EQ(h.sampleBytes, 1);
}

// Geometry that does not parse would be copied into every output, which
// teem and the other readers then refuse: the model is refused instead.
TEST(ReadNRRDHeader, GeometryFieldsMustParse) {
    testutil::TempDir dir;
    // Everything around the tested fields is valid, with twelve samples for sizes 3 2 2, so the
    // outcome rests on the fields alone.
    const std::string raw = "encoding: raw\n";
    // A direction needs as many components as the space has dimensions: 3 for RAS, 4 for
    // scanner-xyz-time, or the number given by "space dimension". There must be three directions,
    // one for each axis. Spacings below 1e-18 or above 1e14 are refused, and directions are held
    // to limits of the same kind: the vector (0,0,0) counts as a spacing of 0, and (0,0,1e200) is
    // too long.
    struct Case {
        std::string fields, reason;  // reason empty: accepted
    } const cases[] = {
        {"space: LPS\nspace directions: (1,0,0) (0,1,0) (0,0,1)\nspace origin: (0,0,0)\n", ""},
        {"space: scanner-xyz-time\nspace directions: (1,0,0,0) (0,1,0,0) (0,0,1,0)\n", ""},
        {"space dimension: 2\nspace directions: (1,0) (0,1) (1,1)\n", ""},
        {"spacings: 0.5 0.25 2\n", ""},
        {"space: somewhere\n", "unknown space 'somewhere'"},
        {"space dimension: three\n", "bad space dimension 'three'"},
        {"space: RAS\nspace dimension: 4\n", "bad space dimension '4'"},
        {"space: RAS\nspace directions: (1,0,0) (0,1,0)\n", "bad space directions"},
        {"space: RAS\nspace directions: (1,0) (0,1) (0,0)\n", "bad space directions"},
        {"space: RAS\nspace directions: (1,0,0) (0,x,0) (0,0,1)\n", "bad space directions"},
        {"space: RAS\nspace directions: (1,0,0) (0,1,0) (0,0,inf)\n", "bad space directions"},
        {"space: RAS\nspace directions: (1,0,0) (0,1,0) (0,0,1\n", "bad space directions"},
        {"space directions: (1,0,0) (0,1,0) (0,0,1)\n", "no space or space dimension is given"},
        {"space: RAS\nspace origin: (1,2)\n", "bad space origin '(1,2)'"},
        {"space: RAS\nspace origin: 1 2 3\n", "bad space origin"},
        {"spacings: 1 1\n", "bad spacings '1 1'"},
        {"spacings: 1 one 1\n", "bad spacings"},
        // Numbers that cannot be a grid.
        {"spacings: 0.5 nan 2\n", "bad spacings '0.5 nan 2': the spacing nan along y is not a finite number"},
        {"spacings: 1 1 0\n", "the spacing 0 along z is not above 0"},
        {"spacings: -1 1 1\n", "the spacing -1 along x is not above 0"},
        {"spacings: 1e-300 1 1\n", "the spacing 1e-300 along x is below 1e-18"},
        {"spacings: 1 1e300 1\n", "the spacing 1e+300 along y is above 1e+14"},
        {"space: RAS\nspace directions: (1,0,0) (0,0,0) (0,0,1)\n",
         "bad space directions '(1,0,0) (0,0,0) (0,0,1)': the spacing 0 along y is not above 0"},
        {"space: RAS\nspace directions: (1,0,0) (0,1,0) (0,0,1e200)\n", "along z is above 1e+14"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("g.nrrd");
        testutil::writeFile(path, header("uint8", raw + c.fields) + std::string(12, '\0'));
        NrrdHeader h;
        std::string error;
        const bool ok = fluxskel::readNRRDHeader(path.c_str(), h, error);
        // One comparison covers both outcomes: ok has to be true exactly when no reason is listed.
        // The error text is examined for refused cases only.
        EXPECT_EQ(ok, c.reason.empty()) << c.fields << error;
        if (!c.reason.empty()) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.fields << error;
        }
    }
}

TEST(WriteNRRD, ScalarHeaderAndLittleEndianSamples) {
    testutil::TempDir dir;
    Volume<float> v(6, 5, 5);  // cropped by 2: one voxel of the 2 x 1 x 1 grid, width 2
    v = Volume<float>(6, 5, 5);
    // Only x = 2 and x = 3 at y = z = 2 survive the crop, since 6 - 2 * 2 = 2 and 5 - 2 * 2 = 1.
    v(2, 2, 2) = 1.0f;
    v(3, 2, 2) = -2.0f;
    const std::string path = dir.file("f.nrrd");
    ASSERT_TRUE(fluxskel::writeNRRD(path, v, 2, "importance"));
    // The header is compared character by character, so a change in the order of the fields fails
    // here. No geometry is passed in, hence unit directions and an origin of zero.
    const std::string expectHeader =
        "NRRD0004\ncontent: importance\ntype: float\ndimension: 3\nspace dimension: 3\nsizes: 2 1 1\n"
        "space directions: (1,0,0) (0,1,0) (0,0,1)\nkinds: domain domain domain\nendian: little\n"
        "encoding: raw\nspace origin: (0,0,0)\n\n";
    const std::string bytes = testutil::readFile(path);
    ASSERT_EQ(bytes.substr(0, expectHeader.size()), expectHeader);
    // 1.0f is 0x3f800000 and -2.0f is 0xc0000000, stored lowest byte first. The explicit length of
    // 8 keeps the zero bytes, and the ASSERT before it ensures that the header's length is a valid
    // start for substr.
    EXPECT_EQ(bytes.substr(expectHeader.size()), std::string("\x00\x00\x80\x3f\x00\x00\x00\xc0", 8));
}

TEST(WriteNRRD, VectorLayoutAndGeometryRoundTrip) {
    testutil::TempDir dir;
    fluxskel::NrrdLayout L;
    L.type = fluxskel::NrrdType::Int16;
    L.components = 3;
    L.sizes[0] = 2;
    L.sizes[1] = 1;
    L.sizes[2] = 2;
    L.geometry.space = "left-posterior-superior";
    L.geometry.directions[0] = "(2,0,0)";
    L.geometry.directions[1] = "(0,2,0)";
    L.geometry.directions[2] = "(0,0,2)";
    L.geometry.origin = "(1,2,3)";
    const std::string path = dir.file("v.nrrd");
    // The callback fills the row at (y, z) with 2 voxels of 3 interleaved values. The buffer
    // arrives as void*, so the cast has to match L.type. The values x - 1, y and 256 * z differ by
    // axis, and 256 shows up a swap of bytes.
    ASSERT_TRUE(fluxskel::writeNRRD(path, L, [](int y, int z, void* row) {
        std::int16_t* r = static_cast<std::int16_t*>(row);
        for (int x = 0; x < 2; ++x) {
            r[3 * x] = std::int16_t(x - 1);
            r[3 * x + 1] = std::int16_t(y);
            r[3 * x + 2] = std::int16_t(256 * z);
        }
    }));
    const std::string bytes = testutil::readFile(path);
    for (const char* line :
         {"dimension: 4\n", "space: left-posterior-superior\n", "sizes: 3 2 1 2\n",
          "space directions: none (2,0,0) (0,2,0) (0,0,2)\n", "kinds: 3-vector domain domain domain\n",
          "space origin: (1,2,3)\n", "type: int16\n"})
        EXPECT_NE(bytes.find(line), std::string::npos) << line;
    // The first blank line ends the header. The data take 3 components * 4 voxels * 2 bytes = 24
    // bytes, and slice z = 1 starts after 2 voxels of 6 bytes, at offset 12.
    const std::size_t data = bytes.find("\n\n") + 2;
    ASSERT_EQ(bytes.size() - data, 24u);
    // voxel (0, 0, 1): (-1, 0, 256) as little-endian int16
    EXPECT_EQ(bytes.substr(data + 12, 6), std::string("\xff\xff\x00\x00\x00\x01", 6));

    // What the writer produces, the reader takes: the geometry comes back.
    NrrdHeader h;
    std::string error;
    // The vector file has dimension 4, which readNRRD refuses, so a scalar volume with the same
    // geometry replaces it for the way back.
    fluxskel::NrrdLayout S;
    S.type = fluxskel::NrrdType::UInt8;
    S.sizes[0] = 3;
    S.sizes[1] = 2;
    S.sizes[2] = 2;
    S.geometry = L.geometry;
    ASSERT_TRUE(fluxskel::writeNRRD(path, S, [](int y, int z, void* row) {
        unsigned char* r = static_cast<unsigned char*>(row);
        // Neighbouring voxels alternate between 255 and 0, so a shift by one voxel along an axis
        // turns the pattern around and is caught below.
        for (int x = 0; x < 3; ++x) r[x] = (x + y + z) % 2 ? 255 : 0;
    }));
    ASSERT_TRUE(fluxskel::readNRRDHeader(path.c_str(), h, error)) << error;
    EXPECT_EQ(h.geometry.origin, "(1,2,3)");
    EXPECT_EQ(h.geometry.directions[2], "(0,0,2)");
    Volume<unsigned char> back;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(fluxskel::readNRRD(path.c_str(), 1, back));
    testing::internal::GetCapturedStdout();
    // The border of 1 moves sample (x, y, z) to voxel (x + 1, y + 1, z + 1).
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(back(x + 1, y + 1, z + 1), (x + y + z) % 2 ? 255 : 0);
}

// The folder must not exist on the test host. The writer reports on stderr, unlike readNRRD, and
// the message ends with the system's own text for a missing folder.
TEST(WriteNRRD, UnwritablePathFails) {
    Volume<float> v(3, 3, 3);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(fluxskel::writeNRRD("/nonexistent-dir/x.nrrd", v, 0, "x"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "writeNRRD: cannot write file /nonexistent-dir/x.nrrd: cannot open its folder: No such file or directory.\n");
}

}  // namespace
