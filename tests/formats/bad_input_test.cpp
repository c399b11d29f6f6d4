// Hostile and malformed input files: each one ends in a fatal diagnostic or a
// refusal, never in a crash, and a header alone never makes a reader
// allocate the volume it announces.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tests/test_util.h"
#include "volume/Volume.h"
#include "process/fatal.h"

namespace {

using testutil::TempDir;
using testutil::writeFile;

// Also the smallest border that the point loaders accept, since they stop on "border>=2".
constexpr int kBorder = 2;

// Shifting the bytes out one by one puts the low byte first on any host: 0x0102 becomes 02 01 00
// 00.
std::string le32(std::uint32_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

// The first cast drops the upper 32 bits, which then follow as the second word, so 2^32 + 1 is
// written as two words of value 1.
std::string le64(std::uint64_t v) { return le32(std::uint32_t(v)) + le32(std::uint32_t(v >> 32)); }

// Builds the header text only; each entry of dims brings its own line end. Samples exist only
// where a case appends them, so the announced size and the real one can differ freely.
std::string avs(const std::string& dims, const char* type) {
    return "ndim=3\n" + dims + "nspace=3\nveclen=1\ndata=" + type + "\nfield=uniform\nmin_ext=0 0 0\nmax_ext=1 1 1\n";
}

std::string vtk(const std::string& dims) {
    return "# vtk DataFile Version 3.0\nBINARY\nDATASET STRUCTURED_POINTS\nDIMENSIONS " + dims +
           "\nORIGIN 0 0 0\nSPACING 1 1 1\nPOINT_DATA 1\nSCALARS scalars unsigned_char\nLOOKUP_TABLE default\n";
}

// One zero byte and then the three axes as 64-bit numbers, in the order depth, height, width. The
// slowest axis comes first, which is the reverse of the VTK line.
std::string dat(std::uint64_t depth, std::uint64_t height, std::uint64_t width) {
    return std::string(1, '\0') + le64(depth) + le64(height) + le64(width);
}

// Runs `read` with fatal errors turned into exceptions; returns the failed
// condition, or "" when it returned.
std::string failedCondition(const std::function<void()>& read) {
    fluxskel::ScopedThrowingFatalHandler guard;
    testing::internal::CaptureStdout();
    std::string condition;
    try {
        read();
    } catch (const fluxskel::FatalError& e) {
        condition = e.condition();
    }
    // The text is dropped, but the capture must still be ended on both paths, or the next one
    // could not start.
    testing::internal::GetCapturedStdout();
    return condition;
}

enum class Reader { AVS, VTK, Binary };

// Loads `bytes` with the driver's border into `v`; returns the failed
// condition, or "" when the reader returned.
std::string load(Reader reader, const std::string& bytes, Volume<unsigned char>& v) {
    // The folder lasts only for this call. The volume belongs to the caller, so its state after a
    // refusal can still be examined.
    TempDir dir;
    const std::string path = dir.file("m");
    writeFile(path, bytes);
    return failedCondition([&] {
        if (reader == Reader::AVS) {
            v.readAVSField(path.c_str(), kBorder);
        } else if (reader == Reader::VTK) {
            v.readVTKField(path.c_str(), kBorder);
        } else {
            // Outputs of the reader. They start as null so that the deletes below are valid even
            // if no arrays were handed back; arrays that were handed back belong to this caller.
            int n = 0;
            int* pos = nullptr;
            float* vec = nullptr;
            v.readBinaryField(path.c_str(), kBorder, n, pos, vec);
            delete[] pos;
            delete[] vec;
        }
    });
}

TEST(BadInput, HostileHeadersAreRefusedBeforeAnyAllocation) {
    struct Case {
        const char* what;
        Reader reader;
        std::string bytes;
        const char* condition;
    };
    const std::string big = "dim1=1000\ndim2=1000\ndim3=1\n";  // 1004 x 1004 x 5 with the border
    // The border counts towards the limits: 32764 + 2 * 2 = 32768 is one beyond 32767, and 1300
    // becomes 1304, whose cube is 2217342464, above 2^31 - 1 = 2147483647. For -(2^32 - 1) the low
    // 32 bits alone are 1, so the sign must be judged on the full value.
    const Case cases[] = {
        {"AVS bytes announced, none present", Reader::AVS, avs(big, "byte"), "read==dx*dy"},
        {"AVS bytes one short", Reader::AVS, avs("dim1=4\ndim2=4\ndim3=4\n", "byte") + std::string(63, '\1'),
         "read==dx*dy"},
        // Any other type holds at least one byte per sample.
        {"AVS floats announced, none present", Reader::AVS, avs(big, "float"), "read==dx*dy"},
        {"AVS axis beyond 32767", Reader::AVS, avs("dim1=32764\ndim2=1\ndim3=1\n", "byte"),
         "dimensions fit the index types"},
        {"AVS axis of INT_MAX", Reader::AVS, avs("dim1=2147483647\ndim2=1\ndim3=1\n", "byte"),
         "dimensions fit the index types"},
        {"AVS more than 2^31-1 voxels", Reader::AVS, avs("dim1=1300\ndim2=1300\ndim3=1300\n", "byte"),
         "dimensions fit the index types"},
        {"AVS dimension that overflows int", Reader::AVS, avs("dim1=99999999999\ndim2=1\ndim3=1\n", "byte"),
         "dimensions fit the index types"},
        // Read as int these would wrap to 1 and load a 1 x 1 x 1 volume.
        {"AVS dimension of 2^32 + 1", Reader::AVS, avs("dim1=4294967297\ndim2=1\ndim3=1\n", "byte") + "\f\fX",
         "dimensions fit the index types"},
        {"AVS dimension of 2^31", Reader::AVS, avs("dim1=1\ndim2=2147483648\ndim3=1\n", "byte"),
         "dimensions fit the index types"},
        {"AVS dimension of -(2^32 - 1)", Reader::AVS, avs("dim1=1\ndim2=1\ndim3=-4294967295\n", "byte"), "dz>0"},
        {"VTK samples announced, none present", Reader::VTK, vtk("1 1000 1000"), "read==dx*dy"},
        {"VTK axis of INT_MAX", Reader::VTK, vtk("2147483647 1 1"), "dimensions fit the index types"},
        {"VTK negative axis", Reader::VTK, vtk("-5 4 4"), "dx>0 && dy>0 && dz>0"},
        {"VTK axis of 2^32 + 1", Reader::VTK, vtk("1 4294967297 1") + "X", "dimensions fit the index types"},
        {"VTK axis of 2^31", Reader::VTK, vtk("2147483648 1 1"), "dimensions fit the index types"},
        {"VTK axis of -(2^32 - 1)", Reader::VTK, vtk("1 1 -4294967295"), "dx>0 && dy>0 && dz>0"},
        {"binary samples announced, none present", Reader::Binary, dat(1, 1000, 1000), "read==dx*dy"},
        {"binary 64-bit axis whose low half is negative", Reader::Binary, dat(0xffffffffULL, 1, 1),
         "dx>0 && dy>0 && dz>0"},
        {"binary axis of INT_MAX", Reader::Binary, dat(1, 1, 0x7fffffffULL), "dimensions fit the index types"},
        // The low half alone would read as 1.
        {"binary 64-bit axis of 2^32 + 1", Reader::Binary, dat(1, 0x100000001ULL, 1) + "X",
         "dimensions fit the index types"},
        {"binary more than 2^31-1 voxels", Reader::Binary, dat(1300, 1300, 1300),
         "dimensions fit the index types"},
    };
    for (const Case& c : cases) {
        Volume<unsigned char> v;
        const std::string condition = load(c.reader, c.bytes, v);
        EXPECT_EQ(condition, c.condition) << c.what;
        // Checking the depth separates a refusal made from the header and file size from one made
        // after the slices were already there; the condition alone would not tell.
        EXPECT_EQ(v.getDepth(), 0) << c.what << ": the volume was made before the refusal";
    }
}

TEST(BadInput, PointFilesWithoutAUsableScaleAreFatal) {
    struct Case {
        const char* what;
        const char* text;
        const char* condition;
    };
    // For the first case 24 / 4.1e-44 is about 5.9e44, beyond the float maximum of about 3.4e38,
    // although the extent itself is positive and passes its check. In the second, 3e38 - (-3e38) =
    // 6e38 overflows already in the extent. A single point has extent 0.
    const Case cases[] = {
        // resolution / extent overflows to infinity; inf * 0 is NaN.
        {"subnormal extent", "0 0 4.1e-44\n0 0 0\n", "isfinite(scale)"},
        {"extent beyond float", "-3e38 0 0\n3e38 0 0\n", "max(w,h,d)>0 && finite"},
        {"one point", "1 2 3\n", "max(w,h,d)>0 && finite"},
        {"first point not finite", "nan 0 0\n1 1 1\n", "size>0"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("p.txt");
        writeFile(path, c.text);
        float w, h, d;
        Volume<unsigned char> v;
        EXPECT_EQ(failedCondition([&] { v.readPoints(path.c_str(), 24, kBorder, w, h, d); }), c.condition)
            << c.what;
        const std::string triangles = dir.file("t.raw");
        // The same text behind a header word must stop the triangle loader on the same condition.
        writeFile(triangles, std::string("solid\n") + c.text);
        Volume<float> f;
        EXPECT_EQ(failedCondition([&] { f.readRawPoints(triangles.c_str(), 24, kBorder, w, h, d); }),
                  c.condition)
            << c.what;
    }
}

TEST(BadInput, ContourLinesAreBoundedInTotal) {
    // Each pair of distant points is joined by a line of a million points; a
    // small file must not grow the list without limit.
    std::string text = "c 1\ns 1000 z 0\n{";
    // Both coordinates stay below the reader's limit of 1048576, so no point is rejected on its
    // own. The 80 points are joined by 79 long lines, back and forth, from roughly 800 bytes of
    // text.
    for (int i = 0; i < 40; ++i) text += " 0 0 1000000 1000000";
    text += " }\n";
    TempDir dir;
    const std::string path = dir.file("c.cnt");
    writeFile(path, text);
    Volume<unsigned char> v;
    // The limit applies to the list as a whole, since a single one of these lines is still
    // acceptable.
    EXPECT_EQ(failedCondition([&] { v.readPoints_nuage_cnt(path.c_str(), 8, kBorder); }), "size<=maxPoints");
}

TEST(BadInput, RawSizesBeyondTheFileAreRefusedBeforeAnyAllocation) {
    struct Case {
        int width, height, depth;
    };
    // The file holds 10 bytes; 30000 x 30000 x 2 would be 1.8 GB of slices.
    const Case cases[] = {{30000, 30000, 2}, {2147483647, 2147483647, 2147483647}, {5, 2, 1}};
    TempDir dir;
    const std::string path = dir.file("v.raw");
    writeFile(path, std::string(10, '\1'));
    for (const Case& c : cases) {
        Volume<unsigned char> v8;
        // The product of three times 2147483647 is near 2^93, more than 64 bits hold, so the size
        // check has to cope with that too. The last case, 5 * 2 * 1 = 10 bytes, fits the file
        // exactly and must load.
        EXPECT_EQ(failedCondition([&] { v8.readOneFile8(path.c_str(), c.width, c.height, c.depth); }),
                  c.width == 5 ? "" : "read==dx*dy")
            << c.width;
        EXPECT_EQ(v8.getDepth(), c.width == 5 ? 1 : 0);
        Volume<float> v16;
        // At two bytes per sample, 5 x 2 x 1 needs 20 bytes, so here even the smallest size is
        // refused.
        EXPECT_EQ(failedCondition([&] { v16.readOneFile16(path.c_str(), c.width, c.height, c.depth); }),
                  "read==dx*dy")
            << c.width;
        EXPECT_EQ(v16.getDepth(), 0);
    }
}

}  // namespace
