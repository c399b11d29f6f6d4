// A thread that waits on the disk for a writer.
//
// Flushing a file to the disk (fsync) and asking the kernel to start writing
// its data back (sync_file_range) block the caller until the disk has taken
// the data or its queue has room: time in which a writer of several files
// could already fill the next one. A DiskFlusher runs such jobs on a thread
// of its own, in the order they were posted, while the writer's thread goes
// on. The thread only waits on the disk; it computes nothing.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace fluxskel {

class DiskFlusher {
public:
    DiskFlusher() = default;
    /// Runs the jobs posted so far, then ends the thread.
    ~DiskFlusher();
    DiskFlusher(const DiskFlusher&) = delete;
    DiskFlusher& operator=(const DiskFlusher&) = delete;

    /// Runs `job` on the flusher's thread after every job posted before it;
    /// on the caller's thread, at once, when no thread can be had (an
    /// address-space limit, say). From any thread; jobs must not throw.
    void post(std::function<void()> job);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> jobs_;
    bool ending_ = false;
    std::thread thread_;  // started by the first post()
};

}  // namespace fluxskel
