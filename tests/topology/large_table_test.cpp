#include "topology/large_table.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <string>
#include <utility>

namespace {

using fluxskel::kLargePage;
using fluxskel::kOwnPagesFrom;
using fluxskel::LargeTable;
using fluxskel::TableMemory;

// Sizes on both sides of the one from which a table has pages of its own;
// every element keeps what was written, and a table of its own starts on a
// large page.
TEST(LargeTable, HoldsWhatIsWrittenAtEverySize) {
    const std::size_t words = kOwnPagesFrom / sizeof(std::uint64_t);
    struct Case {
        std::size_t n;
        TableMemory memory;
        bool ownPages;
    } cases[] = {
        {0, TableMemory::OwnPages, false},         {1, TableMemory::OwnPages, false},
        {words - 1, TableMemory::OwnPages, false}, {words, TableMemory::OwnPages, true},
        {3 * words + 5, TableMemory::OwnPages, true}, {words, TableMemory::Heap, false},
        {3 * words + 5, TableMemory::Heap, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " words, " + (c.memory == TableMemory::Heap ? "heap" : "own pages"));
        LargeTable<std::uint64_t> t(c.n, c.memory);
        ASSERT_NE(t.get(), nullptr);
        if (c.ownPages) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.get()) % kLargePage, 0u);
        }
        for (std::size_t i = 0; i < c.n; ++i) t[i] = i * 0x9E3779B97F4A7C15ull;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < c.n; ++i) wrong += t[i] != i * 0x9E3779B97F4A7C15ull;
        EXPECT_EQ(wrong, 0u);
    }
}

TEST(LargeTable, MovesOwnership) {
    const std::size_t n = kOwnPagesFrom / sizeof(std::uint32_t) + 1;
    LargeTable<std::uint32_t> a(n, TableMemory::OwnPages);
    a[n - 1] = 7;
    std::uint32_t* const data = a.get();
    LargeTable<std::uint32_t> b(std::move(a));
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(b.get(), data);
    LargeTable<std::uint32_t> c(1, TableMemory::Heap);
    c = std::move(b);  // c's own table is given back
    EXPECT_EQ(c.get(), data);
    EXPECT_EQ(c[n - 1], 7u);
}

// A table's memory goes back when it is destroyed: the heap's blocks to the
// heap, a mapping of its own unmapped (msync fails on unmapped memory).
TEST(LargeTable, GivesTheMemoryBack) {
#if defined(__GLIBC__)
    const std::size_t inUse = mallinfo2().uordblks;
    { LargeTable<std::uint64_t> heap(kOwnPagesFrom / 8, TableMemory::Heap); }
    EXPECT_EQ(mallinfo2().uordblks, inUse);
#endif
    void* start = nullptr;
    {
        LargeTable<std::uint64_t> own(kOwnPagesFrom / 8, TableMemory::OwnPages);
        own[0] = 1;
        start = own.get();
        EXPECT_EQ(msync(start, 4096, MS_ASYNC), 0);
    }
    EXPECT_NE(msync(start, 4096, MS_ASYNC), 0);
}

}  // namespace
