// Statistics, comparison, arithmetic and geometry of Image<T>.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "volume/Image.h"
#include "process/fatal.h"

namespace {

// An image of w x h filled row by row from `v`.
template <class T>
Image<T> make(int w, int h, const std::vector<T>& v) {
    // `v` must hold at least w * h elements, since it is indexed without a check; element (x, y)
    // of the image comes from index y * w + x.
    Image<T> img(w, h, "img");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img[y][x] = v[y * w + x];
    return img;
}

template <class T>
std::vector<T> elements(Image<T>& img) {
    // Copies the getSize() elements that start at getPixels(), which relies on the rows lying one
    // after another in a single block. The result is a snapshot, so later changes to the image do
    // not reach it.
    return std::vector<T>(img.getPixels(), img.getPixels() + img.getSize());
}

template <class T>
class ImageAllTypes : public ::testing::Test {};
using AllTypes = ::testing::Types<char, unsigned char, short, int, float, double>;
// Each TYPED_TEST on this suite runs once per type in the list, with that type as TypeParam.
// Values used there must fit a char or go through T(...).
TYPED_TEST_SUITE(ImageAllTypes, AllTypes);

TYPED_TEST(ImageAllTypes, StatisticsOfSmallImages) {
    using T = TypeParam;
    Image<T> img = make<T>(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(img.min(), T(1));
    EXPECT_EQ(img.max(), T(4));
    EXPECT_FLOAT_EQ(img.avg(), 2.5f);
    // The squared distances from the mean 2.5 are 2.25, 0.25, 0.25 and 2.25; their sum 5 divided
    // by the count 4 gives 1.25. The divisor is n, not n - 1.
    EXPECT_FLOAT_EQ(img.dev(), std::sqrt(1.25f));

    Image<T> one = make<T>(1, 1, {7});
    EXPECT_EQ(one.min(), T(7));
    EXPECT_EQ(one.max(), T(7));
    // With n as the divisor a single element gives 0; n - 1 would divide by zero.
    EXPECT_FLOAT_EQ(one.dev(), 0.0f);

    // Minimum and maximum in T's own order; the extreme sits at the last
    // element so that the whole block is visited.
    if (std::numeric_limits<T>::is_signed) {
        // This is a plain `if`, so both branches are compiled for each T. A bare -3 in the braces
        // would be a narrowing error for unsigned char, hence the explicit conversion.
        Image<T> s = make<T>(3, 1, {5, 2, T(-3)});
        EXPECT_EQ(s.min(), T(-3));
        EXPECT_EQ(s.max(), T(5));
    } else {
        // 200 taken as a signed byte is -56, so a comparison in signed order would report it as
        // the minimum.
        Image<T> u = make<T>(3, 1, {5, 2, T(200)});
        EXPECT_EQ(u.min(), T(2));
        EXPECT_EQ(u.max(), T(200));
    }
}

TEST(ImageStatistics, AverageSumsInSinglePrecisionForDouble) {
    // 2^24 + 1 is not a float: the float sum loses both ones (a double sum
    // would give 5592406).
    Image<double> img = make<double>(3, 1, {16777216.0, 1.0, 1.0});
    // 2^24 + 1 lies halfway between two floats and rounds to the even one, 2^24 itself. This
    // happens for both ones, so the value divided by 3 is still 16777216.
    EXPECT_EQ(img.avg(), 16777216.0f / 3.0f);
}

TYPED_TEST(ImageAllTypes, ArithmeticWithScalarAndImage) {
    using T = TypeParam;
    Image<T> img = make<T>(3, 1, {1, 2, 3});
    // Comparing addresses shows that the operator returns the image itself and not a copy.
    EXPECT_EQ(&(img += T(2)), &img);
    EXPECT_EQ(elements(img), (std::vector<T>{3, 4, 5}));
    img -= T(1);
    EXPECT_EQ(elements(img), (std::vector<T>{2, 3, 4}));
    img *= T(3);
    EXPECT_EQ(elements(img), (std::vector<T>{6, 9, 12}));

    // An image operand works element by element: 6, 9, 12 plus 1, 2, 3 gives 7, 11, 15. The
    // product is 6*1, 9*2, 12*3 and not a matrix product.
    Image<T> o = make<T>(3, 1, {1, 2, 3});
    img += o;
    EXPECT_EQ(elements(img), (std::vector<T>{7, 11, 15}));
    img -= o;
    EXPECT_EQ(elements(img), (std::vector<T>{6, 9, 12}));
    EXPECT_EQ(&(img *= o), &img);
    EXPECT_EQ(elements(img), (std::vector<T>{6, 18, 36}));
}

TEST(ImageArithmetic, IntegerTypesWrapAround) {
    Image<unsigned char> u = make<unsigned char>(2, 1, {250, 3});
    u += static_cast<unsigned char>(10);
    // Results are taken modulo 256: 250 + 10 = 260 becomes 4. The subtraction that follows gives 4
    // - 20 = -16, stored as 240, and 13 - 20 = -7, stored as 249.
    EXPECT_EQ(elements(u), (std::vector<unsigned char>{4, 13}));
    u -= static_cast<unsigned char>(20);
    EXPECT_EQ(elements(u), (std::vector<unsigned char>{240, 249}));

    Image<short> s = make<short>(1, 1, {SHRT_MAX});
    s += static_cast<short>(1);
    EXPECT_EQ(s[0][0], SHRT_MIN);
    s *= static_cast<short>(-1);  // -SHRT_MIN wraps back to SHRT_MIN
    EXPECT_EQ(s[0][0], SHRT_MIN);

    // Signed int overflow is undefined in C++, so the operators can guarantee these wrapped
    // results only by computing another way, for example in unsigned arithmetic.
    Image<int> i = make<int>(2, 1, {INT_MAX, INT_MIN});
    Image<int> ones = make<int>(2, 1, {1, 1});
    i += ones;
    EXPECT_EQ(elements(i), (std::vector<int>{INT_MIN, INT_MIN + 1}));
    // 65536 * 65536 is 2^32, whose low 32 bits are zero.
    Image<int> big = make<int>(1, 1, {65536});
    big *= 65536;
    EXPECT_EQ(big[0][0], 0);

    Image<float> f = make<float>(1, 1, {0.1f});
    f *= 3.0f;
    EXPECT_EQ(f[0][0], 0.1f * 3.0f);
}

TEST(ImageArithmetic, SizeMismatchPrintsAndChangesNothing) {
    // 3 x 2 and 2 x 3 hold the same number of elements: the sizes decide.
    Image<int> target = make<int>(2, 3, {1, 2, 3, 4, 5, 6});
    const Image<int> other = make<int>(3, 2, {1, 1, 1, 1, 1, 1});
    // Taken before the loop and compared after each operator, so a change made by one of them
    // cannot go unnoticed.
    const std::vector<int> before = elements(target);
    for (int op = 0; op < 3; ++op) {
        ::testing::internal::CaptureStdout();
        // The three operators run in turn on the same target, which works only because a refused
        // operation leaves it as it was.
        Image<int>& r = op == 0 ? (target += other) : op == 1 ? (target -= other) : (target *= other);
        // The message has no newline, so it may still sit in the stdio buffer at this point.
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "The two images have different sizes");
        EXPECT_EQ(&r, &target);
        EXPECT_EQ(target.getWidth(), 2);
        EXPECT_EQ(target.getHeight(), 3);
        EXPECT_EQ(elements(target), before);
    }
}

TEST(ImageComparison, SizesThenBytes) {
    Image<int> a = make<int>(2, 2, {1, 2, 3, 4});
    Image<int> same = make<int>(2, 2, {1, 2, 3, 4});
    Image<int> differs = make<int>(2, 2, {1, 2, 3, 5});
    Image<int> wider = make<int>(4, 1, {1, 2, 3, 4});
    // These are the first elements of the two rows of `a`. A comparison that checked only the
    // height and then used the narrower width would find them equal.
    Image<int> narrow = make<int>(1, 2, {1, 3});
    EXPECT_TRUE(a == same);
    EXPECT_FALSE(a != same);
    EXPECT_FALSE(a == differs);
    EXPECT_TRUE(a != differs);
    EXPECT_FALSE(a == wider);  // same element count, other shape
    EXPECT_TRUE(a != wider);
    EXPECT_FALSE(a == narrow);  // only the width differs
    EXPECT_TRUE(a != narrow);

    // Bytes, not values: 0 and -0 differ.
    Image<float> z = make<float>(1, 1, {0.0f});
    // 0.0f == -0.0f is true as a float comparison, but the sign bits differ, so a comparison of
    // the stored bytes reports different images.
    Image<float> nz = make<float>(1, 1, {-0.0f});
    EXPECT_TRUE(z != nz);
    Image<double> dz = make<double>(1, 1, {0.0});
    Image<double> dnz = make<double>(1, 1, {-0.0});
    EXPECT_FALSE(dz == dnz);
}

// --- pad ----------------------------------------------------------------------

TEST(ImagePad, TwoByTwoInEveryMode) {
    using I = Image<int>;
    struct Case {
        I::PADDING_TYPE mode;
        std::vector<int> rows;
    };
    // Mirror repeats the edge, so column -1 takes column 0 and the first row reads 1 1 2 2.
    // Periodic wraps, so column -1 takes column 1 and row -1 takes row 1, which puts 4 in the top
    // left corner. The cast value 3 gives the same result as PAD_ZERO.
    const Case cases[] = {
        {I::PAD_ZERO, {0, 0, 0, 0, /**/ 0, 1, 2, 0, /**/ 0, 3, 4, 0, /**/ 0, 0, 0, 0}},
        {I::PAD_MIRROR, {1, 1, 2, 2, /**/ 1, 1, 2, 2, /**/ 3, 3, 4, 4, /**/ 3, 3, 4, 4}},
        {I::PAD_PERIODIC, {4, 3, 4, 3, /**/ 2, 1, 2, 1, /**/ 4, 3, 4, 3, /**/ 2, 1, 2, 1}},
        {static_cast<I::PADDING_TYPE>(3), {0, 0, 0, 0, /**/ 0, 1, 2, 0, /**/ 0, 3, 4, 0, /**/ 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        I img = make<int>(2, 2, {1, 2, 3, 4});
        img.setName("keep");
        // getType() returns a reference, so the tag can be set through it. Name, tag and pid must
        // survive although pad changes the size of the image.
        img.getType() = 3;
        img.pid = 1234;
        img.pad(1, 1, c.mode);
        EXPECT_EQ(img.getWidth(), 4);
        EXPECT_EQ(img.getHeight(), 4);
        EXPECT_EQ(elements(img), c.rows) << "mode " << c.mode;
        EXPECT_STREQ(img.getName(), "keep");
        EXPECT_EQ(img.getType(), 3);
        EXPECT_EQ(img.pid, 1234);
        // closeWindow acts on the process named by pid, and 1234 is only a made-up number, so it
        // is cleared before the image goes out of scope.
        img.pid = 0;
    }
}

TEST(ImagePad, MirrorAndPeriodicMatchReflectedAndWrappedIndices) {
    // Independent definitions of the two modes: reflection with the edge
    // repeated, and wrap-around; corners are both at once.
    auto mirror = [](int i, int n) { return i < 0 ? -i - 1 : i >= n ? 2 * n - i - 1 : i; };
    // The second modulo is needed because % keeps the sign of its left operand: for i = -1, n = 3
    // the steps are -1, then 2, then 2.
    auto wrap = [](int i, int n) { return ((i % n) + n) % n; };
    // Different sides make a mix-up of width and height visible, and the distinct samples 10 to 21
    // show which source element was used.
    const int W = 3, H = 4;
    std::vector<short> v(W * H);
    for (int i = 0; i < W * H; ++i) v[i] = static_cast<short>(10 + i);
    // Counts stop at the side length because `mirror` reflects only once: with n = 3, i = -3 gives
    // 2, but i = -4 would give 3, outside the image. px starts at 1 since a column count of 0
    // leaves the image alone.
    for (int mode = 1; mode <= 2; ++mode)
        for (int px = 1; px <= W; ++px)
            for (int py = 0; py <= H; ++py) {
                Image<short> img = make<short>(W, H, v);
                img.pad(px, py, static_cast<Image<short>::PADDING_TYPE>(mode));
                ASSERT_EQ(img.getWidth(), W + 2 * px);
                ASSERT_EQ(img.getHeight(), H + 2 * py);
                for (int y = 0; y < img.getHeight(); ++y)
                    for (int x = 0; x < img.getWidth(); ++x) {
                        // Subtracting the padding turns a padded coordinate into an original one.
                        // For W = 3, mirror(-1) is 0 and mirror(3) is 6 - 3 - 1 = 2, the last
                        // column.
                        const int ox = mode == 1 ? mirror(x - px, W) : wrap(x - px, W);
                        const int oy = mode == 1 ? mirror(y - py, H) : wrap(y - py, H);
                        ASSERT_EQ(img[y][x], v[oy * W + ox])
                            << "mode " << mode << " px " << px << " py " << py << " at " << x << "," << y;
                    }
            }
}

TEST(ImagePad, NonPositiveCounts) {
    Image<int> img = make<int>(2, 2, {1, 2, 3, 4});
    // A column count of zero or less makes pad do nothing at all, even when rows are asked for, as
    // here with 3.
    img.pad(0, 3, Image<int>::PAD_ZERO);
    EXPECT_EQ(img.getWidth(), 2);
    EXPECT_EQ(img.getHeight(), 2);
    EXPECT_EQ(elements(img), (std::vector<int>{1, 2, 3, 4}));
    img.pad(-1, 1, Image<int>::PAD_MIRROR);
    EXPECT_EQ(img.getWidth(), 2);

    // Columns only; a negative row count adds no rows.
    for (int py : {0, -2}) {
        Image<int> c = make<int>(2, 2, {1, 2, 3, 4});
        c.pad(1, py, Image<int>::PAD_MIRROR);
        EXPECT_EQ(c.getHeight(), 2);
        EXPECT_EQ(elements(c), (std::vector<int>{1, 1, 2, 2, 3, 3, 4, 4}));
    }
}

// --- crop, makeEvenSized ------------------------------------------------------------

TEST(ImageCrop, CornersInAnyOrderAndClipping) {
    std::vector<int> v(16);
    for (int i = 0; i < 16; ++i) v[i] = i;  // element (x, y) = 4y + x
    // Each entry is x0, y0, x1, y1 and names the same rectangle. The upper ends are exclusive and
    // 5 is clipped to 4, which leaves x = 1..3 and y = 1..2, that is 5, 6, 7 and 9, 10, 11.
    const int corners[][4] = {{5, 1, 1, 3}, {1, 3, 5, 1}, {1, 1, 5, 3}, {5, 3, 1, 1}};
    for (const auto& c : corners) {
        Image<int> img = make<int>(4, 4, v);
        img.setName("kept");
        img.crop(c[0], c[1], c[2], c[3]);
        EXPECT_EQ(img.getWidth(), 3);
        EXPECT_EQ(img.getHeight(), 2);
        EXPECT_EQ(elements(img), (std::vector<int>{5, 6, 7, 9, 10, 11}));
        EXPECT_STREQ(img.getName(), "kept");
    }
    Image<int> all = make<int>(4, 4, v);
    all.crop(-3, 9, 9, -3);
    EXPECT_EQ(elements(all), v);
    Image<int> one = make<int>(4, 4, v);
    // The smallest crop: only x = 2, y = 3 remains, and 4 * 3 + 2 is 14.
    one.crop(2, 3, 3, 4);
    EXPECT_EQ(elements(one), (std::vector<int>{14}));
}

TEST(ImageCrop, RectangleOutsideTheImageIsFatal) {
    fluxskel::ScopedThrowingFatalHandler guard;
    Image<int> img(4, 4, "");
    // The first rectangle lies right of the image, the second has no width and the third ends at y
    // = 0, so none of them holds a pixel after clipping.
    for (const auto& c : std::vector<std::vector<int>>{{5, 0, 8, 2}, {1, 1, 1, 3}, {0, -4, 4, 0}}) {
        try {
            img.crop(c[0], c[1], c[2], c[3]);
            // ADD_FAILURE records the error and lets the loop go on to the remaining rectangles.
            ADD_FAILURE() << "crop did not stop";
        } catch (const fluxskel::FatalError& e) {
            EXPECT_EQ(e.condition(), "x1>x0 && y1>y0");
        }
    }
}

TEST(ImageMakeEvenSized, OddSidesRepeatTheLastColumnAndRow) {
    struct Case {
        int w, h;
        std::vector<int> in;
        int w2, h2;
        std::vector<int> out;
    };
    // With both sides odd the new corner repeats the last element: 7 8 9 becomes 7 8 9 9, and that
    // widened row appears twice. Even sides stay as they are.
    const Case cases[] = {
        {4, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 4, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
        {4, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 4, 4,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 9, 10, 11, 12}},
        {3, 2, {1, 2, 3, 4, 5, 6}, 4, 2, {1, 2, 3, 3, 4, 5, 6, 6}},
        {3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 4, 4, {1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 7, 8, 9, 9}},
        {1, 1, {5}, 2, 2, {5, 5, 5, 5}},
    };
    for (const Case& c : cases) {
        Image<int> img = make<int>(c.w, c.h, c.in);
        img.makeEvenSized();
        EXPECT_EQ(img.getWidth(), c.w2);
        EXPECT_EQ(img.getHeight(), c.h2);
        EXPECT_EQ(elements(img), c.out) << c.w << " x " << c.h;
    }
}

// --- drawLine -------------------------------------------------------------------------

TEST(ImageDrawLine, KnownLines) {
    struct Case {
        int x0, y0, x1, y1;
        std::vector<std::pair<int, int>> pixels;
    };
    // In the first line the ideal y at x = 0..3 is 0, 0.33, 0.67 and 1, rounded to 0, 0, 1, 1. The
    // third line is steep, so it steps along y and rounds x.
    const Case cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {1, 0, 2, 3, {{1, 0}, {1, 1}, {2, 2}, {2, 3}}},
        {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},  // a tie of the error steps at once
        {2, 2, 2, 2, {{2, 2}}},
        {0, 3, 3, 0, {{0, 3}, {1, 2}, {2, 1}, {3, 0}}},
    };
    for (const Case& c : cases) {
        Image<unsigned char> img(5, 5, "");
        img.drawLine(c.x0, c.y0, c.x1, c.y1, 9);
        Image<unsigned char> want(5, 5, "");
        // Pixels are listed as (x, y), while the image is indexed by row first.
        for (auto p : c.pixels) want[p.second][p.first] = 9;
        EXPECT_TRUE(img == want) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    }
}

TEST(ImageDrawLine, EveryDirectionIsADigitalStraightLine) {
    // From the centre of a 13 x 13 image to every border pixel: one pixel per
    // step of the longer axis, none farther than half a pixel from the true
    // line, both ends set.
    const int n = 13, c = 6;
    for (int x1 = 0; x1 < n; ++x1)
        for (int y1 = 0; y1 < n; ++y1) {
            if (x1 != 0 && y1 != 0 && x1 != n - 1 && y1 != n - 1) continue;
            Image<int> img(n, n, "");
            img.drawLine(c, c, x1, y1, 1);
            const int dx = x1 - c, dy = y1 - c;
            const bool steep = std::abs(dx) < std::abs(dy);
            // Since the target lies on the border and the centre is 6 from each side, this is 6
            // for each line, so the division below never has a zero divisor.
            const int len = std::max(std::abs(dx), std::abs(dy));
            int count = 0;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    if (!img[y][x]) continue;
                    ++count;
                    const int major = steep ? y - c : x - c;
                    const int minor = steep ? x - c : y - c;
                    // Example: for the target (12, 9), dx is 6 and dy is 3, so one step along x
                    // gives 1 * 3 / 6 = 0.5.
                    const double ideal = static_cast<double>(major) * (steep ? dx : dy) / (steep ? dy : dx);
                    EXPECT_LE(std::fabs(minor - ideal), 0.5) << "to " << x1 << "," << y1;
                    EXPECT_LE(std::abs(major), len);
                    EXPECT_GE(major * (steep ? dy : dx), 0);
                }
            // The distance test alone would accept gaps; the count demands one pixel for each step
            // plus the starting one.
            EXPECT_EQ(count, len + 1) << "to " << x1 << "," << y1;
            EXPECT_EQ(img[c][c], 1);
            EXPECT_EQ(img[y1][x1], 1);
        }
}

// --- closeWindow ---------------------------------------------------------------------

TEST(ImageCloseWindow, WithoutProcessDoesNothing) {
    // A pid of 0 has to be recognised as "no process": kill() with 0 would signal the whole
    // process group, this test included.
    Image<float> img(2, 2, "");
    img.closeWindow();
    EXPECT_EQ(img.pid, 0);
    EXPECT_EQ(img.getWidth(), 2);
}

TEST(ImageCloseWindow, StopsAndReapsTheDisplayProcess) {
    const pid_t child = fork();
    // A failed fork must end the test here, because kill() takes -1 to mean each process the
    // caller may signal.
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The loop keeps the child from ever returning into the test code, even if pause() comes
        // back after a handled signal.
        for (;;) pause();  // SIGUSR1 ends the process
    }
    Image<unsigned char> img(2, 2, "");
    img.pid = child;
    img.closeWindow();
    EXPECT_EQ(img.pid, 0);
    // The child has ended and has been waited for: it is no longer a child.
    errno = 0;
    // WNOHANG keeps the test from hanging: waitpid would return 0 for a child still running and
    // its pid for one ended but not yet waited for.
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Clean-up for the failing case, so that no child outlives the test.
    if (errno != ECHILD) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

}  // namespace
