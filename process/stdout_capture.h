// A stream of the process (standard output or error) redirected into a
// temporary file for a while, to keep or drop what the library prints.
#pragma once

#include <cstdio>
#include <string>

namespace fluxskel {

/// Redirects standard output (or the stream given, e.g. stderr) into a
/// temporary file between start() and stop(). Without a temporary file it
/// does nothing.
class StdoutCapture {
public:
    explicit StdoutCapture(std::FILE* stream = stdout);
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    void start();
    /// Ends the capture and returns what was printed meanwhile.
    std::string stop();

private:
    std::FILE* stream_;
    std::FILE* file_ = nullptr;
    int saved_ = -1;
    bool active_ = false;
};

}  // namespace fluxskel
