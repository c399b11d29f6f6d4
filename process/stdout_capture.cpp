// A stream of the process redirected into a temporary file.
#include "process/stdout_capture.h"

#include <unistd.h>

namespace fluxskel {

StdoutCapture::StdoutCapture(std::FILE* stream) : stream_(stream) {
    std::FILE* tmp = std::tmpfile();
    if (tmp) {
        file_ = tmp;
        saved_ = dup(fileno(stream_));
    }
}

StdoutCapture::~StdoutCapture() {
    // Restores the stream while saved_ is still open; after a stop() already made this does
    // nothing.
    stop();
    if (saved_ >= 0) close(saved_);
    if (file_) std::fclose(file_);
}

void StdoutCapture::start() {
    if (!file_ || saved_ < 0 || active_) return;
    // Text buffered before the capture belongs to the old target, so it goes out before the
    // descriptor changes.
    std::fflush(stream_);
    if (ftruncate(fileno(file_), 0) != 0 || lseek(fileno(file_), 0, SEEK_SET) != 0) return;
    if (dup2(fileno(file_), fileno(stream_)) >= 0) active_ = true;
}

std::string StdoutCapture::stop() {
    if (!active_) return std::string();
    // Buffered text from the capture must reach the temporary file before the descriptor is
    // switched back and the size is taken.
    std::fflush(stream_);
    dup2(saved_, fileno(stream_));
    active_ = false;
    std::string text;
    const off_t size = lseek(fileno(file_), 0, SEEK_END);
    if (size > 0) {
        text.resize(std::size_t(size));
        if (pread(fileno(file_), &text[0], text.size(), 0) != ssize_t(size)) text.clear();
    }
    return text;
}

}  // namespace fluxskel
