#include "process/slice_writing.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

using fluxskel::AtomicFile;
using testutil::readFile;
using testutil::TempDir;

// Slice z of a volume that is zero but at a few slices, and there only in
// part, so that the file has blocks of zeros inside slices, across them and
// at its end.
void sliceOf(int z, std::size_t bytes, unsigned char* out) {
    for (std::size_t i = 0; i < bytes; ++i)
        out[i] = (z % 5 == 1 && i % 9000 < 700) || (z == 2 && i + 3 >= bytes) ? static_cast<unsigned char>(z * 31 + i) : 0;
}

std::string expectedBytes(const std::string& header, int slices, std::size_t sliceBytes) {
    std::string bytes = header;
    std::string slice(sliceBytes, '\0');
    for (int z = 0; z < slices; ++z) {
        sliceOf(z, sliceBytes, reinterpret_cast<unsigned char*>(&slice[0]));
        bytes += slice;
    }
    return bytes;
}

// The file holds the same bytes whatever the threads, the header's length
// and the slices' (not multiples of the 4 KiB blocks).
TEST(SliceWriting, TheSameBytesOnOneThreadAndOnSeveral) {
    struct Case {
        std::size_t header, sliceBytes;
        int slices;
    } const cases[] = {{0, 4096, 9}, {137, 10007, 12}, {4095, 3 * 4096 + 1, 7}, {1, 100, 40}, {77, 50000, 1}};
    for (const Case& c : cases)
        for (int threads : {1, 2, 5}) {
            TempDir dir;
            const std::string path = dir.file("importance.nrrd"), header(c.header, 'h');
            AtomicFile f;
            std::string error;
            ASSERT_TRUE(f.open(path, error)) << error;
            ASSERT_EQ(std::fwrite(header.data(), 1, header.size(), f.stream()), header.size());
            ASSERT_TRUE(fluxskel::writeSlices(f, c.slices, c.sliceBytes, threads,
                                              [&c](int z, unsigned char* s) { sliceOf(z, c.sliceBytes, s); }));
            ASSERT_TRUE(f.commit(error)) << error;
            EXPECT_TRUE(readFile(path) == expectedBytes(header, c.slices, c.sliceBytes))
                << c.slices << " slices of " << c.sliceBytes << " after " << c.header << ", " << threads << " threads";
        }
}

// A pipe takes the slices as a stream, in order, also with several threads.
TEST(SliceWriting, APipeTakesTheSlicesInOrder) {
    TempDir dir;
    const std::string path = dir.file("skeleton.nrrd");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] {
        std::FILE* in = std::fopen(path.c_str(), "rb");
        for (int ch; in && (ch = std::fgetc(in)) != EOF;) got += char(ch);
        if (in) std::fclose(in);
    });
    {
        AtomicFile f;
        std::string error;
        ASSERT_TRUE(f.open(path, error)) << error;
        ASSERT_TRUE(fluxskel::writeSlices(f, 6, 9001, 4, [](int z, unsigned char* s) { sliceOf(z, 9001, s); }));
        ASSERT_TRUE(f.commit(error)) << error;
    }
    reader.join();
    EXPECT_TRUE(got == expectedBytes("", 6, 9001));
}

// A write that fails on one of the threads fails the whole, with its reason.
TEST(SliceWriting, AFailedWriteOnAnyThreadIsReported) {
    for (int threads : {1, 4}) {
        TempDir dir;
        const std::string path = dir.file("importance.fld");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl{1 << 16, 1 << 16};
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(2);
            AtomicFile f;
            std::string error;
            if (!f.open(path, error)) _exit(3);
            const bool wrote = fluxskel::writeSlices(f, 40, 10000, threads, [](int z, unsigned char* s) { sliceOf(z, 10000, s); });
            _exit(!wrote && errno == EFBIG ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << threads << " threads";
    }
}

}  // namespace
