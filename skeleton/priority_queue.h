// The priority queue of _PointFlux records used by the thinning and the log
// density, with its storage reserved up front.
#pragma once

#include <cstddef>
#include <queue>
#include <vector>

#include "skeleton/collapseSkel3d.h"

namespace fluxskel {

using ThinQueue = std::priority_queue<_PointFlux, std::vector<_PointFlux>, _compare_point>;

/// Asks the kernel to back [p, p + bytes) with huge pages where it can: a heap
/// of millions of records is visited at random, and 2 MiB pages spare the
/// address translation most of its misses. Only a hint; nothing changes when
/// the kernel declines.
void adviseHugePages(const void* p, std::size_t bytes);

/// An empty queue ordered by _compare_point(distFirst) whose storage holds
/// `capacity` records without growing. The storage is only reserved: pages
/// that no record reaches are never touched.
inline ThinQueue makeQueue(bool distFirst, std::size_t capacity) {
    std::vector<_PointFlux> storage;
    storage.reserve(capacity);
    adviseHugePages(storage.data(), capacity * sizeof(_PointFlux));
    return ThinQueue(_compare_point(distFirst), std::move(storage));
}

}  // namespace fluxskel
