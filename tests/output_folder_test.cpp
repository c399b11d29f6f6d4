/*
 * Checks how the batch takes hold of its output folder: it makes missing folders, locks the result
 * against a second run and sweeps out temporaries left by killed runs. Each test goes through
 * claim, which returns the status along with the captured message, and real files in a temporary
 * folder show what was kept.
 */
#include "tools/batch/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/test_util.h"
#include "tools/batch/options.h"

namespace {

namespace batch = fluxskel::batch;
using fluxskel::FolderLock;

int claim(const std::string& dir, FolderLock& lock, std::string& err) {
    testing::internal::CaptureStderr();
    const int status = batch::claimOutputFolder(dir, lock);
    err = testing::internal::GetCapturedStderr();
    return status;
}

TEST(OutputFolder, MadeLockedAndSweptOfWhatKilledRunsLeft) {
    testutil::TempDir dir;
    const std::string out = dir.file("a/b");
    ASSERT_EQ(mkdir(dir.file("a").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
    // The two dot files differ in their prefix: only names starting with .fluxskel-batch- are the
    // batch's to delete.
    testutil::writeFile(out + "/.fluxskel-batch-Ab12Cd.velocity.nrrd", "partial");
    testutil::writeFile(out + "/.fluxskel-Ab12Cd.out.fld", "the viewer's");
    testutil::writeFile(out + "/skeleton.nrrd", "a finished output");
    FolderLock first, second;
    std::string err;
    ASSERT_EQ(claim(out, first, err), 0) << err;
    EXPECT_NE(access((out + "/.fluxskel-batch-Ab12Cd.velocity.nrrd").c_str(), F_OK), 0) << "swept";
    EXPECT_EQ(access((out + "/.fluxskel-Ab12Cd.out.fld").c_str(), F_OK), 0) << "not the batch's: kept";
    EXPECT_EQ(testutil::readFile(out + "/skeleton.nrrd"), "a finished output");

    // `first` still holds the folder, so a second FolderLock is refused even within one process;
    // once it unlocks, the same claim succeeds.
    EXPECT_EQ(claim(out, second, err), batch::kExitWriteFailed);
    EXPECT_EQ(err, "fluxskel-batch: another run is writing into the output folder " + out + "; this one stops.\n");
    first.unlock();
    EXPECT_EQ(claim(out, second, err), 0) << err;
}

TEST(OutputFolder, MissingFoldersAreMadeAPathThroughAFileIsRefused) {
    testutil::TempDir dir;
    FolderLock lock;
    std::string err;
    EXPECT_EQ(claim(dir.file("new/deeper"), lock, err), 0) << err;
    lock.unlock();
    testutil::writeFile(dir.file("afile"), "x");
    // A regular file stands where a parent folder is needed, so the path cannot be made.
    EXPECT_EQ(claim(dir.file("afile/sub"), lock, err), batch::kExitWriteFailed);
    EXPECT_EQ(err, "fluxskel-batch: cannot make the output folder " + dir.file("afile/sub") + ".\n");
}

}  // namespace
