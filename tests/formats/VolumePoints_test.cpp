// Point-cloud, triangle and contour loaders and the raw slice readers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "volume/Volume.h"
#include "process/fatal.h"

namespace {

using Triple = std::tuple<float, float, float>;

// Copies the points into tuples because tuples bring the equality and printing that EXPECT_EQ
// needs on whole lists. The comparison is exact, with no tolerance, so expected values must be
// computed in float the same way as the loader does.
template <class P>
std::vector<Triple> asTuples(const std::vector<P>& p) {
    std::vector<Triple> t;
    for (const auto& q : p) t.emplace_back(q.x, q.y, q.z);
    return t;
}

// A scratch folder with the files a test writes; removed afterwards.
class Files : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/fluxskel-points-XXXXXX";
        // mkdtemp replaces the X characters in place, so the template has to be a writable array.
        // On failure the assertion leaves SetUp before dir_ is set.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        // The files go first because rmdir removes only an empty folder. Names that were handed
        // out but never created just make remove fail, and that result is ignored.
        for (const std::string& f : files_) std::remove(f.c_str());
        rmdir(dir_.c_str());
    }
    // Registers the name for removal as well as building it, so a file made without going through
    // here would keep the folder from being deleted. The result is a copy: a reference into files_
    // would dangle once a later call makes the vector grow.
    std::string path(const std::string& name) {
        files_.push_back(dir_ + "/" + name);
        return files_.back();
    }
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string p = path(name);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a loader opens the file. Binary mode and the explicit length keep zero bytes and
        // line ends as given.
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p;
    }
    const std::string& dir() const { return dir_; }

    // Runs f with standard output captured and returns what it printed.
    static std::string printed(const std::function<void()>& f) {
        ::testing::internal::CaptureStdout();
        f();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }
    // Runs f and returns the condition of the fatal stop it must make.
    static std::string fatalCondition(const std::function<void()>& f, std::string* out = nullptr) {
        // While this object lives, a fatal stop arrives as a FatalError exception instead of
        // ending the test program.
        fluxskel::ScopedThrowingFatalHandler guard;
        ::testing::internal::CaptureStdout();
        // This text stays if f returns normally, so a stop that does not happen shows up as a
        // mismatch with the expected condition.
        std::string condition = "(no stop)";
        try {
            f();
        } catch (const fluxskel::FatalError& e) {
            condition = e.condition();
        }
        // Reached both after a stop and after a normal return, so the capture is closed either
        // way. Googletest allows one stdout capture at a time, and a capture left open would break
        // the next one.
        std::fflush(stdout);
        const std::string text = ::testing::internal::GetCapturedStdout();
        if (out) *out = text;
        return condition;
    }

private:
    std::string dir_;
    // Full paths handed out by path(), in order; TearDown deletes exactly these.
    std::vector<std::string> files_;
};

// Inherits the scratch folder for the typed tests. The base class depends on T there, so test
// bodies must reach its helpers through this->.
template <class T>
class PointLoaders : public Files {};
using LoaderTypes = ::testing::Types<unsigned char, char, float>;
TYPED_TEST_SUITE(PointLoaders, LoaderTypes);

// Visits each voxel by the volume's own reported sizes. Tests pair a count of marked voxels with
// single lookups, so that a stray mark elsewhere is noticed too.
template <class T>
int countValue(Volume<T>& vol, T v) {
    int n = 0;
    for (int z = 0; z < vol.getDepth(); ++z)
        for (int y = 0; y < vol.getHeight(); ++y)
            for (int x = 0; x < vol.getWidth(); ++x) n += vol(x, y, z) == v;
    return n;
}

// --- readPoints and readRawPoints ------------------------------------------------

TYPED_TEST(PointLoaders, PointCloudIsScaledIntoAFreshVolume) {
    using T = TypeParam;
    // The third point falls into the voxel of the first: projected once. The
    // fourth, at 2.6, is rounded to the next voxel.
    const std::string file = this->write("cloud.txt", "0 0 0\n10 5 0\n0.1 0 0\n0.3 0 0\n");
    Volume<T> vol;
    float w = -1, h = -1, d = -1;
    std::vector<typename Volume<T>::point3> pts;
    // The arguments after the file name are the resolution, 20, and the border, 2. The longest
    // extent is 10, so the scale is 20 / 10 = 2, and each axis becomes extent * 2 + 2 * 2: 24, 14
    // and 4 voxels.
    const std::string out = this->printed([&] { pts = vol.readPoints(file.c_str(), 20, 2, w, h, d); });
    EXPECT_EQ(out,
              "readPoints: dims = [w=10.000000, h=5.000000, d=0.000000].\n"
              "readPoints: creating volume of size 24 14 4 (scale=2.000000).\n"
              "readPoints: 3 projected points, out of 4 input points.\n");
    // The extents come back in the units of the file, before scaling and without the border.
    EXPECT_EQ(std::make_tuple(w, h, d), std::make_tuple(10.0f, 5.0f, 0.0f));
    ASSERT_EQ(vol.getWidth(), 24);
    ASSERT_EQ(vol.getHeight(), 14);
    ASSERT_EQ(vol.getDepth(), 4);
    // The marks sit at coordinate * 2 + 2: the origin lands on 2, and 10 and 5 land on 22 and 12.
    // For the last point 0.3 * 2 + 2 = 2.6 gives voxel 3, while 0.1 gives 2.2 and voxel 2.
    EXPECT_EQ(vol(2, 2, 2), T(100));
    EXPECT_EQ(vol(22, 12, 2), T(100));
    EXPECT_EQ(vol(3, 2, 2), T(100));
    EXPECT_EQ(countValue(vol, T(100)), 3);
    EXPECT_EQ(countValue(vol, T(0)), 24 * 14 * 4 - 3);
    // The returned list differs from the marks: it keeps all four points in file order, the
    // duplicate included, scaled and shifted but not rounded.
    EXPECT_EQ(asTuples(pts), (std::vector<Triple>{
                                 {2, 2, 2}, {22, 12, 2}, {0.1f * 2.0f + 2.0f, 2, 2}, {0.3f * 2.0f + 2.0f, 2, 2}}));
}

TYPED_TEST(PointLoaders, TriangleFileIsAPointCloudAfterItsHeader) {
    using T = TypeParam;
    // A header word longer than its buffer is still one word.
    const std::string header(300, 'h');
    const std::string file = this->write("tri.raw", header + "\n0 0 0 4 0 0 0 2 0\n4 2 2 0 0 0 4 0 0\n");
    Volume<T> vol;
    float w, h, d;
    std::vector<typename Volume<T>::point3> pts;
    // The header word is skipped and the numbers are taken three at a time, regardless of line
    // ends, so two triangles give six points. The scale is 8 / 4 = 2, and the sizes are 4 * 2 + 4
    // = 12 and 2 * 2 + 4 = 8.
    const std::string out = this->printed([&] { pts = vol.readRawPoints(file.c_str(), 8, 2, w, h, d); });
    EXPECT_EQ(out,
              "readPoints: dims = [w=4.000000, h=2.000000, d=2.000000].\n"
              "readPoints: creating volume of size 12 8 8 (scale=2.000000).\n"
              "readPoints: 4 projected points, out of 6 input points.\n");
    EXPECT_EQ(std::make_tuple(w, h, d), std::make_tuple(4.0f, 2.0f, 2.0f));
    EXPECT_EQ(asTuples(pts),
              (std::vector<Triple>{{2, 2, 2}, {10, 2, 2}, {2, 6, 2}, {10, 6, 6}, {2, 2, 2}, {10, 2, 2}}));
    // The second triangle repeats two corners of the first, so six points mark four voxels.
    EXPECT_EQ(countValue(vol, T(100)), 4);
}

TEST_F(Files, LoadersKeepOnlyCompletePoints) {
    struct Case {
        bool raw;
        std::string text;
        int points;
        std::string stop;
    };
    // A bad or cut-off triple ends the reading but not the load: the points before it are still
    // scaled and projected. In the second case the valid 5 5 5 after the nan is dropped as well.
    const Case cases[] = {
        {false, "0 0 0\n4 4 4\n1 2\n", 2, "readPoints: point 3 is not three finite numbers; reading stops.\n"},
        {false, "0 0 0\n4 4 4\nnan 1 1\n5 5 5\n", 2,
         "readPoints: point 3 is not three finite numbers; reading stops.\n"},
        {false, "0 0 0\n4 4 4\n1 inf 1\n", 2, "readPoints: point 3 is not three finite numbers; reading stops.\n"},
        {true, "solid\n0 0 0 4 4 4 1 1\n", 2, "readRawPoints: point 3 is not three finite numbers; reading stops.\n"},
        {true, "solid\n0 0 0 4 4 4 1 1 1\n2 2 x\n", 3,
         "readRawPoints: point 4 is not three finite numbers; reading stops.\n"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string file = write("bad" + std::to_string(i++), c.text);
        Volume<float> vol;
        float w, h, d;
        std::vector<Volume<float>::point3> pts;
        const std::string out = printed([&] {
            pts = c.raw ? vol.readRawPoints(file.c_str(), 4, 2, w, h, d) : vol.readPoints(file.c_str(), 4, 2, w, h, d);
        });
        // Only the start is compared, because the lines about dimensions and projection follow the
        // stop message.
        EXPECT_EQ(out.substr(0, c.stop.size()), c.stop) << c.text;
        EXPECT_EQ(static_cast<int>(pts.size()), c.points) << c.text;
        // The extents show that nothing of the rejected triple, nor anything after it, was taken
        // in: accepting 5 5 5 would have made them 5.
        EXPECT_EQ(std::make_tuple(w, h, d), std::make_tuple(4.0f, 4.0f, 4.0f)) << c.text;
    }
}

TEST_F(Files, LoaderFailures) {
    const std::string empty = write("empty.txt", "  \n");
    const std::string bad = write("bad.txt", "x 1 2\n");
    const std::string one = write("one.txt", "3 4 5\n");
    const std::string two = write("two.txt", "0 0 0\n1 1 1\n");
    const std::string header = write("header.raw", "solid");
    Volume<unsigned char> vol;
    float w = 0, h = 0, d = 0;
    // These four files yield no point at all: blanks only, a word where the first number belongs,
    // a header with nothing behind it, and no header either. An empty list is a fatal stop, unlike
    // a file that cannot be opened.
    EXPECT_EQ(fatalCondition([&] { vol.readPoints(empty.c_str(), 10, 2, w, h, d); }), "size>0");
    EXPECT_EQ(fatalCondition([&] { vol.readPoints(bad.c_str(), 10, 2, w, h, d); }), "size>0");
    EXPECT_EQ(fatalCondition([&] { vol.readRawPoints(header.c_str(), 10, 2, w, h, d); }), "size>0");
    EXPECT_EQ(fatalCondition([&] { vol.readRawPoints(empty.c_str(), 10, 2, w, h, d); }), "size>0");
    // Preconditions whose breach would mark voxels outside the volume.
    EXPECT_EQ(fatalCondition([&] { vol.readPoints(one.c_str(), 10, 2, w, h, d); }), "max(w,h,d)>0 && finite");
    EXPECT_EQ(fatalCondition([&] { vol.readPoints(two.c_str(), 10, 1, w, h, d); }), "border>=2");
    EXPECT_EQ(fatalCondition([&] { vol.readPoints(two.c_str(), 0, 2, w, h, d); }), "resolution>0");
    // The same volume went through all the stops above and still has no slices, so each one came
    // before the volume was made.
    EXPECT_EQ(vol.getDepth(), 0);

    // A file that cannot be opened: an empty list, no output, nothing touched.
    const std::string missing = dir() + "/missing.txt";
    // A value that no extent can have, and below a list that is not empty, make it visible whether
    // the loader writes the extents and really returns an empty list.
    w = h = d = -3;
    std::vector<Volume<unsigned char>::point3> pts = {{1, 1, 1}};
    const std::string out = printed([&] {
        pts = vol.readPoints(missing.c_str(), 10, 2, w, h, d);
        EXPECT_TRUE(vol.readRawPoints(missing.c_str(), 10, 2, w, h, d).empty());
        EXPECT_TRUE(vol.readPoints_nuage_cnt(missing.c_str(), 10, 2).empty());
    });
    EXPECT_EQ(out, "");
    EXPECT_TRUE(pts.empty());
    EXPECT_EQ(w, -3.0f);
    EXPECT_EQ(vol.getDepth(), 0);
}

TEST_F(Files, LoaderKeepsAVolumeOfTheSameDepthAndStaysInside) {
    // makeVolume leaves a volume that already has the depth: its voxels keep
    // their values, and points beyond its smaller slices are not marked.
    const std::string file = write("cloud.txt", "0 0 0\n10 5 0\n");
    Volume<float> vol(6, 6, 4);
    vol.clearVolume(70.0f);
    float w, h, d;
    std::vector<Volume<float>::point3> pts;
    // The file alone would call for 24 x 14 x 4 voxels at scale 2. The depth of 4 already matches,
    // so the 6 x 6 slices stay: the first point lands on (2, 2, 2) inside them, the second on (22,
    // 12, 2) outside.
    const std::string out = printed([&] { pts = vol.readPoints(file.c_str(), 20, 2, w, h, d); });
    // The printed count is 0 although one voxel turns to 100 below. That voxel held 70 before, not
    // the 0 of a fresh volume, so the count must not be read as the number of marked voxels.
    EXPECT_NE(out.find("readPoints: 0 projected points, out of 2 input points.\n"), std::string::npos);
    EXPECT_EQ(vol.getWidth(), 6);
    EXPECT_EQ(vol(2, 2, 2), 100.0f);
    EXPECT_EQ(countValue(vol, 100.0f), 1);
    EXPECT_EQ(countValue(vol, 70.0f), 6 * 6 * 4 - 1);
    // Points that fall outside the slices are still returned; only their marking is skipped.
    EXPECT_EQ(pts.size(), 2u);
}

// --- readPoints_nuage_cnt -------------------------------------------------------------

TYPED_TEST(PointLoaders, ContoursAreJoinedWithinButNotAcross) {
    using T = TypeParam;
    const std::string file = this->write("cnt.txt",
                                         "contours 2\n"
                                         "section 2 z 0\n{ 0 0 3 0 }\n"
                                         "section 4 z 2\n{ 0 0\n 0 2 }\n{2 0 2 1}\n");
    Volume<T> vol;
    std::vector<typename Volume<T>::point3> pts;
    // The largest extent is 3 and the resolution is 3, so the scale is 1 and the sizes are 3 + 4,
    // 2 + 4 and 2 + 4. This reader has no extent outputs; they appear only in the printed text.
    const std::string out = this->printed([&] { pts = vol.readPoints_nuage_cnt(file.c_str(), 3, 2); });
    EXPECT_EQ(out,
              "readPoints: dims = [w=3.000000, h=2.000000, d=2.000000].\n"
              "readPoints: creating volume of size 7 6 6.\n");
    // Before scaling (scale 1, then + border 2): each point, then the line
    // from its predecessor in the same contour.
    const std::vector<Triple> raw = {
        {0, 0, 0}, {3, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0},  // section 1
        {0, 0, 2}, {0, 2, 2}, {0, 0, 2}, {0, 1, 2}, {0, 2, 2},             // contour 1 of section 2
        {2, 0, 2}, {2, 1, 2}, {2, 0, 2}, {2, 1, 2},                        // contour 2
    };
    std::vector<Triple> want;
    // Adding the border of 2 is the whole transformation at scale 1, so the table above can stay
    // in file coordinates.
    for (const auto& p : raw) want.emplace_back(std::get<0>(p) + 2, std::get<1>(p) + 2, std::get<2>(p) + 2);
    EXPECT_EQ(asTuples(pts), want);
    EXPECT_EQ(vol.getDepth(), 6);
    // Marked voxels: 4 in section 1, 3 + 2 in section 2.
    EXPECT_EQ(countValue(vol, T(100)), 9);
    // The file has no point at (0, 1, 2); this mark comes from the line between (0, 0) and (0, 2).
    EXPECT_EQ(vol(0 + 2, 1 + 2, 2 + 2), T(100));
    EXPECT_EQ(vol(1 + 2, 1 + 2, 2 + 2), T(0));  // the contours are not joined
}

TEST_F(Files, ContourReaderEndsOnBadCountsAndPoints) {
    struct Case {
        const char* what;
        std::string text;
        int points;  // -1: no point at all, the reader stops on "size>0"
        std::string message;
    };
    const std::string big(500, 'w');
    // A contour { 0 0 3 0 } gives 6 points: its two ends and the four points of the line from 0 to
    // 3. The extra { 5 0 } gives just one more, as a single point has no predecessor to join.
    // Counts in the file are only upper bounds: reading ends quietly at the end of the data, and a
    // negative count reads nothing.
    const Case cases[] = {
        {"negative section count", "c -5\nsection 2 z 0\n{ 0 0 3 0 }\n", -1, ""},
        {"absurd section count", "c 2000000000\nsection 2 z 0\n{ 0 0 3 0 }\n", 6, ""},
        {"overflowing section count", "c 99999999999999999999999\nsection 2 z 0\n{ 0 0 3 0 }\n", 6, ""},
        {"negative point count", "c 1\nsection -7 z 0\n{ 0 0 3 0 }\n", -1, ""},
        {"absurd point count", "c 1\nsection 999999999999 z 0\n{ 0 0 3 0 }\n{ 5 0 }\n", 7, ""},
        {"words longer than their buffers", big + " 1\n" + big + " 2 " + big + " 0\n{ 0 0 3 0 }\n", 6, ""},
        {"header not a count", "c 3\nsection 2 z 0\n{ 0 0 3 0 }\nsection x z 0\n{ 0 0 3 0 }\n", 6,
         "readPoints_nuage_cnt: the header of section 2 is not a word, a count, a word and a number within "
         "+-1048576; reading stops.\n"},
        {"pair not numbers", "c 1\nsection 4 z 0\n{ 0 0 3 0 a b }\n", 6,
         "readPoints_nuage_cnt: point 3 of section 1 is not two numbers within +-1048576; reading stops.\n"},
        {"empty contour", "c 1\nsection 4 z 0\n{ }\n{ 0 0 3 0 }\n", -1,
         "readPoints_nuage_cnt: point 1 of section 1 is not two numbers within +-1048576; reading stops.\n"},
        {"contour without end", "c 1\nsection 4 z 0\n{ 0 0 3 0", 6,
         "readPoints_nuage_cnt: point 3 of section 1 is not two numbers within +-1048576; reading stops.\n"},
        {"coordinate beyond the limit", "c 1\nsection 4 z 0\n{ 0 0 3 0 2e9 0 }\n", 6,
         "readPoints_nuage_cnt: point 3 of section 1 is not two numbers within +-1048576; reading stops.\n"},
        {"crlf and tabs", "c 1\r\nsection 2 z 0\r\n{ 0 0\t3 0\t\r\n}\r\n", 6, ""},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string file = write("cnt" + std::to_string(i++), c.text);
        Volume<unsigned char> vol;
        // With no point collected the reader makes a fatal stop, so the output has to be fetched
        // through the helper that catches it. It must equal the message exactly, which shows that
        // no dimensions were printed before the stop.
        if (c.points < 0) {
            std::string out;
            EXPECT_EQ(fatalCondition([&] { vol.readPoints_nuage_cnt(file.c_str(), 3, 2); }, &out), "size>0")
                << c.what;
            EXPECT_EQ(out, c.message) << c.what;
            continue;
        }
        std::vector<Volume<unsigned char>::point3> pts;
        const std::string out = printed([&] { pts = vol.readPoints_nuage_cnt(file.c_str(), 3, 2); });
        // The dimensions follow a stop message, hence the comparison of the start only. Cases
        // without a message rest on the point count.
        EXPECT_EQ(out.substr(0, c.message.size()), c.message) << c.what;
        EXPECT_NE(out.find("readPoints: dims"), std::string::npos) << c.what;
        EXPECT_EQ(static_cast<int>(pts.size()), c.points) << c.what;
    }
}

// --- raw volumes -----------------------------------------------------------------------

std::string bytes(std::initializer_list<int> v) {
    std::string s;
    // The values are given as int so that 200 or 0x80 can be listed without a narrowing error
    // where char is signed; the cast keeps the bit pattern.
    for (int b : v) s.push_back(static_cast<char>(b));
    return s;
}

TEST_F(Files, OneFile8And16) {
    // 2 x 1 x 2 samples.
    const std::string f8 = write("v8.raw", bytes({1, 200, 3, 255}));
    // Each sample is a signed 16-bit number with the low byte first: 02 01 is 0x0102 = 258, FE FF
    // is -2, 00 80 is -32768 and FF 7F is 32767.
    const std::string f16 = write("v16.raw", bytes({0x02, 0x01, 0xFE, 0xFF, 0x00, 0x80, 0xFF, 0x7F}));
    {
        Volume<unsigned char> u;
        u.readOneFile8(f8.c_str(), 2, 1, 2);
        ASSERT_EQ(u.getDepth(), 2);
        EXPECT_EQ(u.getWidth(), 2);
        // Samples run along x first, then y, then z, so the second byte is (1, 0, 0) and the
        // fourth is (1, 0, 1).
        EXPECT_EQ(u(1, 0, 0), 200);
        EXPECT_EQ(u(1, 0, 1), 255);
        Volume<char> c;
        c.readOneFile8(f8.c_str(), 2, 1, 2);
        // Casting -1 gives the bit pattern of 255 whether char is signed or not.
        EXPECT_EQ(c(1, 0, 1), static_cast<char>(-1));
        Volume<float> f;
        f.readOneFile8(f8.c_str(), 2, 1, 2);
        // The byte is read as unsigned before the conversion to float; read as signed, 200 would
        // arrive as -56.
        EXPECT_EQ(f(1, 0, 0), 200.0f);
    }
    {
        Volume<float> f;
        f.readOneFile16(f16.c_str(), 2, 1, 2);
        EXPECT_EQ(f(0, 0, 0), 258.0f);
        EXPECT_EQ(f(1, 0, 0), -2.0f);
        EXPECT_EQ(f(0, 0, 1), -32768.0f);
        EXPECT_EQ(f(1, 0, 1), 32767.0f);
        Volume<unsigned char> u;  // the low 8 bits
        u.readOneFile16(f16.c_str(), 2, 1, 2);
        EXPECT_EQ(u(0, 0, 0), 2);
        EXPECT_EQ(u(1, 0, 0), 254);
        EXPECT_EQ(u(1, 0, 1), 255);
        Volume<char> c;
        c.readOneFile16(f16.c_str(), 2, 1, 2);
        EXPECT_EQ(c(1, 0, 0), static_cast<char>(-2));
    }
    // A volume of the right depth gets slices of the file's size.
    Volume<unsigned char> other(5, 5, 2);
    // Unlike the point loaders, which keep slices when the depth already matches, this reader
    // replaces the 5 x 5 slices by 2 x 1 ones.
    other.readOneFile8(f8.c_str(), 2, 1, 2);
    EXPECT_EQ(other.getWidth(), 2);
    EXPECT_EQ(other[1].getWidth(), 2);
    EXPECT_EQ(other[1].getHeight(), 1);
    EXPECT_EQ(other(0, 0, 1), 3);

    // Short files stop; missing files leave the volume alone.
    Volume<unsigned char> s;
    // Three slices of 2 x 1 need 6 bytes and the file has 4. The 16-bit call below needs 6
    // samples, or 12 bytes, and has 8.
    EXPECT_EQ(fatalCondition([&] { s.readOneFile8(f8.c_str(), 2, 1, 3); }), "read==dx*dy");
    EXPECT_EQ(fatalCondition([&] { s.readOneFile16(f16.c_str(), 3, 1, 2); }), "read==dx*dy");
    Volume<float> kept(1, 1, 1);
    kept(0, 0, 0) = 9.0f;
    kept.readOneFile8((dir() + "/none.raw").c_str(), 2, 2, 2);
    kept.readOneFile16((dir() + "/none.raw").c_str(), 2, 2, 2);
    EXPECT_EQ(kept.getDepth(), 1);
    EXPECT_EQ(kept(0, 0, 0), 9.0f);
}

TEST_F(Files, StanfordSeriesAppendsSquareSlices) {
    const std::string prefix = dir() + "/ct";
    write("ct.1", bytes({1, 2, 0, 0, 0, 0, 3, 4}));
    write("ct.2", bytes({0, 1, 0, 2, 0, 3, 0, 4, 9}));  // a trailing odd byte is no sample
    write("ct.4", bytes({1, 1, 1, 1, 1, 1, 1, 1}));      // after the gap: never read
    Volume<float> le(2, 2, 1);
    le(0, 0, 0) = -5.0f;
    // Files are numbered from 1 and read until a number is missing. The flag selects the byte
    // order: false takes the bytes 1, 2 as 0x0201 = 513, true takes them as 0x0102 = 258.
    le.readStanfordVolume(prefix.c_str(), false);
    ASSERT_EQ(le.getDepth(), 3);  // appended after the slice already there
    EXPECT_EQ(le(0, 0, 0), -5.0f);
    EXPECT_EQ(le(0, 0, 1), 513.0f);
    EXPECT_EQ(le(1, 1, 1), 1027.0f);
    EXPECT_EQ(le(0, 0, 2), 256.0f);
    Volume<float> be;
    be.readStanfordVolume(prefix.c_str(), true);
    ASSERT_EQ(be.getDepth(), 2);
    EXPECT_EQ(be(0, 0, 0), 258.0f);
    EXPECT_EQ(be(1, 1, 0), 772.0f);
    EXPECT_EQ(be(1, 0, 1), 2.0f);
    Volume<unsigned char> low;
    low.readStanfordVolume(prefix.c_str(), true);
    EXPECT_EQ(low(0, 0, 0), 2);  // 258 & 0xff

    // Five samples give a 2 x 2 slice of the first four.
    write("odd.1", bytes({1, 0, 2, 0, 3, 0, 4, 0, 5, 0}));
    Volume<int> odd;
    odd.readStanfordVolume((dir() + "/odd").c_str(), false);
    ASSERT_EQ(odd.getDepth(), 1);
    EXPECT_EQ(odd.getWidth(), 2);
    // The samples fill the slice row by row, so the fourth one is the last corner and the fifth is
    // left over.
    EXPECT_EQ(odd(1, 1, 0), 4);
}

TEST_F(Files, Volume8SeriesNamesAndSizes) {
    // s-001.raw ... s-012.raw, each one 2 x 2 slice of its number.
    for (int n = 1; n <= 12; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "s-%03d.raw", n);
        // The file has five bytes, and the slice side is the whole part of the square root, 2; the
        // trailing x is not used. The fill byte equals the file number, which lets the loop below
        // check the order of the slices.
        write(name, std::string(4, static_cast<char>(n)) + "x");
    }
    Volume<unsigned char> vol;
    vol.readVolume8((dir() + "/s").c_str());
    ASSERT_EQ(vol.getDepth(), 12);
    EXPECT_EQ(vol.getWidth(), 2);
    for (int z = 0; z < 12; ++z) EXPECT_EQ(vol(1, 1, z), z + 1);

    write("big-001.raw", std::string(70000, '\x07'));
    Volume<float> big;
    big.readVolume8((dir() + "/big").c_str());
    ASSERT_EQ(big.getDepth(), 1);
    // The root of 70000 is about 264.6, so the side is 264; 264 * 264 = 69696 samples are used and
    // the last 304 bytes are left.
    EXPECT_EQ(big.getWidth(), 264);
    EXPECT_EQ(big.getHeight(), 264);
    EXPECT_EQ(big(263, 263, 0), 7.0f);

    Volume<char> none;
    none.readVolume8((dir() + "/nothing").c_str());
    EXPECT_EQ(none.getDepth(), 0);
}

TEST_F(Files, SeriesEndsOnNamesThatDoNotFitAndOnUnfitSlices) {
    // Names of 99 characters are read; one more and the series stops.
    const std::string base = dir() + "/";
    // The suffix has 8 characters, so folder, name and suffix add up to exactly 99, which with the
    // ending zero fills the 100-byte buffer. The subtraction is unsigned and relies on a folder
    // path well below 91 characters.
    const std::string fits = std::string(99 - base.size() - 8, 'a');  // + "-001.raw"
    const std::string tooLong = fits + "b";
    write(fits + "-001.raw", bytes({1, 2, 3, 4}));
    // The file with the longer name does exist, so the refusal below comes from the length of the
    // name and not from a missing file.
    write(tooLong + "-001.raw", bytes({1, 2, 3, 4}));
    Volume<unsigned char> ok;
    EXPECT_EQ(printed([&] { ok.readVolume8((base + fits).c_str()); }), "");
    EXPECT_EQ(ok.getDepth(), 1);
    Volume<unsigned char> refused;
    EXPECT_EQ(printed([&] { refused.readVolume8((base + tooLong).c_str()); }),
              "readVolume8: the name of file 1 does not fit in 100 bytes; the series stops.\n");
    EXPECT_EQ(refused.getDepth(), 0);

    const std::string sfits = std::string(99 - base.size() - 2, 'c');  // + ".1"
    // Two bytes are one 16-bit sample, which makes a 1 x 1 slice.
    write(sfits + ".1", bytes({1, 0}));
    write(sfits + "x.1", bytes({1, 0}));
    Volume<float> sok, sref;
    EXPECT_EQ(printed([&] { sok.readStanfordVolume((base + sfits).c_str(), false); }), "");
    EXPECT_EQ(sok.getDepth(), 1);
    EXPECT_EQ(printed([&] { sref.readStanfordVolume((base + sfits + "x").c_str(), false); }),
              "readStanfordVolume: the name of file 1 does not fit in 100 bytes; the series stops.\n");
    EXPECT_EQ(sref.getDepth(), 0);

    // A slice of another size than the volume's, or a file without a slice.
    write("m-001.raw", bytes({1, 2, 3, 4}));
    write("m-002.raw", std::string(9, '\x05'));
    Volume<unsigned char> mixed;
    // Nine bytes give side 3 against the 2 of the first file. The series ends with a message, not
    // a fatal stop, and the slice already read stays in the volume.
    EXPECT_EQ(printed([&] { mixed.readVolume8((base + "m").c_str()); }),
              "readVolume8: " + base + "m-002.raw holds a 3 x 3 slice, the volume's slices are 2 x 2; the series stops.\n");
    EXPECT_EQ(mixed.getDepth(), 1);
    write("e.1", "");
    Volume<float> empty;
    // An existing file with no samples is reported, whereas a missing file ends a series silently.
    EXPECT_EQ(printed([&] { empty.readStanfordVolume((base + "e").c_str(), false); }),
              "readStanfordVolume: " + base + "e.1 holds no slice; the series stops.\n");
    EXPECT_EQ(empty.getDepth(), 0);
}

}  // namespace
