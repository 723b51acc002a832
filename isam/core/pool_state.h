// Per-instance state of the engine's pooled memory (see isam/core/pool.h for the
// operations). Items are served from the general heap; every live item is
// recorded here with its class, so a release is checked against the record
// and never has to read the item's own (possibly freed) memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

inline constexpr int IX_POOL_CLASSES = 22;

// Pool classes with a fixed owner; the rest serve general requests or are
// spare sizes kept for the owners that ask for them by number.
inline constexpr int IX_POOL_GENERAL_FIRST = 2;   // classes 2..9: general requests of 1..2,048 bytes
inline constexpr int IX_POOL_GENERAL_LAST = 9;
inline constexpr int IX_POOL_LOCK_ENTRY = 11;     // lock-table entries
inline constexpr int IX_POOL_NODE_HEADER = 15;    // node-buffer headers
inline constexpr int IX_POOL_FCB = 17;            // file control blocks
inline constexpr int IX_POOL_NODE_MEMORY = 20;    // node-buffer image areas
inline constexpr int IX_POOL_NODE_IMAGE = 21;     // node-sized work areas

// Marks a record of `ixpoolset::live` as a general request, not a class item.
inline constexpr int16_t IX_POOL_GENERAL_TAG = -1;

struct ixpoolitem {
  int16_t cls;     // pool class, or IX_POOL_GENERAL_TAG
  uint32_t size;   // bytes handed out to the caller
};

struct ixpoolset {
  ixpoolset() = default;
  ixpoolset(const ixpoolset&) = delete;
  ixpoolset& operator=(const ixpoolset&) = delete;
  ~ixpoolset();   // gives every live item back to the heap

  // Item size of each class in bytes, set by `ixsetlst`. The sizes of
  // classes 15 and 17 are those of the node-buffer header and of the file
  // control block; their owners store them before taking items (0 = unset).
  uint32_t item_size[IX_POOL_CLASSES] = {};
  uint32_t in_use[IX_POOL_CLASSES] = {};   // items of each class now handed out
  uint32_t general_in_use = 0;             // general requests now handed out
  std::unordered_map<void*, ixpoolitem> live;
  // Lock-table entries given back, each with the node of its record, for
  // the next ones taken: a record add takes one and the end of its lock
  // span gives it back, and neither then costs an allocation. A spare is
  // not live, so giving it back again still ends the process.
  std::vector<std::unordered_map<void*, ixpoolitem>::node_type> spare_locks;
};
