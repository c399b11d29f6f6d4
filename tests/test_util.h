// Small helpers shared by the tests: a temporary folder and file contents.
#pragma once

#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

namespace testutil {

/// A fresh private folder (mode 0700) under $TMPDIR or /tmp, removed with
/// its contents at the end of the scope. Throws when it cannot be made, so a
/// test never works in (or cleans up) a shared folder.
class TempDir {
public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fluxskel-test-XXXXXX";
        if (!mkdtemp(&tmpl[0])) throw std::runtime_error("TempDir: mkdtemp failed for " + tmpl);
        path_ = tmpl;
    }
    ~TempDir() {
        // Depth first, without following links: only what lies inside goes.
        nftw(path_.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }, 16,
             FTW_DEPTH | FTW_PHYS);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The bytes gzip-compressed (gzip wrapper).
inline std::string gzipBytes(const std::string& raw) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);  // gzip wrapper
    std::string out(deflateBound(&zs, raw.size()) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
    zs.avail_in = static_cast<uInt>(raw.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

/// Compressed bytes with one bit of their checksum flipped: the CRC-32 of a
/// gzip trailer, or (`zlib`) the Adler-32 that ends a zlib stream.
inline std::string withBadChecksum(std::string compressed, bool zlib = false) {
    compressed[compressed.size() - (zlib ? 1 : 8)] ^= 1;
    return compressed;
}

/// Runs f and returns what it printed on stdout.
inline std::string stdoutOf(const std::function<void()>& f) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

/// Forks a child that runs `setup` and, when it returns true, waits to be
/// signalled. Returns the child's pid once `setup` has succeeded, or -1.
inline pid_t forkWaitingChild(const std::function<bool()>& setup) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        if (!setup() || write(ready[1], "r", 1) != 1) _exit(3);
        for (;;) pause();
    }
    close(ready[1]);
    char c = 0;
    const bool ok = child > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
    if (!ok && child > 0) waitpid(child, nullptr, 0);
    return ok ? child : -1;
}

}  // namespace testutil
