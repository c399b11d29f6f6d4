// Output files that appear whole or not at all.
//
// An AtomicFile writes into a fresh temporary file in the folder of its final
// path, ".<owner>-XXXXXX.<name>" (X random), created exclusively and never
// through a symbolic link (O_CREAT | O_EXCL | O_NOFOLLOW). commit() flushes
// it to the disk and renames it over the final name, which replaces a link
// there instead of writing through it; anything else -- a failed write, an
// early return, the destructor, SIGINT, SIGTERM or SIGHUP once
// removeTemporariesOnSignals() is installed -- removes the temporary file. A
// reader of the final name therefore sees either the old file or the
// complete new one. A device or a named pipe under the final name is written
// in place (it holds no file to protect); a folder there is refused. After SIGKILL the temporary stays behind; the owner's next
// run removes it with sweepStaleTemporaries() while it holds the folder's
// lock (see folder_lock.h).
//
// Errors are returned in `error` as the reason only, without the path and
// without a trailing period ("cannot open its folder: No such file or
// directory", "writing failed: No space left on device"); the caller says
// which file it could not write.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace fluxskel {

class DiskFlusher;

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// Creates the temporary file for `path`, tagged with `owner` (letters,
    /// digits and '-', such as "fluxskel-batch"; null: the process's owner,
    /// see setTemporaryOwner). False with `error` set when the folder cannot
    /// be opened or the file cannot be created.
    bool open(const std::string& path, std::string& error, const char* owner = nullptr);

    /// The temporary file, open for binary writing; null before open().
    std::FILE* stream() const { return stream_; }

    /// Writes `bytes` bytes at the stream's position, after what was written
    /// to stream() before, and tells wrote(). In a temporary file the whole
    /// blocks of 4 KiB of the file that these bytes fill with zeros are
    /// skipped, not written: holes of the file, which read back as zeros.
    /// The file holds the same bytes, and the disk writes only the blocks
    /// with data (a skeleton's importance is 0 at most voxels: at 256^3 the
    /// three outputs of the ball, blobs and bunny have 0.1 %, 8 % and 25 % of
    /// their blocks non-zero). A device or a pipe takes every byte. False
    /// when a write failed (errno tells why).
    bool writeData(const void* data, std::size_t bytes);

    /// For a writer that fills the parts of the file from several threads:
    /// flushes what was written to stream() and gives its end in `offset`;
    /// false for a device or a pipe, which take a stream (then only
    /// writeData and stream() may be used).
    bool beginWritesAt(std::uint64_t& offset);
    /// writeData's bytes at `offset` of the file, from any thread, after
    /// beginWritesAt(); blocks of zeros are left as holes alike. At finish()
    /// the file ends at the end of the furthest part written. False when the
    /// write failed (errno tells why).
    bool writeDataAt(std::uint64_t offset, const void* data, std::size_t bytes);

    /// Tells that `bytes` more were written to stream(). Every few MiB the
    /// file's data so far go to the kernel, which is asked to start writing
    /// them to the disk without waiting: the disk then works while the
    /// caller produces the rest, and commit() waits only for the tail. A
    /// hint; the durability is commit()'s, a failed write shows there.
    void wrote(std::size_t bytes);

    /// Flushes the data to the disk, renames the file to its final name and
    /// flushes the folder. False with `error` set (and the temporary file
    /// removed) when a write failed at any point.
    bool commit(std::string& error) { return finish(error) && publish(error); }

    /// commit() in its two steps, for a caller that writes several files at
    /// once and names them in an order of its own: finish() flushes the data
    /// to the disk and closes the file, publish() (after a successful
    /// finish) renames it to its final name and flushes the folder. Each
    /// returns false with `error` set, the temporary file removed.
    bool finish(std::string& error);
    bool publish(std::string& error);

    /// For a caller that writes several files in turn and lets the disk
    /// catch up on another thread: after flushThrough(), the early
    /// writebacks of wrote() and writeDataAt() are posted to `flusher` and
    /// finish() only hands the data to the kernel, the file staying open;
    /// flushToDisk(), once, from any one thread (the flusher's, say), then
    /// waits for the disk and closes the file, and publish() may follow.
    /// flushToDisk() returns false with `error` set (and the temporary file
    /// removed) when the flush failed. `flusher` must outlive the writes.
    void flushThrough(DiskFlusher& flusher) { flusher_ = &flusher; }
    bool flushToDisk(std::string& error);

    /// Removes the temporary file (if any) and forgets it.
    void discard();

    const std::string& path() const { return path_; }

private:
    bool openInPlace(const struct stat& st, std::string& error);
    bool extendToWrittenEnd();
    bool closeStream(const char* failedStep, int err, std::string& error);
    void startWriteback(int fd);
    void release();

    std::string path_;      // final path, as given
    std::string name_;      // final name inside the folder
    std::string tempName_;  // temporary name inside the folder
    int dirFd_ = -1;
    std::FILE* stream_ = nullptr;
    int slot_ = -1;  // entry in the signal handler's list
    bool finished_ = false;  // finish() succeeded: the data are on the disk
    DiskFlusher* flusher_ = nullptr;  // takes the writebacks; finish() leaves the flush to flushToDisk()
    bool written_ = false;     // finish() succeeded, flushToDisk() is to follow
    bool sparse_ = false;    // a temporary file: writeData() may leave holes
    bool endsInHole_ = false;  // the last writeData() skipped its last bytes
    std::atomic<std::uint64_t> endAt_{0};  // the furthest end of the parts of writeDataAt()
    std::atomic<std::size_t> unsyncedAt_{0};  // their bytes since the last writeback
    std::size_t unsynced_ = 0;  // bytes written since the last writeback
};

/// Writes `bytes` to `path` through an AtomicFile. False with `error` set.
bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string& error,
                         const char* owner = nullptr);

/// The tag of this process's temporary files, "fluxskel" unless a program
/// names itself (the batch: "fluxskel-batch"), so that its sweep removes only
/// what it left itself. Set it once, before any file is written.
void setTemporaryOwner(const char* owner);
const char* temporaryOwner();

/// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the open
/// temporary files and then end the process by the same signal (so the exit
/// status still tells the signal). Idempotent.
void removeTemporariesOnSignals();

/// Also removes `name` in the folder `dirFd` when a handled signal ends the
/// process (a lock file, say). Returns a handle for forgetRemovalOnSignal,
/// -1 when the table is full.
int removeOnSignal(int dirFd, const std::string& name);
void forgetRemovalOnSignal(int handle);

/// Removes from `dir` the temporary files (and the folders of that name that
/// earlier versions made) of `owner` that a killed process left. Only safe
/// while no other process of that owner writes into `dir`, i.e. with its lock
/// held. Returns how many entries were removed.
int sweepStaleTemporaries(const std::string& dir, const char* owner);

/// True when `name` (a bare file name) is a temporary name of `owner`.
bool isTemporaryName(const std::string& name, const char* owner);

/// The folder part of a path: "." for a bare name, "/" for "/name".
std::string folderOf(const std::string& path);

}  // namespace fluxskel
