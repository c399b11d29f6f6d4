// The progress line and the capture of fluxskel-batch's standard output.
#include "tools/batch/console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "process/fatal.h"
#include "tools/batch/out_of_memory.h"

namespace fluxskel {
namespace batch {

namespace {

// Keeps a live progress line on standard error and stops captured library output from mixing with
// it. Progress is drawn both by its callers and by a ticker thread, with the shared state guarded
// by m_. Console captures standard output and hands the text to Progress, which wipes the line
// before printing. Console also registers both parts in globals for its fatal handler, so that a
// fatal error still shows the captured text; the globals have room for one Console at a time.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// What the fatal handler must tidy before the diagnostic: the capture (its
// text is printed first) and the live progress line.
StdoutCapture* g_capture = nullptr;
Progress* g_progress = nullptr;
FatalHandler g_previousFatal = nullptr;

// The capture is stopped before anything is written, or the text would go back into it. The
// earlier handler then gives the diagnostic; abort() keeps the noreturn promise should it return.
[[noreturn]] void batchFatal(const char* unit, const char* operation, const char* condition, const char* detail) {
    if (g_capture) {
        const std::string text = g_capture->stop();
        if (g_progress) g_progress->clear();
        std::fwrite(text.data(), 1, text.size(), stdout);
    } else if (g_progress) {
        g_progress->clear();
    }
    std::fflush(stdout);
    if (isAllocationFailure(unit, condition)) reportOutOfMemory();
    g_previousFatal(unit, operation, condition, detail);
    std::abort();
}

}  // namespace

Progress::Progress(bool enabled) : enabled_(enabled) {
    // Started in the body, when all members exist: ticker_ is declared before the mutex and
    // condition variable that run() uses at once.
    if (enabled_) ticker_ = std::thread([this] { run(); });
}

Progress::~Progress() {
    if (!enabled_) return;
    {
        // The lock is released before join(), since run() needs it to wake up and see quit_.
        std::lock_guard<std::mutex> lock(m_);
        quit_ = true;
    }
    cv_.notify_all();
    ticker_.join();
}

void Progress::begin(const std::string& stage) {
    std::lock_guard<std::mutex> lock(m_);
    stage_ = stage;
    detail_.clear();
    start_ = Clock::now();
    active_ = true;
    drawLocked();
}

void Progress::detail(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_);
    detail_ = text;
    // A text that comes too soon is not lost: it stays in detail_ for the ticker's next redraw.
    if (Clock::now() - lastDraw_ >= std::chrono::milliseconds(100)) drawLocked();
}

void Progress::print(const std::string& text) {
    if (text.empty()) return;
    std::lock_guard<std::mutex> lock(m_);
    // active_ stays set, so the next redraw puts the line back below the printed text.
    if (drawn_) std::fputs("\r\033[K", stderr), std::fflush(stderr), drawn_ = false;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Progress::end(double secs) {
    std::lock_guard<std::mutex> lock(m_);
    if (!enabled_ || !active_) return;
    std::fprintf(stderr, "\r\033[K%s: %.3f s\n", stage_.c_str(), secs);
    std::fflush(stderr);
    active_ = false;
    drawn_ = false;
}

void Progress::clear() {
    if (!enabled_) return;
    std::lock_guard<std::mutex> lock(m_);
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
    // Keeps the ticker from drawing the line again under an error message.
    active_ = false;
}

void Progress::drawLocked() {
    if (!enabled_ || !active_) return;
    // The carriage return and erase sequence wipe the old line first, so a shorter text leaves no
    // remains.
    std::fprintf(stderr, "\r\033[K%s... %.1f s%s%s", stage_.c_str(), seconds(start_), detail_.empty() ? "" : ", ",
                 detail_.c_str());
    std::fflush(stderr);
    drawn_ = true;
    lastDraw_ = Clock::now();
}

void Progress::run() {
    std::unique_lock<std::mutex> lock(m_);
    while (!quit_) {
        // Waiting releases the lock. The wait may end early, hence the fresh checks of quit_ and
        // the time since the last draw.
        cv_.wait_for(lock, std::chrono::milliseconds(100));
        if (!quit_ && active_ && Clock::now() - lastDraw_ >= std::chrono::milliseconds(100)) drawLocked();
    }
}

Console::Console(bool quiet, bool verbose)
    : quiet_(quiet), verbose_(verbose), progress_(!quiet && isatty(STDERR_FILENO)) {
    // The pointers are set before the handler that reads them is installed; the destructor goes in
    // the opposite order.
    g_capture = &capture_;
    g_progress = &progress_;
    g_previousFatal = setFatalHandler(batchFatal);
}

Console::~Console() {
    setFatalHandler(g_previousFatal);
    g_capture = nullptr;
    g_progress = nullptr;
}

void Console::relayCapture() {
    // Without a running capture this does nothing, so callers need not ask capturing() first.
    if (!active_) return;
    active_ = false;
    const std::string text = capture_.stop();
    if (!quiet_ && (!chatter_ || verbose_)) progress_.print(text);
}

void Console::failWithCapture() {
    const std::string text = active_ ? capture_.stop() : std::string();
    active_ = false;
    progress_.clear();
    std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string thinningDetail(long long removed, long long objectVoxels) {
    char text[96];
    // An object without voxels counts as fully done, which also avoids dividing by zero. 250 of
    // 1000 gives 25%.
    const double share = objectVoxels > 0 ? 100.0 * double(removed) / double(objectVoxels) : 100.0;
    std::snprintf(text, sizeof text, "removed %lld of %lld object voxels (%.0f%%)", removed, objectVoxels, share);
    return text;
}

std::string collapseDetail(long long calls, float front, float deepest) {
    char text[96];
    // Capped at 100, as front may pass deepest; front 3 of 4 gives 75%.
    const double share = deepest > 0 ? std::min(100.0, 100.0 * front / deepest) : 100.0;
    std::snprintf(text, sizeof text, "call %lld, front %.2f of %.2f (%.0f%%)", calls, double(front), double(deepest),
                  share);
    return text;
}

}  // namespace batch
}  // namespace fluxskel
