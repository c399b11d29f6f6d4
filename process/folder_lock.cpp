#include "process/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "process/atomic_file.h"

namespace fluxskel {

FolderLock::Result FolderLock::lock(const std::string& dir, const std::string& name, std::string& error) {
    unlock();
    dirFd_ = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        error = "cannot open the folder " + dir + ": " + std::strerror(errno);
        return Result::Failed;
    }
    name_ = name;
    const std::string path = (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name;
    // The file may be removed by its holder between our open and our lock:
    // then the lock is on a file without a name, and we try again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Attempt a = lockAt(path, error);
        if (a == Attempt::Gone) continue;
        if (a == Attempt::Locked) {
            signalSlot_ = removeOnSignal(dirFd_, name_);
            return Result::Locked;
        }
        close(dirFd_);
        dirFd_ = -1;
        return a == Attempt::Busy ? Result::Busy : Result::Failed;
    }
    error = "cannot lock " + path + ": it keeps disappearing";
    close(dirFd_);
    dirFd_ = -1;
    return Result::Failed;
}

FolderLock::Attempt FolderLock::lockAt(const std::string& path, std::string& error) {
    const int fd = openat(dirFd_, name_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot open the lock file " + path + ": " + std::strerror(errno);
        return Attempt::Failed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the lock file " + path + " is not a regular file";
        close(fd);
        return Attempt::Failed;
    }
    // flock locks belong to the open file description: a second open in this
    // process conflicts too, as a second process would.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return Attempt::Busy;
        error = "cannot lock " + path + ": " + std::strerror(err);
        return Attempt::Failed;
    }
    struct stat named;
    if (fstatat(dirFd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != st.st_ino ||
        named.st_dev != st.st_dev) {
        close(fd);
        return Attempt::Gone;
    }
    fd_ = fd;
    return Attempt::Locked;
}

void FolderLock::unlock() {
    if (fd_ >= 0) {
        forgetRemovalOnSignal(signalSlot_);
        signalSlot_ = -1;
        unlinkat(dirFd_, name_.c_str(), 0);  // while still holding the lock
        close(fd_);
    }
    fd_ = -1;
    if (dirFd_ >= 0) close(dirFd_);
    dirFd_ = -1;
}

FolderLock::Result claimOutputFolder(const std::string& dir, FolderLock& lock, std::string& error) {
    const FolderLock::Result result = lock.lock(dir, kOutputLockName, error);
    if (result == FolderLock::Result::Locked) sweepStaleTemporaries(dir, kOutputTemporaryOwner);
    return result;
}

}  // namespace fluxskel
