// Label volume files: round trip through the writer, every integer sample
// size and byte order, gzip, and the refusals.
#include "formats/label_volume.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_util.h"

namespace {

using fluxskel::LabelVolume;

// The label 300 needs more than one byte and big is chosen by the caller, so together they decide
// how wide a sample the volume needs.
LabelVolume sample(std::uint32_t big) {
    LabelVolume v;
    v.resize(3, 2, 2);
    v.at(0, 0, 0) = 1;
    v.at(2, 1, 0) = 300;
    v.at(1, 0, 1) = big;
    return v;
}

std::string header(const std::string& type, bool bigEndian, bool gzip) {
    return "NRRD0004\ntype: " + type + "\ndimension: 3\nsizes: 3 2 2\nendian: " + (bigEndian ? "big" : "little") +
           "\nencoding: " + (gzip ? "gzip" : "raw") + "\n\n";
}

// Writes the labels in storage order at a chosen width, independent of the writer under test. The
// label 300 (0x012c) in two bytes becomes 2c 01 in little endian and 01 2c in big endian.
std::string samples(const LabelVolume& v, int bytes, bool bigEndian) {
    std::string out;
    for (std::uint32_t l : v.labels)
        for (int b = 0; b < bytes; ++b) {
            // For 8-byte samples the shift reaches 56, and shifting a 32-bit label by 32 or more
            // is undefined in C++, so those upper bytes are written as 0.
            const int shift = 8 * (bigEndian ? bytes - 1 - b : b);
            out.push_back(char(shift < 32 ? (l >> shift) & 0xff : 0));
        }
    return out;
}

TEST(LabelVolume, WriterRoundTripNarrowAndWide) {
    testutil::TempDir dir;
    // 65535 is the largest value 16 bits hold and 70000 needs more, so the two passes sit on
    // either side of the writer's choice of sample type.
    for (std::uint32_t big : {65535u, 70000u}) {
        const LabelVolume v = sample(big);
        const std::string path = dir.file("l.nrrd");
        ASSERT_TRUE(fluxskel::writeLabelNRRD(path, v, "labels"));
        EXPECT_NE(testutil::readFile(path).find(big > 65535 ? "type: uint32" : "type: uint16"), std::string::npos);
        LabelVolume back;
        std::string error;
        ASSERT_TRUE(fluxskel::readLabelNRRD(path.c_str(), back, error)) << error;
        EXPECT_EQ(back.labels, v.labels);
        EXPECT_EQ(back.w, 3);
        EXPECT_EQ(back.d, 2);
    }
}

TEST(LabelVolume, EverySampleSizeByteOrderAndEncoding) {
    testutil::TempDir dir;
    struct Type {
        const char* name;
        int bytes;
        std::uint32_t big;
    };
    // Apart from int32, each large label has the top bit of its type or of 32 bits set: 200 is
    // above 127, 60000 above 32767, 4000000000 above 2^31 - 1. A reader that took them as signed
    // would fail here.
    const Type types[] = {{"uint8", 1, 200}, {"ushort", 2, 60000}, {"int32", 4, 1u << 30}, {"uint64", 8, 4000000000u}};
    for (const Type& t : types)
        for (bool bigEndian : {false, true})
            for (bool gz : {false, true}) {
                LabelVolume v = sample(t.big);
                // One byte would keep only 300 & 0xff = 44, and the comparison with v would then
                // fail, so the label is replaced by one that fits.
                if (t.bytes == 1) v.at(2, 1, 0) = 30;
                const std::string data = samples(v, t.bytes, bigEndian);
                const std::string path = dir.file("l.nrrd");
                testutil::writeFile(path, header(t.name, bigEndian, gz) + (gz ? testutil::gzipBytes(data) : data));
                LabelVolume back;
                std::string error;
                SCOPED_TRACE(std::string(t.name) + (bigEndian ? " big" : " little") + (gz ? " gzip" : " raw"));
                ASSERT_TRUE(fluxskel::readLabelNRRD(path.c_str(), back, error)) << error;
                EXPECT_EQ(back.labels, v.labels);
            }
}

TEST(LabelVolume, RefusesWhatItCannotTake) {
    testutil::TempDir dir;
    const LabelVolume v = sample(5);
    // Twelve voxels of two bytes make 24 bytes; the cases below that keep 10 of them therefore
    // stop after five samples.
    const std::string full = samples(v, 2, false);
    struct Case {
        std::string bytes, reason;
    };
    // Where the reason is not the length, the data have the full size: 48 bytes for float, 96 for
    // uint64. The negative labels stand in the last of 12 voxels, at index 2 + 3 * (1 + 2 * 1) =
    // 11, which the message must name as (2, 1, 1). Strings with zero bytes are built with
    // explicit lengths, since a plain literal would end at the first one.
    const Case cases[] = {
        {header("float", false, false) + std::string(48, '\0'), "integer samples"},
        {header("ushort", false, false) + full.substr(0, 10), "data end"},
        {header("ushort", false, true) + testutil::gzipBytes(full.substr(0, 10)), "the gzip data hold 10"},
        // All the samples, but not their checksum, or a wrong one.
        {header("ushort", false, true) + testutil::gzipBytes(full).substr(0, testutil::gzipBytes(full).size() - 8),
         "the gzip data end before their checksum"},
        {header("ushort", false, true) + testutil::withBadChecksum(testutil::gzipBytes(full)),
         "the gzip data fail their checksum"},
        // Read as its bits, -1 would be label 255 (65535 for 16 bits).
        {header("int8", false, false) + std::string(11, '\0') + "\xff", "label -1 at voxel (2, 1, 1) is negative"},
        {header("short", false, false) + std::string(22, '\0') + std::string("\x00\x80", 2),
         "label -32768 at voxel (2, 1, 1) is negative"},
        {header("ushort", false, true) + "not gzip at all, not at all", "not gzip"},
        {header("uint64", false, false) + std::string(96, '\xff'), "does not fit 32 bits"},
        {"NRRD0004\ntype: ushort\n", "blank line"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("bad.nrrd");
        testutil::writeFile(path, c.bytes);
        LabelVolume out;
        std::string error;
        EXPECT_FALSE(fluxskel::readLabelNRRD(path.c_str(), out, error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // A refusal must leave no half-read labels behind, even where the fault shows only in the
        // last voxel.
        EXPECT_TRUE(out.labels.empty());
    }
}

}  // namespace
