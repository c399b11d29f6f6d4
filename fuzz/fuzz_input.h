// Shared parts of the fuzz targets: the input as a file that the readers can
// open by path, quiet standard output, and fatal diagnostics turned into
// exceptions so that a refused input ends one run and not the fuzzer.
// Include it in exactly one file per target; that file defines
// fuzzOne(input), which loads the file at input.path (its bytes are
// input.data, input.size).
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "volume/Volume.h"
#include "process/fatal.h"

namespace fuzzinput {

/// Border that the driver passes to every reader.
constexpr int kBorder = 2;

/// An in-memory file (memfd) rewritten for every input, opened by the
/// readers through its /proc/self/fd path. It is a regular file, so the
/// readers' file-size checks apply as they do on disk.
class InputFile {
public:
    InputFile() {
        fd_ = memfd_create("fluxskel-fuzz", 0);
        if (fd_ < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    const char* write(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(fd_, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        return path_.c_str();
    }

private:
    int fd_ = -1;
    std::string path_;
};

/// Once per process: the readers' messages go to /dev/null (the fuzzer
/// reports on stderr) and fatal() throws fluxskel::FatalError.
inline void setUp() {
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
        std::fflush(stdout);
        dup2(devnull, STDOUT_FILENO);
        close(devnull);
    }
    fluxskel::setFatalHandler(fluxskel::throwingFatalHandler);
}

/// Stops the run (a finding) unless `ok` holds.
inline void require(bool ok) {
    if (!ok) __builtin_trap();
}

/// What every loaded volume must satisfy: equally sized slices with storage,
/// and `border` layers of zeros on every side.
template <class T>
void checkLoaded(Volume<T>& v, int border) {
    const int d = v.getDepth();
    if (d == 0) return;
    const int w = v.getWidth(), h = v.getHeight();
    require(w > 2 * border && h > 2 * border && d > 2 * border);
    for (int z = 0; z < d; ++z) {
        require(v[z].getWidth() == w && v[z].getHeight() == h && v[z].pixels != nullptr);
        const bool faceZ = z < border || z >= d - border;
        for (int y = 0; y < h; ++y) {
            const bool faceY = faceZ || y < border || y >= h - border;
            for (int x = 0; x < w; ++x)
                if (faceY || x < border || x >= w - border) require(v(x, y, z) == T(0));
        }
    }
}

}  // namespace fuzzinput

namespace fuzzinput {
struct Input {
    const char* path;
    const std::uint8_t* data;
    std::size_t size;
};
}  // namespace fuzzinput

/// Defined by each target: loads the file at input.path.
void fuzzOne(const fuzzinput::Input& input);

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzinput::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzzinput::InputFile file;
    const char* path = file.write(data, size);
    try {
        fuzzOne(fuzzinput::Input{path, data, size});
    } catch (const fluxskel::FatalError&) {
        // A refused file: the expected outcome for most inputs.
    }
    return 0;
}
