/*
 * Checks the life of an AtomicFile in a real folder: open() makes a hidden temporary beside the
 * final name, data goes in through stream() or writeData(), and commit() puts the finished file
 * under its final name. With a DiskFlusher, finish(), flushToDisk() and publish() take the place
 * of commit() and must succeed in that order. Outcomes are mostly judged from outside, by listing
 * the folder with entries() and reading the final file back, so a forgotten temporary shows up as
 * an extra name. Two tests fork a child, because a file-size limit and a deadly signal must not
 * hit the test process itself.
 */
#include "process/atomic_file.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process/disk_flusher.h"
#include "tests/test_util.h"

namespace {

using fluxskel::AtomicFile;
using testutil::readFile;
using testutil::TempDir;
using testutil::writeFile;

// Goes into the name of a temporary, as in ".fluxskel-test-Ab12Cd.importance.nrrd"; the sweep test
// spells that prefix out, so the two must change together.
constexpr const char* kOwner = "fluxskel-test";

// Names starting with a dot are kept, since the temporaries are such names. A folder that cannot
// be opened gives the same empty set as an empty one.
std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// lstat looks at the link itself, where stat would follow it to its target. A missing path counts
// as no link.
bool isLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(AtomicFile, TheFinalNameShowsTheOldFileUntilCommitThenTheWholeNewOne) {
    TempDir dir;
    const std::string path = dir.file("out.nrrd");
    writeFile(path, "old");
    AtomicFile f;
    std::string error;
    ASSERT_TRUE(f.open(path, error, kOwner)) << error;
    ASSERT_GE(std::fputs("new contents", f.stream()), 0);
    // Pushes the text out of the stdio buffer into the temporary; otherwise the next check could
    // pass merely because nothing had been written yet.
    std::fflush(f.stream());
    EXPECT_EQ(readFile(path), "old");
    EXPECT_EQ(entries(dir.path()).size(), 2u) << "the temporary sits beside the final file";
    ASSERT_TRUE(f.commit(error)) << error;
    EXPECT_EQ(readFile(path), "new contents");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"out.nrrd"});
}

TEST(AtomicFile, AnUncommittedFileLeavesNothing) {
    TempDir dir;
    // The inner scope destroys the file before the folder is listed, so it is the destructor
    // without a commit that has to remove the temporary.
    const std::string path = dir.file("out.fld");
    {
        AtomicFile f;
        std::string error;
        ASSERT_TRUE(f.open(path, error, kOwner)) << error;
        std::fputs("partial", f.stream());
    }
    EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(AtomicFile, ALinkUnderTheFinalNameIsReplacedNotWrittenThrough) {
    TempDir dir;
    const std::string victim = dir.file("victim");
    writeFile(victim, "precious");
    const std::string path = dir.file("skeleton.nrrd");
    // The target is relative, so it resolves within the link's own folder and names the victim
    // file there.
    ASSERT_EQ(symlink("victim", path.c_str()), 0);
    std::string error;
    ASSERT_TRUE(fluxskel::writeFileAtomically(path, "result", error, kOwner)) << error;
    EXPECT_EQ(readFile(victim), "precious");
    EXPECT_FALSE(isLink(path));
    EXPECT_EQ(readFile(path), "result");
}

TEST(AtomicFile, RefusalsSayWhy) {
    TempDir dir;
    std::string error;
    AtomicFile f;
    EXPECT_FALSE(f.open(dir.file("missing/out.nrrd"), error, kOwner));
    EXPECT_EQ(error, "cannot open its folder: No such file or directory");
    // Read and search permission without write: the folder can still be opened, but no new entry
    // can be made in it, which leads to the second message rather than the first.
    ASSERT_EQ(chmod(dir.path().c_str(), 0500), 0);
    if (access(dir.path().c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_FALSE(f.open(dir.file("out.nrrd"), error, kOwner));
        EXPECT_EQ(error, "cannot create a temporary file in its folder: Permission denied");
    }
    // Gives write permission back, without which no entry of the folder could be removed later.
    chmod(dir.path().c_str(), 0700);
}

// A write past the file-size limit fails as a full disk does (EFBIG instead
// of ENOSPC): commit reports it, and neither the final name nor the
// temporary stays. In a child, so the limit stays there.
// The writer's early writeback (wrote) must neither hide the failure nor
// change its reason.
TEST(AtomicFile, AFailedWriteLeavesNoFileAndSaysWhy) {
    struct Case {
        std::size_t blockBytes;
        int blocks;
        bool reportWrites;
        bool viaWriteData;  // with its holes: a file of zeros ends in one
        char fill;
    };
    // Sizes against the limit of 4096 bytes: one block of 64 KiB, then 12 MiB with its writes
    // reported, then 192 KiB of data through writeData, then 12 MiB of zeros. The zeros may be
    // left as holes, yet the size they give the file must still run into the limit.
    for (const Case c : {Case{1 << 16, 1, false, false, 'x'}, Case{std::size_t(4) << 20, 3, true, false, 'x'},
                         Case{1 << 16, 3, false, true, 'x'}, Case{std::size_t(4) << 20, 3, false, true, '\0'}}) {
        TempDir dir;
        const std::string path = dir.file("importance.nrrd");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // By default this signal ends the process at the limit. Ignored, it lets the write
            // return EFBIG, which is the error under test.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl{4096, 4096};
            // The exit status tells the parent what went wrong: 2 for the limit, 3 for open(), 1
            // for a commit that succeeded or gave another reason, 0 for the expected failure.
            if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(2);
            AtomicFile f;
            std::string error;
            if (!f.open(path, error, kOwner)) _exit(3);
            const std::string block(c.blockBytes, c.fill);
            for (int b = 0; b < c.blocks; ++b) {
                if (c.viaWriteData) {
                    // The result is dropped on purpose, here and for fwrite below: the loop goes
                    // on after a failed write, and commit() must still report the first reason.
                    f.writeData(block.data(), block.size());
                    continue;
                }
                std::fwrite(block.data(), 1, block.size(), f.stream());
                if (c.reportWrites) f.wrote(block.size());
            }
            const bool failed = !f.commit(error) && error == "writing failed: File too large";
            // _exit runs no destructors. The child's copy of dir therefore does not delete the
            // folder the parent still has to list, and f gets no second chance to clean up: the
            // failed commit() itself must have removed the temporary.
            _exit(failed ? 0 : 1);
        }
        int status = 0;
        // Waits for the child's end, so the folder is listed only after commit() has done its
        // work.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << c.blocks << " blocks of '" << c.fill << "', writeData " << c.viaWriteData;
        EXPECT_TRUE(entries(dir.path()).empty());
    }
}

// Writes reported in steps across several writebacks arrive whole.
TEST(AtomicFile, AFileWrittenBackInStepsIsComplete) {
    TempDir dir;
    const std::string path = dir.file("flux.nrrd");
    AtomicFile f;
    std::string error;
    ASSERT_TRUE(f.open(path, error, kOwner)) << error;
    std::string expected;
    for (int b = 0; b < 20; ++b) {
        // Blocks of 1048583 bytes, 20971660 in all. The 7 extra bytes keep the block ends off page
        // boundaries, and a letter per block, 'a' to 't', makes a lost, repeated or swapped block
        // visible.
        const std::string block((std::size_t(1) << 20) + 7, char('a' + b));
        ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), f.stream()), block.size());
        f.wrote(block.size());
        expected += block;
    }
    ASSERT_TRUE(f.commit(error)) << error;
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both strings of 20 MB on a
    // mismatch.
    EXPECT_TRUE(readFile(path) == expected);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"flux.nrrd"});
}

// With a flusher, finish() leaves the file unnamed and open for the
// flush, which another thread does; the early writebacks go to the flusher
// with descriptors of their own. Without the flush the file never shows.
TEST(AtomicFile, AFileFlushedThroughAFlusherIsNamedOnlyAfterItsFlush) {
    TempDir dir;
    const std::string path = dir.file("importance.nrrd");
    writeFile(path, "old");
    // These outlive the flusher's scope below, because the job posted there refers to them from
    // another thread.
    std::string expected, error;
    AtomicFile f;
    bool named = false;
    {
        fluxskel::DiskFlusher flusher;
        // Comes before open(), as for the other two files of this test.
        f.flushThrough(flusher);
        ASSERT_TRUE(f.open(path, error, kOwner)) << error;
        for (int b = 0; b < 20; ++b) {
            // Blocks of zeros between the data: holes, with writebacks posted.
            const std::string block((std::size_t(1) << 20) + 7, b % 2 ? char('a' + b) : '\0');
            ASSERT_TRUE(f.writeData(block.data(), block.size()));
            expected += block;
        }
        ASSERT_TRUE(f.finish(error)) << error;
        EXPECT_EQ(readFile(path), "old") << "finished but not flushed";
        // publish() runs only if the flush succeeded. This thread leaves named and error alone
        // until the flusher is gone, so they need no lock.
        flusher.post([&] { named = f.flushToDisk(error) && f.publish(error); });
    }  // the flusher has run its jobs
    ASSERT_TRUE(named) << error;
    EXPECT_TRUE(readFile(path) == expected);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"importance.nrrd"});

    // Declared ahead of the two files below, so it is still there when their destructors run.
    fluxskel::DiskFlusher flusher;
    {
        AtomicFile early;
        early.flushThrough(flusher);
        ASSERT_TRUE(early.open(path, error, kOwner)) << error;
        EXPECT_FALSE(early.flushToDisk(error)) << "a flush before finish()";
        EXPECT_EQ(error, "the file is not finished");
        EXPECT_FALSE(early.publish(error));
    }
    {
        // Here finish() succeeds and only the flush is left out, so the refusal of publish() can
        // come from nothing else.
        AtomicFile unflushed;
        unflushed.flushThrough(flusher);
        ASSERT_TRUE(unflushed.open(path, error, kOwner)) << error;
        ASSERT_GE(std::fputs("never named", unflushed.stream()), 0);
        ASSERT_TRUE(unflushed.finish(error)) << error;
        EXPECT_FALSE(unflushed.publish(error)) << "named without its flush";
    }
    EXPECT_TRUE(readFile(path) == expected);
    // The flusher is still alive here: the temporaries must be gone once their files are
    // destroyed, not only once the flusher ends.
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"importance.nrrd"}) << "no temporary stays";
}

// writeData skips the whole 4 KiB blocks of zeros of the file: the file
// reads back byte for byte, also where the zeros are not block-aligned in
// the data, span calls, follow a header written through stream(), or end
// the file (its size must still count them).
TEST(AtomicFile, WriteDataKeepsEveryByteAndLeavesZeroBlocksAsHoles) {
    // A run of equal bytes. The runs of one inner vector are joined into a single buffer, so one
    // writeData call can mix data and zeros.
    struct Piece {
        std::size_t bytes;
        char fill;  // '\0': zeros
    };
    struct Case {
        const char* name;
        // Number of 'h' bytes written through stream() first; it shifts the data against the block
        // grid of the file. With 333 bytes and 20480 zeros, the first whole zero block starts at
        // file offset 4096, 3763 bytes into the data, and 333 zeros remain after the last one.
        std::size_t header;
        std::vector<std::vector<Piece>> calls;
    } const cases[] = {
        {"zeros only", 0, {{{3 * 4096, 0}}}},
        {"zeros after a header, to the end", 333, {{{5 * 4096, 0}}}},
        {"data, zeros, data", 100, {{{10, 'a'}, {3 * 4096 + 17, 0}, {5, 'b'}}}},
        {"a zero block split over calls", 4096, {{{2048, 0}}, {{2048, 0}}, {{4096, 0}}, {{1, 'c'}}}},
        {"one byte short of a block", 1, {{{4095, 0}}, {{4096, 0}}}},
        {"data ending each block", 0, {{{4095, 0}, {1, 'd'}, {4095, 0}, {1, 'e'}, {4096, 0}}}},
        {"a block of data among holes", 4000, {{{4096 * 4, 0}, {4096, 'f'}, {4096 * 4 + 9, 0}}}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string path = dir.file("importance.nrrd");
        AtomicFile f;
        std::string error;
        ASSERT_TRUE(f.open(path, error, kOwner)) << error;
        std::string expected(c.header, 'h');
        // Goes through the stdio buffer, so writeData must place its bytes after a header that may
        // not have reached the file yet.
        ASSERT_EQ(std::fwrite(expected.data(), 1, expected.size(), f.stream()), expected.size());
        for (const std::vector<Piece>& call : c.calls) {
            std::string bytes;
            for (const Piece& p : call) bytes += std::string(p.bytes, p.fill);
            ASSERT_TRUE(f.writeData(bytes.data(), bytes.size())) << c.name;
            expected += bytes;
        }
        ASSERT_TRUE(f.commit(error)) << c.name << ": " << error;
        EXPECT_TRUE(readFile(path) == expected) << c.name;
    }
}

// On a file system with holes a file of mostly zeros takes little space.
TEST(AtomicFile, WriteDataOfZerosTakesNoDiskBlocks) {
    TempDir dir;
    const std::string probe = dir.file("probe"), path = dir.file("skeleton.nrrd");
    writeFile(probe, "");
    // Extends an empty file to 1 MiB without writing data, which shows whether the file system
    // makes holes at all.
    ASSERT_EQ(truncate(probe.c_str(), 1 << 20), 0);
    struct stat st;
    ASSERT_EQ(stat(probe.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes, whatever the block size of the file system.
    if (st.st_blocks * 512 >= (1 << 20)) GTEST_SKIP() << "the file system of " << dir.path() << " makes no holes";
    AtomicFile f;
    std::string error;
    ASSERT_TRUE(f.open(path, error, kOwner)) << error;
    std::string bytes(std::size_t(8) << 20, '\0');
    // One nonzero byte in the middle forces some real data between two long holes.
    bytes[std::size_t(4) << 20] = 1;
    ASSERT_TRUE(f.writeData(bytes.data(), bytes.size()));
    ASSERT_TRUE(f.commit(error)) << error;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, off_t(bytes.size()));
    // The bound is far below the 8 MiB of the file but leaves room for allocation units larger
    // than 4 KiB.
    EXPECT_LE(st.st_blocks * 512, 64 * 1024);
    EXPECT_TRUE(readFile(path) == bytes);
}

TEST(AtomicFile, ATerminatingSignalRemovesTheOpenTemporaries) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir dir;
        // In the parent both stay unopened, so their destructors there have nothing to remove and
        // cannot hide a failure of the child's cleanup.
        AtomicFile a, b;  // opened in the child only
        const pid_t child = testutil::forkWaitingChild([&] {
            fluxskel::removeTemporariesOnSignals();
            std::string error;
            if (!a.open(dir.file("a.nrrd"), error, kOwner) || !b.open(dir.file("b.nrrd"), error, kOwner)) return false;
            std::fputs("partial", a.stream());
            // With the flush, the signal arrives while a temporary holds data as well as a name.
            return std::fflush(a.stream()) == 0;
        });
        ASSERT_GT(child, 0);
        // Two temporaries and no final names; this relies on the child having opened both files by
        // the time forkWaitingChild returns.
        EXPECT_EQ(entries(dir.path()).size(), 2u);
        kill(child, sig);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the process still ends by the signal";
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(entries(dir.path()).empty()) << "signal " << sig;
    }
}

TEST(AtomicFile, TheSweepRemovesOnlyTheOwnersTemporaries) {
    TempDir dir;
    // The two accepted forms: six letters or digits after the owner, followed either by a dot and
    // the final name or by nothing.
    const std::string mine[] = {".fluxskel-test-Ab12Cd.importance.nrrd", ".fluxskel-test-XXXXXX"};
    for (const std::string& n : mine) writeFile(dir.file(n), "stale");
    // A folder as earlier versions made them, with the file inside.
    ASSERT_EQ(mkdir(dir.file(".fluxskel-test-Qw34Er").c_str(), 0700), 0);
    // The folder is not empty, so the sweep has to delete this file before it can remove the
    // folder.
    writeFile(dir.file(".fluxskel-test-Qw34Er/out.fld"), "stale");
    // A link with a temporary's name goes, its target stays.
    writeFile(dir.file("victim"), "precious");
    ASSERT_EQ(symlink("victim", dir.file(".fluxskel-test-Zx56Cv.skeleton.nrrd").c_str()), 0);
    // Each name misses the pattern in one way: no temporary at all, another owner, five
    // characters, seven characters, a dash among the six, no leading dot.
    const std::string kept[] = {"importance.nrrd", ".fluxskel-other-Ab12Cd.x", ".fluxskel-test-Ab12C",
                                ".fluxskel-test-Ab12Cde", ".fluxskel-test-Ab-2Cd.x", "fluxskel-test-Ab12Cd"};
    for (const std::string& n : kept) writeFile(dir.file(n), "keep");

    // Two files, one folder and one link; the file inside the folder is not counted.
    EXPECT_EQ(fluxskel::sweepStaleTemporaries(dir.path(), kOwner), 4);
    std::set<std::string> expected(std::begin(kept), std::end(kept));
    expected.insert("victim");
    EXPECT_EQ(entries(dir.path()), expected);
    EXPECT_EQ(readFile(dir.file("victim")), "precious");
}

TEST(AtomicFile, FolderOfAPath) {
    // A bare name lies in the current folder, so the result is "." and not an empty string, which
    // could not be opened as a folder.
    EXPECT_EQ(fluxskel::folderOf("name"), ".");
    EXPECT_EQ(fluxskel::folderOf("/name"), "/");
    EXPECT_EQ(fluxskel::folderOf("a/b/name"), "a/b");
}

}  // namespace
