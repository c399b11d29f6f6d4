// The simple-point answers of every 18-neighbourhood without corner
// neighbours, as a table of bits, so that no process spends the 20 ms of
// 2^18 flood fills (a sequential step before the first simplicity test)
// rebuilding it.
//
// Index: the 18 face and edge neighbours of the 3x3x3 block, taken in
// ascending block bit b = (dx+1) + 3*(dy+1) + 9*(dz+1) (topology_masks.h),
// give bits 0..17 of i. Bit i & 63 of kSimple18[i >> 6] is set exactly when
// the centre is simple (one 26-connected object component in the
// 26-neighbourhood, one 6-connected background component in the
// 18-neighbourhood touching the centre) for that object with every corner
// neighbour background. tests/simple18_table_test.cpp checks each entry
// against a breadth-first component count.
#pragma once

#include <cstdint>

namespace fluxskel {
namespace topo {

/// 2^18 bits, 32 KiB.
extern const std::uint64_t kSimple18[(1u << 18) / 64];

}  // namespace topo
}  // namespace fluxskel
