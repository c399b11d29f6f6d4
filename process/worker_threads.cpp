/*
 * Keeps one process-wide thread count, at least 1, in an atomic that orders no other data.
 */
#include "process/worker_threads.h"

#include <atomic>

namespace fluxskel {

namespace {
std::atomic<int> g_workerThreads{1};
}

void setWorkerThreads(int n) { g_workerThreads.store(n < 1 ? 1 : n, std::memory_order_relaxed); }

int workerThreads() { return g_workerThreads.load(std::memory_order_relaxed); }

}  // namespace fluxskel
