#include "process/hugepages.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__has_include)
#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif
#endif

namespace fluxskel {

namespace {
constexpr std::uintptr_t kHuge = std::uintptr_t(1) << 21;
}

void adviseHugePages(const void* p, std::size_t bytes) {
#if defined(MADV_HUGEPAGE)
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

void preferHugePages(std::size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    constexpr std::size_t kBlock = std::size_t(16) << 20;
    // Heap blocks rather than one mapping per allocation (32 MiB is glibc's
    // largest threshold), and no trimming at all (-1), so that the prepared
    // memory stays: with a finite threshold the free top of a region above
    // it (every volume from about 380^3 on) went straight back to the
    // kernel, and the volumes then came on 4 KiB pages.
    if (mallopt(M_MMAP_THRESHOLD, 32 << 20) == 0 || mallopt(M_TRIM_THRESHOLD, -1) == 0) return;
    // Grow the heap by `bytes` in blocks below the threshold, mark the
    // stretch they span for huge pages before any of it is touched, and hand
    // it back to the allocator, which keeps it as free heap.
    std::vector<void*> blocks;
    blocks.reserve(bytes / kBlock + 1);
    for (std::size_t got = 0; got < bytes; got += kBlock) {
        void* p = std::malloc(kBlock);
        if (p == nullptr) break;
        blocks.push_back(p);
    }
    if (!blocks.empty()) {
        std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(blocks.front());
        std::uintptr_t hi = lo;
        for (void* p : blocks) {
            const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
            if (a < lo) lo = a;
            if (a + kBlock > hi) hi = a + kBlock;
        }
        // Only when the blocks lie end to end (the heap grew in one piece).
        if (hi - lo <= blocks.size() * kBlock + kHuge) adviseHugePages(reinterpret_cast<void*>(lo), hi - lo);
    }
    for (void* p : blocks) std::free(p);
#else
    (void)bytes;
#endif
}

}  // namespace fluxskel
