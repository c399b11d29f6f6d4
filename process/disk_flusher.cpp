/*
 * One worker thread, started by the first post(), drains a first-in, first-out queue; a single
 * mutex guards the queue, the ending flag and the thread's start.
 */
#include "process/disk_flusher.h"

#include <system_error>
#include <utility>

namespace fluxskel {

DiskFlusher::~DiskFlusher() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    posted_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void DiskFlusher::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
            }
        }
        if (thread_.joinable()) {
            jobs_.push_back(std::move(job));
            // A moved-from std::function may still hold a target, so it is emptied to keep the job
            // from running here too.
            job = nullptr;
        }
    }
    if (job) job();  // no thread to be had
    else posted_.notify_one();
}

void DiskFlusher::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        posted_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // ending, nothing left
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // Released during the job so that post() need not wait for the disk.
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace fluxskel
