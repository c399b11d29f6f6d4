#include "process/folder_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

using fluxskel::FolderLock;
using Result = fluxskel::FolderLock::Result;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

constexpr const char* kName = ".fluxskel-test.lock";

TEST(FolderLock, OneHolderAtATime) {
    TempDir dir;
    FolderLock first, second;
    std::string error;
    ASSERT_EQ(first.lock(dir.path(), kName, error), Result::Locked) << error;
    EXPECT_TRUE(first.held());
    EXPECT_EQ(second.lock(dir.path(), kName, error), Result::Busy);
    EXPECT_FALSE(second.held());
    first.unlock();
    EXPECT_EQ(second.lock(dir.path(), kName, error), Result::Locked) << error;
}

// A holder that is killed cannot unlock; the kernel does it.
TEST(FolderLock, AKilledHolderReleasesTheLock) {
    TempDir dir;
    FolderLock held;  // locked in the child only
    const pid_t child = testutil::forkWaitingChild([&] {
        std::string error;
        return held.lock(dir.path(), kName, error) == Result::Locked;
    });
    ASSERT_GT(child, 0);
    FolderLock lock;
    std::string error;
    EXPECT_EQ(lock.lock(dir.path(), kName, error), Result::Busy);
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(lock.lock(dir.path(), kName, error), Result::Locked) << error;
}

TEST(FolderLock, NeverThroughALinkNorOnAFolder) {
    TempDir dir;
    writeFile(dir.file("victim"), "precious");
    ASSERT_EQ(symlink("victim", dir.file(kName).c_str()), 0);
    FolderLock lock;
    std::string error;
    EXPECT_EQ(lock.lock(dir.path(), kName, error), Result::Failed);
    EXPECT_NE(error.find("cannot open the lock file"), std::string::npos) << error;
    EXPECT_EQ(readFile(dir.file("victim")), "precious");
    EXPECT_EQ(lock.lock(dir.file("missing"), kName, error), Result::Failed);
}

}  // namespace
