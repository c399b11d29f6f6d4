#include "process/atomic_file.h"

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "process/disk_flusher.h"

namespace fluxskel {
namespace {

constexpr int kRandomChars = 6;
constexpr std::size_t kMaxName = 255;
// The data written so far go to the kernel's writeback every this many bytes.
constexpr std::size_t kWritebackStep = std::size_t(8) << 20;

// --- the temporaries a signal handler removes ---------------------------------
// A fixed table, so that the handler touches no heap and no lock: a slot is
// claimed (0 -> 2), filled, then published (2 -> 1); the handler unlinks the
// published ones.
struct Slot {
    std::atomic<int> state{0};
    int dirFd = -1;
    char name[kMaxName + 1] = {};
};
Slot g_slots[64];

// Several threads may create temporaries at once, and a signal may be
// handled by any thread that does not hold it off: the handler marks the
// process as ending, waits for the creations under way (each ends with its
// slot published), and no creation starts after the mark.
std::atomic<int> g_creating{0};
std::atomic<bool> g_ending{false};

const char* g_owner = "fluxskel";

int claimSlot(int dirFd, const std::string& name) {
    if (name.size() > kMaxName) return -1;
    for (int i = 0; i < int(sizeof g_slots / sizeof g_slots[0]); ++i) {
        int expected = 0;
        if (!g_slots[i].state.compare_exchange_strong(expected, 2)) continue;
        g_slots[i].dirFd = dirFd;
        std::memcpy(g_slots[i].name, name.c_str(), name.size() + 1);
        g_slots[i].state.store(1);
        return i;
    }
    return -1;  // table full: the file is still removed on every ordinary path
}

void releaseSlot(int slot) {
    if (slot >= 0) g_slots[slot].state.store(0);
}

// Holds off the signals that remove the temporaries, so that a file is never
// created without its slot (a signal in between would leave it behind).
class CleanupSignalsBlocked {
public:
    CleanupSignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~CleanupSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

void onSignal(int sig) {
    const int saved = errno;
    g_ending.store(true);
    // A creating thread holds the signals off, so it is never this one.
    while (g_creating.load() != 0) {
    }
    for (Slot& s : g_slots)
        if (s.state.load() == 1) unlinkat(s.dirFd, s.name, 0);
    errno = saved;
    // The handler was reset to the default on entry (SA_RESETHAND): the
    // signal, blocked while the handler runs, ends the process on return.
    raise(sig);
}

// --- names ----------------------------------------------------------------------
std::string randomChars() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[kRandomChars];
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        static std::atomic<unsigned long long> counter{0};
        unsigned long long x = (unsigned long long)std::chrono::steady_clock::now().time_since_epoch().count() ^
                               ((unsigned long long)getpid() << 32) ^ (counter++ * 0x9E3779B97F4A7C15ull);
        for (unsigned char& b : bytes) b = (unsigned char)(x >>= 7);
    }
    std::string out;
    for (unsigned char b : bytes) out += kAlphabet[b % (sizeof kAlphabet - 1)];
    return out;
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string errnoText() { return std::strerror(errno); }

// Removes a folder of temporaries left by an earlier version: its plain files,
// then the folder.
bool removeTemporaryFolder(int dirFd, const char* name) {
    const int fd = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    while (const dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) unlinkat(fd, e->d_name, 0);
    closedir(d);
    return unlinkat(dirFd, name, AT_REMOVEDIR) == 0;
}

}  // namespace

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void setTemporaryOwner(const char* owner) { g_owner = owner; }
const char* temporaryOwner() { return g_owner; }

bool isTemporaryName(const std::string& name, const char* owner) {
    const std::string prefix = std::string(".") + owner + "-";
    if (name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::size_t end = prefix.size() + kRandomChars;
    if (name.size() < end) return false;
    for (std::size_t i = prefix.size(); i < end; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return name.size() == end || name[end] == '.';
}

bool AtomicFile::open(const std::string& path, std::string& error, const char* owner) {
    discard();
    unsynced_ = 0;
    finished_ = false;
    sparse_ = endsInHole_ = false;
    endAt_ = 0;
    unsyncedAt_ = 0;
    if (!owner) owner = temporaryOwner();
    path_ = path;
    name_ = baseName(path);
    if (name_.empty() || name_ == "." || name_ == "..") {
        error = "not a file name";
        return false;
    }
    const std::string dir = folderOf(path);
    dirFd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        error = "cannot open its folder: " + errnoText();
        return false;
    }
    struct stat st;
    if (fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISLNK(st.st_mode))
        return openInPlace(st, error);
    const std::string head = std::string(".") + owner + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = head + randomChars() + "." + name_;
        if (temp.size() > kMaxName) temp.resize(kMaxName);
        int fd = -1;
        {
            const CleanupSignalsBlocked blocked;
            g_creating.fetch_add(1);
            if (!g_ending.load()) {
                fd = openat(dirFd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                if (fd >= 0) slot_ = claimSlot(dirFd_, temp);
            } else {
                errno = EINTR;  // the process is ending by a signal
            }
            g_creating.fetch_sub(1);
        }
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = "cannot create a temporary file in its folder: " + errnoText();
            release();
            return false;
        }
        tempName_ = temp;
        stream_ = fdopen(fd, "wb");
        if (!stream_) {
            error = errnoText();
            close(fd);
            discard();
            return false;
        }
        sparse_ = true;
        return true;
    }
    error = "cannot create a temporary file in its folder: every name tried exists";
    release();
    return false;
}

bool AtomicFile::openInPlace(const struct stat& st, std::string& error) {
    if (S_ISDIR(st.st_mode)) {
        error = "it is a folder";
        release();
        return false;
    }
    // A device or a named pipe takes the data as a stream: there is no file
    // that could be left half written, and nothing to rename.
    const int fd = openat(dirFd_, name_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    stream_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!stream_) {
        error = errnoText();
        if (fd >= 0) close(fd);
        release();
        return false;
    }
    return true;
}

void AtomicFile::wrote(std::size_t bytes) {
    unsynced_ += bytes;
    if (unsynced_ < kWritebackStep || !stream_ || std::ferror(stream_)) return;
    unsynced_ = 0;
    // errno stays the caller's: after a failed write it tells why. On a pipe
    // or a device the call fails harmlessly (nothing to write back).
    const int saved = errno;
    if (std::fflush(stream_) == 0) startWriteback(fileno(stream_));
    errno = saved;
}

// On the flusher's thread the request waits for the disk's queue instead of
// this one; it holds a descriptor of its own, which outlives a discard().
void AtomicFile::startWriteback(int fd) {
    if (!flusher_) {
        sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        return;
    }
    const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return;
    flusher_->post([own] {
        sync_file_range(own, 0, 0, SYNC_FILE_RANGE_WRITE);
        close(own);
    });
}

namespace {

constexpr std::size_t kHoleBlock = 4096;

bool allZero(const unsigned char* p, std::size_t n) {
    std::uint64_t any = 0;
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        std::uint64_t v;
        std::memcpy(&v, p + i, 8);
        any |= v;
    }
    for (std::size_t i = n & ~std::size_t(7); i < n; ++i) any |= p[i];
    return any == 0;
}

// The bytes written at file offset `at` in runs: the part before the first
// 4 KiB boundary of the file, then runs of whole blocks that are all zeros
// or all not, the tail joining the run of data before it. run(i, n, zero)
// for each in order, until one returns false.
template <class Run>
bool forEachRun(std::uint64_t at, const unsigned char* p, std::size_t bytes, Run run) {
    std::size_t i = std::min<std::size_t>(bytes, (kHoleBlock - at % kHoleBlock) % kHoleBlock);
    if (i > 0 && !run(std::size_t(0), i, false)) return false;
    while (i < bytes) {
        const bool zero = bytes - i >= kHoleBlock && allZero(p + i, kHoleBlock);
        std::size_t j = std::min(bytes, i + kHoleBlock);
        while (j < bytes && bytes - j >= kHoleBlock && allZero(p + j, kHoleBlock) == zero) j += kHoleBlock;
        if (!zero && j < bytes && bytes - j < kHoleBlock) j = bytes;
        if (!run(i, j - i, zero)) return false;
        i = j;
    }
    return true;
}

}  // namespace

bool AtomicFile::writeData(const void* data, std::size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    bool ok = true;
    const off_t at = sparse_ ? ftello(stream_) : -1;
    if (at < 0) {
        ok = std::fwrite(p, 1, bytes, stream_) == bytes;
        if (bytes > 0) endsInHole_ = false;
    } else {
        ok = forEachRun(std::uint64_t(at), p, bytes, [&](std::size_t i, std::size_t n, bool zero) {
            endsInHole_ = zero;
            return zero ? fseeko(stream_, off_t(n), SEEK_CUR) == 0 : std::fwrite(p + i, 1, n, stream_) == n;
        });
    }
    wrote(bytes);
    return ok;
}

bool AtomicFile::beginWritesAt(std::uint64_t& offset) {
    if (!sparse_ || std::fflush(stream_) != 0) return false;
    const off_t at = ftello(stream_);
    if (at < 0) return false;
    offset = std::uint64_t(at);
    return true;
}

bool AtomicFile::writeDataAt(std::uint64_t offset, const void* data, std::size_t bytes) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const int fd = fileno(stream_);
    const bool ok = forEachRun(offset, p, bytes, [&](std::size_t i, std::size_t n, bool zero) {
        for (std::size_t done = 0; !zero && done < n;) {
            const ssize_t w = pwrite(fd, p + i + done, n - done, off_t(offset + i + done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            done += std::size_t(w);
        }
        return true;
    });
    std::uint64_t end = endAt_.load();
    while (end < offset + bytes && !endAt_.compare_exchange_weak(end, offset + bytes)) {
    }
    // The same early writeback as wrote() gives a stream, every 8 MiB of
    // all the threads' parts (errno stays the caller's).
    if (ok && unsyncedAt_.fetch_add(bytes) + bytes >= kWritebackStep && unsyncedAt_.exchange(0) >= kWritebackStep) {
        const int saved = errno;
        startWriteback(fd);
        errno = saved;
    }
    return ok;
}

// The size the holes at the end leave short: the stream's position after a
// trailing hole, or the end of the furthest part of writeDataAt().
bool AtomicFile::extendToWrittenEnd() {
    std::uint64_t end = endAt_.load();
    if (endsInHole_) end = std::max<std::uint64_t>(end, std::uint64_t(ftello(stream_)));
    struct stat st;
    if (end == 0 || (fstat(fileno(stream_), &st) == 0 && std::uint64_t(st.st_size) >= end)) return true;
    return ftruncate(fileno(stream_), off_t(end)) == 0;
}

bool AtomicFile::finish(std::string& error) {
    if (!stream_) {
        error = "the file is not open";
        return false;
    }
    const char* step = nullptr;
    int err = 0;
    // After a failed fwrite errno still tells why (fflush keeps it when it
    // has nothing left to write).
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
        step = "writing";
        err = errno ? errno : EIO;
    } else if (!extendToWrittenEnd()) {
        step = "writing";
        err = errno;
    } else if (flusher_) {
        written_ = true;
        return true;
    } else if (fsync(fileno(stream_)) != 0 && errno != EINVAL) {  // EINVAL: a file system without fsync
        step = "flushing";
        err = errno;
    }
    return closeStream(step, err, error);
}

bool AtomicFile::flushToDisk(std::string& error) {
    if (!written_) {
        error = "the file is not finished";
        discard();
        return false;
    }
    written_ = false;
    const bool flushed = fsync(fileno(stream_)) == 0 || errno == EINVAL;
    return closeStream(flushed ? nullptr : "flushing", errno, error);
}

// Closes the stream after the step that failed (null: none did); true when
// the file is whole on the disk.
bool AtomicFile::closeStream(const char* failedStep, int err, std::string& error) {
    const char* step = failedStep;
    if (std::fclose(stream_) != 0 && !step) {
        step = "closing";
        err = errno;
    }
    stream_ = nullptr;
    if (step) {
        error = std::string(step) + " failed: " + std::strerror(err);
        discard();
        return false;
    }
    finished_ = true;
    return true;
}

bool AtomicFile::publish(std::string& error) {
    if (!finished_) {
        error = "the file is not finished";
        discard();
        return false;
    }
    finished_ = false;
    if (!tempName_.empty() && renameat(dirFd_, tempName_.c_str(), dirFd_, name_.c_str()) != 0) {
        error = std::string("renaming failed: ") + std::strerror(errno);
        discard();
        return false;
    }
    fsync(dirFd_);  // the new name on the disk; not every file system can
    tempName_.clear();
    release();
    return true;
}

void AtomicFile::discard() {
    finished_ = false;
    written_ = false;
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!tempName_.empty() && dirFd_ >= 0) unlinkat(dirFd_, tempName_.c_str(), 0);
    tempName_.clear();
    release();
}

void AtomicFile::release() {
    releaseSlot(slot_);
    slot_ = -1;
    if (dirFd_ >= 0) close(dirFd_);
    dirFd_ = -1;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string& error,
                         const char* owner) {
    AtomicFile file;
    if (!file.open(path, error, owner)) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
        error = "writing failed: " + errnoText();
        return false;
    }
    return file.commit(error);
}

int removeOnSignal(int dirFd, const std::string& name) { return claimSlot(dirFd, name); }
void forgetRemovalOnSignal(int handle) { releaseSlot(handle); }

void removeTemporariesOnSignals() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int sweepStaleTemporaries(const std::string& dir, const char* owner) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return 0;
    }
    int removed = 0;
    while (const dirent* e = readdir(d)) {
        if (!isTemporaryName(e->d_name, owner)) continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool gone = S_ISDIR(st.st_mode) ? removeTemporaryFolder(fd, e->d_name) : unlinkat(fd, e->d_name, 0) == 0;
        removed += gone ? 1 : 0;
    }
    closedir(d);
    return removed;
}

}  // namespace fluxskel
