/*
 * Formats slices into a buffer and writes them, either in order or from several threads at
 * computed offsets. The offsets make the file independent of which thread finishes first.
 */
#include "process/slice_writing.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace fluxskel {
namespace {

bool inOrder(AtomicFile& file, int slices, std::size_t sliceBytes, const SliceFormatter& format) {
    std::vector<unsigned char> slice(sliceBytes);
    for (int z = 0; z < slices; ++z) {
        format(z, slice.data());
        if (!file.writeData(slice.data(), sliceBytes)) return false;
    }
    return true;
}

}  // namespace

bool writeSlices(AtomicFile& file, int slices, std::size_t sliceBytes, int threads, const SliceFormatter& format) {
    std::uint64_t start = 0;
    // beginWritesAt is asked last, only when threads would help; its refusal falls back to writing
    // in order.
    if (threads <= 1 || slices <= 1 || !file.beginWritesAt(start)) return inOrder(file, slices, sliceBytes, format);
    std::atomic<int> failure{0};  // the errno of the first failed write
#pragma omp parallel num_threads(threads)
    {
        std::vector<unsigned char> slice(sliceBytes);
#pragma omp for schedule(dynamic, 1)
        for (int z = 0; z < slices; ++z) {
            // An OpenMP loop cannot be left early, so the remaining slices are skipped instead.
            if (failure.load(std::memory_order_relaxed) != 0) continue;
            format(z, slice.data());
            if (!file.writeDataAt(start + std::uint64_t(z) * sliceBytes, slice.data(), sliceBytes)) {
                int none = 0;
                // Succeeds only while failure is still 0, so the first error stays.
                failure.compare_exchange_strong(none, errno != 0 ? errno : EIO);
            }
        }
    }
    if (failure.load() == 0) return true;
    // errno belongs to each thread; the worker's value must be carried to the caller's.
    errno = failure.load();
    return false;
}

}  // namespace fluxskel
