// Scratch tables of the topology counts, large ones on 2 MiB pages.
//
// A LargeTable<T> of n elements is not initialised: the threads that fill
// it write every element they later read. With TableMemory::OwnPages a
// table of 8 MiB or more is a mapping of its own, aligned to and advised
// for 2 MiB pages (transparent huge pages), rather than heap memory: in a
// process whose heap hands out blocks this large on 4 KiB pages, a fresh
// table costs a page fault per 4 KiB when first touched and as much again
// when given back. On the test machine (a virtual one, where a 4 KiB fault
// took 2.5-3 us) touching 2.3 MiB took 1.5-1.8 ms on 4 KiB pages and
// 0.3-0.4 ms on 2 MiB pages, unmapping it 0.16-0.18 ms and 0.04-0.05 ms.
// A 2 MiB page is cleared by the one thread that touches it first while the
// others wait, so a table of a page or two gained nothing at 6 threads (the
// rows of 256^3 voxels: medians of 2.9 and 4.9 ms against 3.1 and 2.8 ms
// in two series of runs of the input's counts) and lost
// the heap's reuse of its pages in a process that counts again. Smaller
// tables, and all with TableMemory::Heap (for a heap already on 2 MiB
// pages, process/hugepages.h), are heap memory.
//
// T must be trivially copyable. Failure to get the memory is handled as new
// does: the new-handler, if one is set, else std::bad_alloc.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace fluxskel {

/// The page size of the advice.
constexpr std::size_t kLargePage = std::size_t(2) << 20;
/// The size from which a table has a mapping of its own (four pages).
constexpr std::size_t kOwnPagesFrom = 4 * kLargePage;

/// Where a table's memory comes from.
enum class TableMemory { OwnPages, Heap };

/// At least `bytes` (>= 1) of memory: heap memory below kOwnPagesFrom or for
/// TableMemory::Heap, else a mapping aligned to and advised for kLargePage
/// pages. Returns the start of the usable memory; `base` and `length` are
/// what releaseTable takes.
void* takeTable(std::size_t bytes, TableMemory memory, void*& base, std::size_t& length);
void releaseTable(void* base, std::size_t length);

template <class T>
class LargeTable {
    static_assert(std::is_trivially_copyable<T>::value, "tables hold plain values");

public:
    LargeTable() = default;
    /// n elements, not initialised (n = 0 still gives a non-null get()).
    LargeTable(std::size_t n, TableMemory memory) {
        // In the body: base_ and length_ are set by takeTable, after their
        // own initialisers.
        data_ = static_cast<T*>(takeTable(n ? n * sizeof(T) : 1, memory, base_, length_));
    }
    LargeTable(LargeTable&& o) noexcept { swap(o); }
    LargeTable& operator=(LargeTable&& o) noexcept {
        LargeTable(std::move(o)).swap(*this);
        return *this;
    }
    LargeTable(const LargeTable&) = delete;
    LargeTable& operator=(const LargeTable&) = delete;
    ~LargeTable() {
        if (base_) releaseTable(base_, length_);
    }

    T* get() const { return data_; }
    T& operator[](std::size_t i) const { return data_[i]; }

private:
    void swap(LargeTable& o) noexcept {
        std::swap(data_, o.data_);
        std::swap(base_, o.base_);
        std::swap(length_, o.length_);
    }
    T* data_ = nullptr;
    void* base_ = nullptr;
    std::size_t length_ = 0;
};

}  // namespace fluxskel
