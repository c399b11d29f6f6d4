/*
 * Checks that a failed allocation ends the batch tool with its own exit status and a message
 * giving the grid size and the memory needed. The classification and the message text are tested
 * directly. The failures themselves end the process, so inBatchChild runs them in a forked child
 * and hands back its status and error output.
 */
#include "tools/batch/out_of_memory.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "process/fatal.h"
#include "tests/test_util.h"
#include "tools/batch/console.h"
#include "pipeline/command_line.h"

namespace {

namespace batch = fluxskel::batch;

// Storing the pointer in a volatile global keeps the compiler from removing the allocation as
// unused.
void* volatile g_kept = nullptr;

TEST(OutOfMemory, TheAllocationFailuresAreTheSlicesAndOperatorNew) {
    // The decision rests on the class name and the failed condition's text; other conditions, even
    // from Image, are not memory failures.
    EXPECT_TRUE(batch::isAllocationFailure("Image", "pixels[0]"));
    EXPECT_TRUE(batch::isAllocationFailure("Image", "pixels"));
    EXPECT_TRUE(batch::isAllocationFailure("fluxskel-batch", "operator new"));
    EXPECT_FALSE(batch::isAllocationFailure("Image", "width>0 && height>0"));
    EXPECT_FALSE(batch::isAllocationFailure("Volume", "read==dx*dy"));
}

TEST(OutOfMemory, TheMessageNamesTheGridAndItsNeed) {
    // 516 * 516 * 516 voxels at 46 bytes each are 6,319,852,416 bytes, or 5.9 GiB.
    batch::rememberGrid(516, 516, 516, 46);
    const std::string m = batch::outOfMemoryMessage();
    // Only the start is compared, because the rest depends on the machine running the test.
    EXPECT_EQ(m.rfind("fluxskel-batch: out of memory: the model's 516 x 516 x 516 voxels (with the border) need "
                      "about 5.9 GiB; the machine has ", 0), 0u) << m;
}

// Runs `fail` in a child that has the batch's console (and so its fatal
// handler); returns the exit status, with the child's stderr in `err`.
int inBatchChild(void (*fail)(), std::string& err) {
    testutil::TempDir dir;
    const std::string errPath = dir.file("err");
    const pid_t child = fork();
    if (child == 0) {
        // Statuses 99 and 98 mark a failed redirection and a `fail` that returned, so neither
        // passes for an expected exit. _exit also skips the destructors of objects copied from the
        // parent.
        if (!std::freopen(errPath.c_str(), "w", stderr)) _exit(99);
        batch::Console console(true);
        // 24,000 voxels at 46 bytes are 1,104,000 bytes, reported as 1.1 MiB.
        batch::rememberGrid(20, 30, 40, 46);
        batch::failNewAsOutOfMemory();
        fail();
        _exit(98);
    }
    int status = 0;
    waitpid(child, &status, 0);
    err = testutil::readFile(errPath);
    // A child ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OutOfMemory, AFailedSliceAllocationIsReportedAsOutOfMemory) {
    std::string err;
    const int status = inBatchChild([] { fluxskel::fatal("Image", "Image", "pixels[0]"); }, err);
    EXPECT_EQ(status, fluxskel::kExitNoMemory);
    EXPECT_EQ(err.rfind("fluxskel-batch: out of memory: the model's 20 x 30 x 40 voxels (with the border) need about "
                        "1.1 MiB; ", 0), 0u) << err;
    EXPECT_EQ(err.find("pixels[0]"), std::string::npos) << err;
    EXPECT_EQ(err.back(), '\n');
    // Other fatal conditions keep their diagnostic.
    EXPECT_EQ(inBatchChild([] { fluxskel::fatal("Volume", "readVTKField", "read==dx*dy"); }, err), 1);
    EXPECT_EQ(err, "fluxskel: fatal: Volume::readVTKField: failed condition \"read==dx*dy\"\n");
}

TEST(OutOfMemory, AFailedOperatorNewIsReportedAsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reports an impossible allocation itself";
#endif
    std::string err;
    const int status = inBatchChild(
        [] {
            // Being volatile, the size is read at run time, so the compiler cannot judge the
            // request beforehand.
            volatile std::size_t huge = std::size_t(1) << 62;
            g_kept = ::operator new(huge);  // more than any address space
        },
        err);
    EXPECT_EQ(status, fluxskel::kExitNoMemory);
    EXPECT_EQ(err.rfind("fluxskel-batch: out of memory: ", 0), 0u) << err;
}

}  // namespace
