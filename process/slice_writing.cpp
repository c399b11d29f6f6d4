#include "process/slice_writing.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>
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
    if (threads <= 1 || slices <= 1 || !file.beginWritesAt(start)) return inOrder(file, slices, sliceBytes, format);
    // The buffers are taken here, where a failed allocation is the caller's.
    std::vector<std::vector<unsigned char>> buffers(threads, std::vector<unsigned char>(sliceBytes));
    std::atomic<int> next{0};
    std::atomic<int> failure{0};  // the errno of the first failed write
    auto work = [&](unsigned char* slice) {
        for (int z = next.fetch_add(1); z < slices && failure.load(std::memory_order_relaxed) == 0;
             z = next.fetch_add(1)) {
            format(z, slice);
            if (!file.writeDataAt(start + std::uint64_t(z) * sliceBytes, slice, sliceBytes)) {
                int none = 0;
                failure.compare_exchange_strong(none, errno != 0 ? errno : EIO);
            }
        }
    };
    // Threads of its own, not an OpenMP team: the writers run on threads
    // made late in the run, where OpenMP would end the process when no
    // thread is to be had (an address-space limit); here the threads that
    // could be made share the slices.
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work, buffers[t].data());
        } catch (const std::system_error&) {
            break;
        }
    }
    work(buffers[0].data());
    for (std::thread& t : helpers) t.join();
    if (failure.load() == 0) return true;
    errno = failure.load();
    return false;
}

}  // namespace fluxskel
