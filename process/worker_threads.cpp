/*
 * Holds one process-wide thread count for the parallel loops and starts an OpenMP team in advance.
 * Plain threads are tried first, because their failure can be caught and returned as an error.
 */
#include "process/worker_threads.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace fluxskel {

namespace {
std::atomic<int> g_workerThreads{1};
}

void setWorkerThreads(int n) { g_workerThreads.store(n < 1 ? 1 : n, std::memory_order_relaxed); }

int workerThreads() { return g_workerThreads.load(std::memory_order_relaxed); }

bool startWorkerThreads(int n, std::string& error) {
    n = std::min(n, omp_get_thread_limit());
    if (n <= 1) return true;
    // The trial threads wait until all are made, so that their stacks are
    // taken at once, as the team's are.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::vector<std::thread> trial;
    bool failed = false;
    try {
        // The calling thread is itself a member of the team, so n = 4 needs three trial threads.
        while (int(trial.size()) < n - 1)
            trial.emplace_back([&] {
                std::unique_lock<std::mutex> lock(mutex);
                opened.wait(lock, [&] { return open; });
            });
    } catch (const std::system_error& e) {
        error = e.code().message();
        failed = true;
    }
    {
        // This runs after a failed creation too: the threads already made must be released and
        // joined, since destroying a joinable std::thread ends the process.
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
    }
    opened.notify_all();
    for (std::thread& t : trial) t.join();
    if (failed) return false;
#pragma omp parallel num_threads(n)
    {
    }
    return true;
}

}  // namespace fluxskel
