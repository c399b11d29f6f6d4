/*
 * Exercises a lock file that gives one holder at a time the use of a folder. A lock attempt
 * answers Locked, Busy when another holder has it, or Failed when the lock file cannot be opened.
 * The tests cover two lock objects in one process, several forked processes racing, a holder that
 * is killed, and paths that must be refused.
 */
#include "process/folder_lock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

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
    // Both objects live in the same process, so the lock must hold between objects and not only
    // between processes.
    EXPECT_EQ(second.lock(dir.path(), kName, error), Result::Busy);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(access(dir.file(kName).c_str(), F_OK), 0);
    first.unlock();
    EXPECT_NE(access(dir.file(kName).c_str(), F_OK), 0) << "unlocking removes the lock file";
    EXPECT_EQ(second.lock(dir.path(), kName, error), Result::Locked) << error;
}

// Many processes racing for one folder, each taking the lock, holding it a
// moment and giving it up (which removes the file): never two holders at once.
TEST(FolderLock, RacingProcessesNeverHoldItTogether) {
    TempDir dir;
    const std::string marker = dir.file("holder");
    std::vector<pid_t> children;
    for (int c = 0; c < 6; ++c) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int overlaps = 0;
            for (int round = 0; round < 300; ++round) {
                FolderLock lock;
                std::string error;
                // A busy round is skipped without waiting, so the number of times a child really
                // holds the lock varies.
                if (lock.lock(dir.path(), kName, error) != Result::Locked) continue;
                // Exclusive creation fails if another holder's marker exists.
                const int fd = open(marker.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
                if (fd < 0) {
                    ++overlaps;
                    // The marker belongs to the other holder, so it is left for that one to
                    // remove.
                    continue;
                }
                close(fd);
                // Must happen while the lock is still held; it is given up when lock goes out of
                // scope at the end of the round. Otherwise the next holder could find the marker
                // and count a false overlap.
                unlink(marker.c_str());
            }
            // _exit ends the child without running the exit handlers or flushing the output
            // buffers it inherited from the test process.
            _exit(overlaps == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "two holders at once";
    }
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
    // kill returns before the child has ended. Waiting for it makes sure its descriptors are
    // closed before the lock is tried again.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(lock.lock(dir.path(), kName, error), Result::Locked) << error;
}

TEST(FolderLock, NeverThroughALinkNorOnAFolder) {
    TempDir dir;
    writeFile(dir.file("victim"), "precious");
    // The link target is relative and so names the victim in the same folder.
    ASSERT_EQ(symlink("victim", dir.file(kName).c_str()), 0);
    FolderLock lock;
    std::string error;
    EXPECT_EQ(lock.lock(dir.path(), kName, error), Result::Failed);
    EXPECT_NE(error.find("cannot open the lock file"), std::string::npos) << error;
    EXPECT_EQ(readFile(dir.file("victim")), "precious");
    // A folder that does not exist is a failure, not a busy lock.
    EXPECT_EQ(lock.lock(dir.file("missing"), kName, error), Result::Failed);
}

}  // namespace
