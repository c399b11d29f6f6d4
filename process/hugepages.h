// Backing memory with transparent huge pages (2 MiB) where the platform can,
// and giving freed heap memory back to the kernel without losing them.
//
// All three calls are hints: without madvise's MADV_HUGEPAGE (or, for the
// heap, without glibc), or when the kernel declines, nothing changes and no
// result depends on them.
#pragma once

#include <cstddef>

namespace fluxskel {

/// Asks the kernel to back the whole 2 MiB pages inside [p, p + bytes) with
/// huge pages. For large blocks visited at random (the thinning's heap of
/// millions of records), where 2 MiB pages spare the address translation most
/// of its misses. Best called before the memory is first touched.
void adviseHugePages(const void* p, std::size_t bytes);

/// Prepares the heap so that the next `bytes` of allocations, in particular
/// the slices of large volumes, come from memory that the kernel backs with
/// 2 MiB pages where it can. Volumes of a few hundred MiB otherwise cost
/// hundreds of thousands of page faults when they are first written, and
/// their spatially random use misses the address translation caches.
///
/// Process-wide, for programs rather than library code: blocks up to 32 MiB
/// are then taken from the heap (no separate mapping per slice), and freed
/// heap memory is kept for reuse rather than given back. A later call takes
/// the free prepared memory first and prepares only what it lacks.
void preferHugePages(std::size_t bytes);

/// Faults in, over the worker threads (process/worker_threads.h), the free
/// heap memory that about the next `bytes` of large allocations of the
/// calling thread will take. The kernel clears every page it hands over, a
/// 2 MiB page at a time, and that clearing otherwise falls to the allocating
/// thread alone (the allocator writes into each huge page as it splits the
/// heap), one after the other. Only after preferHugePages; nothing changes
/// for the allocations but the time their pages take.
void faultInHeap(std::size_t bytes);

/// Gives the pages of freed heap memory back to the kernel: the free chunks
/// of every arena, and the main heap's free top in place, still mapped and
/// advised (trimmed away, the top would come back without its huge pages).
/// For the points where large blocks are freed for good (the input once the
/// skeletonizer has its copy, the scratch of the transforms and of the
/// measurements): the heap otherwise keeps them resident to the end. The
/// memory reads as zeros when next taken; nothing else changes.
void returnFreedMemory();

}  // namespace fluxskel
