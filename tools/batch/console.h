// What fluxskel-batch shows while it runs: a progress line per stage on
// standard error when that is a terminal, and the library's own standard
// output (reader messages, the collapse statistics) dropped with --quiet or
// printed between two redraws of the line, so that they do not mix.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "process/stdout_capture.h"

namespace fluxskel {
namespace batch {

/// One line per stage on standard error, redrawn in place at most ten times
/// a second with the elapsed time and a detail, and closed with the stage's
/// time. Disabled (no output at all) when constructed with false.
class Progress {
public:
    explicit Progress(bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void begin(const std::string& stage);
    void detail(const std::string& text);
    /// Prints text (captured standard output) above the live line.
    void print(const std::string& text);
    void end(double secs);
    /// Takes the live line away (before an error or a fatal diagnostic).
    void clear();
    bool enabled() const { return enabled_; }

private:
    using Clock = std::chrono::steady_clock;
    void drawLocked();
    void run();

    const bool enabled_;
    std::thread ticker_;
    std::mutex m_;
    std::condition_variable cv_;
    bool quit_ = false, active_ = false, drawn_ = false;
    std::string stage_, detail_;
    Clock::time_point start_, lastDraw_;
};

/// The progress line and the capture of one run. While it exists the fatal
/// handler first prints the captured text and takes the line away.
class Console {
public:
    /// verbose: show the chatter of startChatter() too.
    explicit Console(bool quiet, bool verbose = false);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    Progress& progress() { return progress_; }
    /// Library output goes through the capture when it must not reach the
    /// terminal directly: with --quiet or a live progress line.
    bool capturing() const { return quiet_ || progress_.enabled(); }
    void startCapture() {
        if (capturing()) start(false);
    }
    /// Captures what is printed from here on whatever the settings: the
    /// collapse's line of every call, shown only with --verbose.
    void startChatter() { start(true); }
    /// Ends the capture and shows its text (nothing with --quiet, nothing
    /// of the chatter without --verbose).
    void relayCapture();
    /// Ends the capture and prints its text even with --quiet (the reason of
    /// a failure), after taking the progress line away.
    void failWithCapture();

private:
    void start(bool chatter) {
        capture_.start();
        active_ = true;
        chatter_ = chatter;
    }

    const bool quiet_, verbose_;
    Progress progress_;
    StdoutCapture capture_;
    bool active_ = false, chatter_ = false;
};

/// The detail of the thinning's progress line: voxels removed of the object.
std::string thinningDetail(long long removed, long long objectVoxels);
/// The detail of the collapse's progress line.
std::string collapseDetail(long long calls, float front, float deepest);

}  // namespace batch
}  // namespace fluxskel
