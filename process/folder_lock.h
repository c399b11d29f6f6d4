// One writer per output folder.
//
// A FolderLock holds an exclusive flock(2) on a lock file inside the folder
// (created if missing, never through a symbolic link). The kernel drops the
// lock when the holder ends, however it ends, so a killed run never blocks
// the next one; the lock file itself stays (removing it would let two
// processes lock two different files of the same name).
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

    void unlock();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace fluxskel
