// The priority queue of _PointFlux records used by the thinning and the log
// density, with its storage reserved up front.
#pragma once

#include <cstddef>
#include <queue>
#include <vector>

#include "process/hugepages.h"
#include "skeleton/collapseSkel3d.h"

namespace fluxskel {

using ThinQueue = std::priority_queue<_PointFlux, std::vector<_PointFlux>, _compare_point>;

/// An empty queue ordered by _compare_point(distFirst) whose storage holds
/// `capacity` records without growing. The storage is only reserved: pages
/// that no record reaches are never touched. A heap of millions of records is
/// visited at random, so its storage asks for huge pages.
inline ThinQueue makeQueue(bool distFirst, std::size_t capacity) {
    std::vector<_PointFlux> storage;
    storage.reserve(capacity);
    adviseHugePages(storage.data(), capacity * sizeof(_PointFlux));
    return ThinQueue(_compare_point(distFirst), std::move(storage));
}

}  // namespace fluxskel
