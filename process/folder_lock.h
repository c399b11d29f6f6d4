// One writer per output folder.
//
// A FolderLock holds an exclusive flock(2) on a lock file inside the folder
// (created if missing, never through a symbolic link). The kernel drops the
// lock when the holder ends, however it ends, so a killed run never blocks
// the next one. The holder removes the lock file when it unlocks (and, once
// removeTemporariesOnSignals() is installed, when SIGINT, SIGTERM or SIGHUP
// end it); a lock file that a killed holder left is simply taken over. A
// lock is only taken on a file that still has the lock file's name, so a
// holder that removes it while another process opens it cannot let two
// processes in.
#pragma once

#include <string>

namespace fluxskel {

class FolderLock {
public:
    enum class Result { Locked, Busy, Failed };

    FolderLock() = default;
    ~FolderLock() { unlock(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    /// Takes the lock on `dir`/`name` without waiting. Busy when another
    /// process (or another FolderLock of this one) holds it; Failed with
    /// `error` set when the lock file cannot be opened or locked.
    Result lock(const std::string& dir, const std::string& name, std::string& error);

    /// Removes the lock file and releases the lock.
    void unlock();
    bool held() const { return fd_ >= 0; }

private:
    enum class Attempt { Locked, Busy, Failed, Gone };
    Attempt lockAt(const std::string& path, std::string& error);

    int dirFd_ = -1;
    int fd_ = -1;
    int signalSlot_ = -1;
    std::string name_;
};

/// The output folders of fluxskel-batch and of the Python module's out=
/// share one lock file and one tag of temporary files (see atomic_file.h):
/// each refuses a folder the other writes into and sweeps what a killed run
/// of either left there.
constexpr const char* kOutputLockName = ".fluxskel-batch.lock";
constexpr const char* kOutputTemporaryOwner = "fluxskel-batch";

/// Takes `lock` on the existing output folder `dir` and, once held, removes
/// the temporaries of kOutputTemporaryOwner that killed runs left there.
/// Busy when another run holds it; Failed with `error` set.
FolderLock::Result claimOutputFolder(const std::string& dir, FolderLock& lock, std::string& error);

}  // namespace fluxskel
