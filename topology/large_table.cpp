#include "topology/large_table.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "process/hugepages.h"

namespace fluxskel {

void* takeTable(std::size_t bytes, TableMemory memory, void*& base, std::size_t& length) {
    if (bytes < kOwnPagesFrom || memory == TableMemory::Heap) {
        base = ::operator new(bytes);  // its failure goes through the new-handler
        length = 0;
        return base;
    }
    // Room to align the start; the slack is never touched, so it costs
    // address space only.
    length = bytes + kLargePage;
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Out of memory as for new: the program's new-handler, else bad_alloc.
    while (p == MAP_FAILED) {
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
        p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    base = p;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(p) + kLargePage - 1) & ~(kLargePage - 1);
    // Only a hint: where the kernel declines, the pages are 4 KiB ones.
    adviseHugePages(reinterpret_cast<void*>(start), bytes);
    return reinterpret_cast<void*>(start);
}

void releaseTable(void* base, std::size_t length) {
    if (length == 0)
        ::operator delete(base);
    else
        munmap(base, length);
}

}  // namespace fluxskel
