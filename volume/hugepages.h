// Backing the process heap with transparent huge pages.
#pragma once

#include <cstddef>

namespace fluxskel {

/// Prepares the heap so that the next `bytes` of allocations, in particular
/// the slices of large volumes, come from memory that the kernel backs with
/// 2 MiB pages where it can. Volumes of a few hundred MiB otherwise cost
/// hundreds of thousands of page faults when they are first written, and
/// their spatially random use misses the address translation caches.
///
/// Process-wide, for programs rather than library code: blocks up to 32 MiB
/// are then taken from the heap (no separate mapping per slice), and freed
/// heap memory is kept for reuse rather than given back. Only a hint: without
/// glibc, or when the kernel declines, nothing changes. Call it once.
void preferHugePages(std::size_t bytes);

}  // namespace fluxskel
