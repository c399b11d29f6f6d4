#include "process/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fluxskel {

FolderLock::Result FolderLock::lock(const std::string& dir, const std::string& name, std::string& error) {
    unlock();
    const std::string path = (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot open the lock file " + path + ": " + std::strerror(errno);
        return Result::Failed;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the lock file " + path + " is not a regular file";
        close(fd);
        return Result::Failed;
    }
    // flock locks belong to the open file description: a second open in this
    // process conflicts too, as a second process would.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK) return Result::Busy;
        error = "cannot lock " + path + ": " + std::strerror(err);
        return Result::Failed;
    }
    fd_ = fd;
    return Result::Locked;
}

void FolderLock::unlock() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

}  // namespace fluxskel
