/*
 * Checks the bit-packed rows of a thresholded volume against its bytes. Random volumes are packed
 * at several widths, levels and thread counts, and each bit, each row's run count and the two
 * totals are compared with values recounted voxel by voxel. Hand-made words then test the run and
 * bit counters alone.
 */
#include "topology/object_rows.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "process/worker_threads.h"

namespace {

// Widths around the 64-bit words and the 16-byte loads; levels at the ends
// of the byte range.
TEST(ObjectRows, PacksEveryRowAsTheBytesSay) {
    std::mt19937 rng(3);
    for (const int w : {1, 15, 16, 17, 63, 64, 65, 127, 130}) {
        Volume<unsigned char> v(w, 5, 4);
        std::uniform_int_distribution<int> value(0, 255);
        // The first draw makes about half the voxels 0; the others take a second draw over the
        // full byte range.
        for (int z = 0; z < 4; ++z)
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < w; ++x) v(x, y, z) = static_cast<unsigned char>(value(rng) < 128 ? 0 : value(rng));
        v(w - 1, 4, 3) = 255;  // the last byte of the volume
        // Level -1 makes every voxel object, zeros included; level 255 makes none, as the
        // comparison is strict.
        for (const int level : {-1, 0, 1, 127, 128, 200, 254, 255}) {
            for (const int threads : {1, 3}) {
                SCOPED_TRACE("width " + std::to_string(w) + ", level " + std::to_string(level) + ", " +
                             std::to_string(threads) + " threads");
                fluxskel::setWorkerThreads(threads);
                const fluxskel::ObjectRows r = fluxskel::objectRows(v, level);
                ASSERT_EQ(r.words, (w + 63) / 64);
                long long voxels = 0, runs = 0;
                for (int z = 0; z < 4; ++z)
                    for (int y = 0; y < 5; ++y) {
                        const std::uint64_t* row = r.row(r.rowIndex(y, z));
                        long long rowRuns = 0;
                        // Runs past the width to the end of the last word: at width 65 there are
                        // two words, and bits 65 to 127 must be clear.
                        for (int x = 0; x < 64 * r.words; ++x) {
                            const bool bit = (row[x / 64] >> (x % 64)) & 1;
                            const bool object = x < w && v(x, y, z) > level;
                            ASSERT_EQ(bit, object) << "x " << x << " y " << y << " z " << z;
                            voxels += object;
                            // A run is counted at its first voxel, the one with background or the
                            // row's start before it.
                            rowRuns += object && (x == 0 || v(x - 1, y, z) <= level);
                        }
                        EXPECT_EQ(r.runs[r.rowIndex(y, z)], rowRuns);
                        runs += rowRuns;
                    }
                EXPECT_EQ(r.voxels, voxels);
                EXPECT_EQ(r.totalRuns, runs);
            }
        }
    }
    fluxskel::setWorkerThreads(1);
}

TEST(ObjectRows, RunCountsAcrossWords) {
    // One run across the first word boundary, one voxel at the end.
    const std::uint64_t row[3] = {std::uint64_t(3) << 62, 1, std::uint64_t(1) << 1};
    // Bits 62 to 64 form one run and bit 129 the second.
    EXPECT_EQ(fluxskel::rowRuns(row, 3), 2u);
    const std::uint64_t full[2] = {~std::uint64_t(0), ~std::uint64_t(0)};
    EXPECT_EQ(fluxskel::rowRuns(full, 2), 1u);
    EXPECT_EQ(fluxskel::bitCount(full[0]), 64);
    EXPECT_EQ(fluxskel::bitCount(0x8000000000000001ull), 2);
    // Only the run counts are checked to start at zero, not the words.
    const fluxskel::ObjectRows r = fluxskel::unwrittenObjectRows(130, 3, 2, fluxskel::TableMemory::OwnPages);
    for (std::size_t i = 0; i < r.rowCount(); ++i) EXPECT_EQ(r.runs[i], 0u);
    EXPECT_EQ(fluxskel::objectRows(Volume<unsigned char>(), 0).rowCount(), 0u);
}

}  // namespace
