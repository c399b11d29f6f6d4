#include "process/hugepages.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "process/worker_threads.h"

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
// The blocks of the heap's preparation (below the 32 MiB mmap threshold).
constexpr std::size_t kPreparedBlock = std::size_t(16) << 20;
// What preferHugePages prepared at the top of the heap.
std::size_t preparedBytes = 0;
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
    blocks.reserve(bytes / kPreparedBlock + 1);
    for (std::size_t got = 0; got < bytes; got += kPreparedBlock) {
        void* p = std::malloc(kPreparedBlock);
        if (p == nullptr) break;
        blocks.push_back(p);
    }
    if (!blocks.empty()) {
        std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(blocks.front());
        std::uintptr_t hi = lo;
        for (void* p : blocks) {
            const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
            if (a < lo) lo = a;
            if (a + kPreparedBlock > hi) hi = a + kPreparedBlock;
        }
        // Only when the blocks lie end to end (the heap grew in one piece).
        if (hi - lo <= blocks.size() * kPreparedBlock + kHuge) adviseHugePages(reinterpret_cast<void*>(lo), hi - lo);
    }
    for (void* p : blocks) std::free(p);
    preparedBytes = blocks.size() * kPreparedBlock;
#else
    (void)bytes;
#endif
}

void faultInHeap(std::size_t bytes) {
    if (preparedBytes == 0) return;  // blocks this large would be mappings of their own
    // Taken from the heap in blocks of its own (the last one cut to size, so
    // that no page beyond `bytes` is touched), touched, and freed again last
    // first, so that they merge back into the free memory they came from.
    std::vector<char*> blocks;
    blocks.reserve(bytes / kPreparedBlock + 1);
    for (std::size_t got = 0; got < bytes; got += kPreparedBlock) {
        char* p = static_cast<char*>(std::malloc(std::min(kPreparedBlock, bytes - got)));
        if (p == nullptr) break;
        blocks.push_back(p);
    }
    // Units of a block: up to the first 2 MiB boundary, then 2 MiB pages (the
    // last one cut at the block's end), so that each huge page is faulted by
    // one thread; a write per 4 KiB page covers small pages too.
    constexpr std::size_t kUnits = kPreparedBlock / kHuge + 1, kSmallPage = 4096;
    const long long units = static_cast<long long>(blocks.size() * kUnits);
    const int threads = workerThreads();
#pragma omp parallel for num_threads(threads) schedule(static) if (threads > 1)
    for (long long u = 0; u < units; ++u) {
        const std::size_t b = static_cast<std::size_t>(u) / kUnits, k = static_cast<std::size_t>(u) % kUnits;
        const std::size_t size = std::min(kPreparedBlock, bytes - b * kPreparedBlock);
        const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(blocks[b]);
        const std::uintptr_t first = (base + kHuge - 1) & ~(kHuge - 1);
        const std::uintptr_t lo = std::min(k == 0 ? base : first + (k - 1) * kHuge, base + size);
        const std::uintptr_t hi = std::min(first + k * kHuge, base + size);
        // The block is ours and its contents are of no meaning yet: a zero
        // byte per page (volatile, so that the writes before free() stay).
        for (std::uintptr_t a = lo; a < hi; a += kSmallPage) *reinterpret_cast<volatile char*>(a) = 0;
    }
    for (auto p = blocks.rbegin(); p != blocks.rend(); ++p) std::free(*p);
}

#if defined(__GLIBC__) && defined(MADV_DONTNEED) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
#define FLUXSKEL_DISCARD_TOP 1
namespace {

// Drops the pages inside [p, p + bytes); the memory stays mapped, reading
// as zeros when next touched.
void discardPages(void* p, std::size_t bytes) {
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

// The main heap's free top, discarded in place: malloc_trim leaves it (its
// pad) or gives it back with the huge-page advice. It is taken in blocks
// below the mmap threshold and the top's size (mallinfo2's keepcost), so
// that the heap never grows; blocks served from free chunks instead are
// free memory as well. Their pages are dropped and the blocks freed again.
void discardFreeTop() {
    constexpr std::size_t kMaxBlocks = 1024, kMargin = std::size_t(64) << 10;
    void* blocks[kMaxBlocks];
    std::size_t taken = 0;
    for (; taken < kMaxBlocks; ++taken) {
        const std::size_t top = mallinfo2().keepcost;
        if (top < 2 * kMargin) break;
        const std::size_t bytes = std::min(top - kMargin, kPreparedBlock);
        blocks[taken] = std::malloc(bytes);
        if (blocks[taken] == nullptr) break;
        discardPages(blocks[taken], bytes);
    }
    for (std::size_t i = 0; i < taken; ++i) std::free(blocks[i]);
}

}  // namespace
#endif

void returnFreedMemory() {
#if defined(__GLIBC__)
    // Free chunks of every arena; of the main heap's top, the pad keeps
    // what preferHugePages prepared.
    malloc_trim(preparedBytes);
#endif
#if defined(FLUXSKEL_DISCARD_TOP)
    // Only where preferHugePages fixed the thresholds: blocks of 16 MiB are
    // heap blocks then, and the top is never trimmed by itself.
    if (preparedBytes > 0) discardFreeTop();
#endif
}

}  // namespace fluxskel
