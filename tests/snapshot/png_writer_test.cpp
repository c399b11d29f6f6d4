// The PNG writer: what libpng reads back, and refused writes.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "viewer/png_writer.h"

namespace {

// Writes small RGB images with fluxskel::writePNG and decodes them with libpng's simplified read
// API, so the writer is judged by an independent reader. The second test asks for writes that
// cannot succeed and expects false plus a message in the error string. Files go to gtest's
// temporary directory, and the round trip removes its own after each size.
std::string tempPath(const char* name) { return testing::TempDir() + "fluxskel_png_" + name; }

bool exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

TEST(PngWriter, LibpngReadsBackTheSamePixelsInRowOrder) {
    // Odd sizes, every byte distinct within a row: a swapped channel, row or
    // stride shows.
    for (const auto& size : std::vector<std::pair<int, int>>{{1, 1}, {5, 3}, {3, 7}}) {
        const int w = size.first, h = size.second;
        std::vector<unsigned char> rgb(3 * w * h);
        // 37 is odd, so bytes repeat only after 256 steps; the largest image has 63 bytes, so all
        // its bytes differ (11, 48, 85, ...).
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 37 + 11);
        const std::string path = tempPath("roundtrip.png");
        std::string error;
        ASSERT_TRUE(fluxskel::writePNG(path, w, h, rgb.data(), error)) << error;

        png_image img{};
        img.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str())) << img.message;
        EXPECT_EQ(int(img.width), w);
        EXPECT_EQ(int(img.height), h);
        // Checked before the next assignment replaces the format libpng found in the file.
        EXPECT_EQ(img.format & PNG_FORMAT_FLAG_ALPHA, 0u);
        img.format = PNG_FORMAT_RGB;
        std::vector<unsigned char> back(PNG_IMAGE_SIZE(img));
        ASSERT_TRUE(png_image_finish_read(&img, nullptr, back.data(), 0, nullptr)) << img.message;
        EXPECT_EQ(back, rgb) << w << " x " << h;
        std::remove(path.c_str());
    }
}

TEST(PngWriter, RefusedWritesLeaveNoFile) {
    const unsigned char px[3] = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(fluxskel::writePNG(testing::TempDir() + "no/such/folder/x.png", 1, 1, px, error));
    EXPECT_FALSE(error.empty());

    const std::string path = tempPath("empty.png");
    // Cleared so that the message from the first refusal cannot satisfy the check below.
    error.clear();
    EXPECT_FALSE(fluxskel::writePNG(path, 0, 1, px, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(exists(path));
}

}  // namespace
