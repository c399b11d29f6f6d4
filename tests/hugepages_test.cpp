// Heap memory prepared for huge pages, and freed memory given back to the
// kernel without losing the preparation.
#include "process/hugepages.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process/worker_threads.h"

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

// Read without allocating: a small block left in the heap would sit
// between the test's blocks and the heap's top.
long long residentBytes() {
    char text[128] = {};
    const int fd = open("/proc/self/statm", O_RDONLY);
    if (fd < 0) return -1;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    long long pages = 0, resident = 0;
    if (n <= 0 || std::sscanf(text, "%lld %lld", &pages, &resident) != 2) return -1;
    return resident * sysconf(_SC_PAGESIZE);
}

// The VmFlags of the mapping holding p ("" when not found).
std::string mappingFlags(const void* p) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        unsigned long lo = 0, hi = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> lo >> dash >> hi && dash == '-' && line.find(' ') > line.find('-'))
            inside = lo <= a && a < hi;
        else if (inside && line.compare(0, 8, "VmFlags:") == 0)
            return line;
    }
    return {};
}

void fill(std::vector<void*>& blocks, std::size_t count, unsigned char value) {
    for (std::size_t i = 0; i < count; ++i) {
        blocks.push_back(std::malloc(kMiB));
        ASSERT_NE(blocks.back(), nullptr);
        std::memset(blocks.back(), value, kMiB);
    }
}

bool holds(const void* p, unsigned char value) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < kMiB; ++i)
        if (b[i] != value) return false;
    return true;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;  // the sanitizer's, not glibc's heap
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

TEST(HugePages, FreedMemoryGoesBackTheRestStays) {
    if (kOwnAllocator) GTEST_SKIP() << "the heap is the address sanitizer's";
    // Reserved first: nothing else is allocated among the blocks.
    std::vector<void*> live, freed;
    live.reserve(64);
    freed.reserve(64);
    fluxskel::preferHugePages(96 * kMiB);
    // Live blocks between freed ones, then freed blocks at the top of the
    // heap, which merge into its free top.
    for (int round = 0; round < 16; ++round) {
        fill(live, 1, static_cast<unsigned char>(round + 1));
        fill(freed, 2, 0xee);
    }
    fill(freed, 24, 0xdd);
    const void* end = sbrk(0);
    const long long before = residentBytes();
    // Last first: each block merges into the top as it is freed.
    for (auto p = freed.rbegin(); p != freed.rend(); ++p) std::free(*p);
    fluxskel::returnFreedMemory();
    const long long after = residentBytes();

    // 56 MiB freed, in chunks between live ones and at the top.
    EXPECT_GT(before - after, (long long)(48 * kMiB)) << before << " -> " << after;
    for (std::size_t i = 0; i < live.size(); ++i)
        EXPECT_TRUE(holds(live[i], static_cast<unsigned char>(i + 1))) << i;
    // The prepared heap stays mapped, with its huge-page advice.
    EXPECT_EQ(sbrk(0), end);
    const std::string flags = mappingFlags(live.back());
#if defined(__linux__)
    if (std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) {
        EXPECT_NE(flags.find(" hg"), std::string::npos) << flags;
    }
#endif
    // Memory taken again after the release reads as what is written.
    fill(live, 8, 0x5a);
    for (std::size_t i = live.size() - 8; i < live.size(); ++i) EXPECT_TRUE(holds(live[i], 0x5a));
    for (void* p : live) std::free(p);
}

// faultInHeap makes resident what the next allocations take, over several
// threads, and not much more; those allocations then fault no more pages.
TEST(HugePages, FaultedInHeapIsWhatTheNextAllocationsTake) {
    if (kOwnAllocator) GTEST_SKIP() << "the heap is the address sanitizer's";
    std::vector<void*> blocks;
    blocks.reserve(64);
    fluxskel::preferHugePages(96 * kMiB);
    fluxskel::setWorkerThreads(3);
    const long long start = residentBytes();
    fluxskel::faultInHeap(40 * kMiB);
    const long long faulted = residentBytes();
    fill(blocks, 40, 0x3c);
    const long long used = residentBytes();
    fluxskel::setWorkerThreads(1);

    // Free memory that an earlier test of the process left resident is not
    // faulted again; beyond the 40 MiB at most a 2 MiB page at either end.
    EXPECT_LT(faulted - start, (long long)(44 * kMiB)) << start << " -> " << faulted;
    EXPECT_LT(used - faulted, (long long)(4 * kMiB)) << faulted << " -> " << used;
    for (void* p : blocks) EXPECT_TRUE(holds(p, 0x3c));
    for (void* p : blocks) std::free(p);
}

// Memory freed after one preparation is what a later, larger one hands out
// first: taken again, it is already resident, and what it held reads as the
// new contents.
TEST(HugePages, LaterPreparationReusesFreedMemory) {
    if (kOwnAllocator) GTEST_SKIP() << "the heap is the address sanitizer's";
    std::vector<void*> first, second;
    first.reserve(64);
    second.reserve(64);
    fluxskel::preferHugePages(48 * kMiB);
    fill(first, 24, 0x77);
    for (auto p = first.rbegin(); p != first.rend(); ++p) std::free(*p);
    const long long freed = residentBytes();
    fluxskel::preferHugePages(96 * kMiB);
    fill(second, 24, 0x11);
    const long long used = residentBytes();

    EXPECT_LT(used - freed, (long long)(4 * kMiB)) << freed << " -> " << used;
    for (void* p : second) EXPECT_TRUE(holds(p, 0x11));
    for (void* p : second) std::free(p);
}

}  // namespace
