/*
 * Checks how an Image<T> gains, copies, replaces and gives up its storage, and which of its other
 * properties go along. The tests build small images through the sized or the name-only
 * constructor, change them through one operation and look at size, name, tag, pid and pixel
 * pointer. Copy construction and assignment differ in how they treat pid, and an image without
 * storage may still carry a size. The last two tests cover fatal errors, one turned into an
 * exception and one ending a child process.
 */
#include "volume/Image.h"

#include <gtest/gtest.h>

#include <string>

#include "process/fatal.h"

// Under AddressSanitizer a failed allocation must come back as null, as it
// does without the sanitizer, so that the fatal path can be tested.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

TEST(Image, SizedConstructorMakesZeroedRowTable) {
    Image<int> img(3, 2, "img");
    EXPECT_EQ(img.getWidth(), 3);
    EXPECT_EQ(img.getHeight(), 2);
    // getSize() counts elements, not bytes.
    EXPECT_EQ(img.getSize(), 6);
    EXPECT_EQ(img.getType(), UNKNOWN);
    EXPECT_EQ(img.pid, 0);
    EXPECT_STREQ(img.getName(), "img");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(img.getPixels()[i], 0);
    // Row 1 starts one row of elements after row 0.
    EXPECT_EQ(&img[1][0], img.getPixels() + 3);
    // `types` is indexed by the type tag, and the leading space belongs to the stored text.
    EXPECT_STREQ(types[img.getType()], " UNKNOWN");
}

TEST(Image, NameOnlyImageHasNoStorage) {
    Image<float> img("empty");
    EXPECT_EQ(img.getWidth(), 0);
    EXPECT_EQ(img.getHeight(), 0);
    EXPECT_EQ(img.pixels, nullptr);
    // Destroying an image that has no storage must be harmless.
    img.destroyImage();
    EXPECT_EQ(img.pixels, nullptr);
}

TEST(Image, DestroyImageWithoutStorageKeepsSize) {
    Image<char> src(4, 5, "s");
    Image<char> copyOfEmpty("e");
    copyOfEmpty.width = 7;  // a size without storage, as a copy of an empty source may carry
    copyOfEmpty.destroyImage();
    // destroyImage resets the size only when it has storage to release, so 7 stays here while
    // `src` goes to 0 x 0.
    EXPECT_EQ(copyOfEmpty.width, 7);
    src.destroyImage();
    EXPECT_EQ(src.width, 0);
    EXPECT_EQ(src.height, 0);
}

TEST(Image, CopyIsDeepAndCarriesNameTagAndPid) {
    Image<short> src(2, 2, "source");
    src[1][0] = 7;
    src.getType() = SHORT_2D;
    src.pid = 42;
    Image<short> copy(src);
    EXPECT_STREQ(copy.getName(), "source");
    EXPECT_EQ(copy.getType(), SHORT_2D);
    // The copy constructor takes over pid; assignment does not.
    EXPECT_EQ(copy.pid, 42);
    EXPECT_EQ(copy[1][0], 7);
    // Separate blocks are what let the write to copy[1][0] below leave the source at 7.
    EXPECT_NE(copy.getPixels(), src.getPixels());
    copy[1][0] = 9;
    EXPECT_EQ(src[1][0], 7);
}

TEST(Image, AssignmentKeepsTargetPidAndIgnoresSelf) {
    Image<double> src(2, 3, "a");
    src[2][1] = 1.5;
    src.pid = 5;
    Image<double> dst(1, 1, "b");
    dst.pid = 9;
    dst = src;
    // The target keeps its own 9 instead of taking the source's 5, although size, pixels and name
    // are replaced.
    EXPECT_EQ(dst.pid, 9);
    EXPECT_EQ(dst.getWidth(), 2);
    EXPECT_EQ(dst.getHeight(), 3);
    EXPECT_EQ(dst[2][1], 1.5);
    EXPECT_STREQ(dst.getName(), "a");

    const double* before = dst.getPixels();
    // Going through a reference hides the self-assignment from compilers that warn about `dst =
    // dst`. The unchanged pointer shows that the storage was neither released nor remade.
    Image<double>& self = dst;
    dst = self;
    EXPECT_EQ(dst.getPixels(), before);
    EXPECT_EQ(dst[2][1], 1.5);
}

TEST(Image, AssigningAnEmptyImageReleasesStorage) {
    Image<unsigned char> dst(4, 4, "d");
    Image<unsigned char> empty("e");
    // The old 4 x 4 block has to go, otherwise the image would keep pixels that do not match its 0
    // x 0 size.
    dst = empty;
    EXPECT_EQ(dst.pixels, nullptr);
    EXPECT_EQ(dst.getWidth(), 0);
    EXPECT_STREQ(dst.getName(), "e");
}

TEST(Image, CopyOfEmptySourceKeepsItsSizeWithoutStorage) {
    Image<int> empty("e");
    empty.width = 3;  // 3 x 0: no elements
    Image<int> copy(empty);
    EXPECT_EQ(copy.pixels, nullptr);
    EXPECT_EQ(copy.getWidth(), 3);
    EXPECT_EQ(copy.getHeight(), 0);
}

TEST(Image, SetNameKeepsAtMost127Characters) {
    Image<char> img("x");
    const std::string longName(200, 'n');
    img.setName(longName.c_str());
    EXPECT_EQ(std::string(img.getName()), std::string(127, 'n'));
    img.setName("ab");
    // Index 2 is the terminator; the remaining positions must be cleared too, or the 'n's of the
    // longer name would still be there.
    for (int i = 2; i < Image<char>::kNameSize; ++i) EXPECT_EQ(img.name[i], '\0');
}

TEST(Image, MakeImageAndSetPixelsReplaceContent) {
    Image<int> img(2, 2, "m");
    img[0][0] = 3;
    img.pid = 4;
    // Even where old and new size overlap, the old value 3 is gone: makeImage starts from zeros,
    // while pid and name stay.
    img.makeImage(3, 1);
    EXPECT_EQ(img.getWidth(), 3);
    EXPECT_EQ(img.getHeight(), 1);
    EXPECT_EQ(img[0][0], 0);
    EXPECT_EQ(img.pid, 4);
    EXPECT_STREQ(img.getName(), "m");
    const int data[6] = {1, 2, 3, 4, 5, 6};
    // The image grows from 3 x 1 to 3 x 2, and the data are taken row by row, so row 1 starts at
    // data[3], which is 4.
    img.setPixels(3, 2, data);
    EXPECT_EQ(img[1][0], 4);
    EXPECT_EQ(img[1][2], 6);
}

TEST(Image, ClearImageFillsEveryElement) {
    Image<float> img(3, 3, "c");
    img.clearImage(2.5f);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(img.getPixels()[i], 2.5f);
    // Without an argument the fill value is zero.
    img.clearImage();
    for (int i = 0; i < 9; ++i) EXPECT_EQ(img.getPixels()[i], 0.0f);
}

TEST(Image, HooksOnlyPrintAWarning) {
    Image<char> img(1, 1, "h");
    testing::internal::CaptureStdout();
    img.readImage("whatever");
    img.writeImage();
    EXPECT_EQ(img.showImage(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Image: warning does nothing.\nImage: warning does nothing.\nImage: warning does nothing.\n");
}

TEST(Image, SetPixelsWithoutDataIsFatal) {
    fluxskel::ScopedThrowingFatalHandler guard;
    Image<int> img("d");
    try {
        img.setPixels(2, 2, nullptr);
        FAIL() << "no fatal error";
    } catch (const fluxskel::FatalError& e) {
        // The condition is the text of the failed check, here the name of the pointer that was
        // null.
        EXPECT_EQ(e.condition(), "data");
        EXPECT_NE(std::string(e.what()).find("Image"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("setPixels"), std::string::npos);
    }
}

// 2^30 x 2^6 doubles are 2^36 elements or 2^39 bytes, while the table of 64 rows is small, so it
// is the element block that fails. EXPECT_EXIT runs the statement in a child process, where the
// fatal error may really exit. The brackets are escaped because the message is a regular
// expression.
TEST(ImageDeathTest, FailedAllocationNamesTheBlock) {
    // A block far beyond the machine's memory: the allocation of pixels[0] fails.
    EXPECT_EXIT({ Image<double> img(1 << 30, 1 << 6, "huge"); }, testing::ExitedWithCode(EXIT_FAILURE),
                "Image::Image: failed condition \"pixels\\[0\\]\"");
}

}  // namespace
