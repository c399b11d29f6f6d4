/*
 * Asks Linux to back the 2 MiB blocks lying wholly inside a buffer with huge pages; elsewhere does
 * nothing.
 */
#include "skeleton/priority_queue.h"

#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace fluxskel {

void adviseHugePages(const void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t(1) << 21;
    // Start rounds up, end down: bytes 1 to 5 MiB give 2 to 4 MiB, a smaller buffer may give none.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace fluxskel
