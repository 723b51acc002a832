/*
 * Grows a caller-owned array by copy and swap: the caller's pointer and count change only once the
 * new block exists.
 */
#include "isam/control/slot_array.h"

#include <cstring>
#include <limits>

#include "isam/platform/memory.h"

int32_t ixdallc(int32_t* count, int32_t* used, void** array, std::size_t item_size, int32_t step) {
  if (count == nullptr || used == nullptr || array == nullptr || item_size == 0 || *used < 0 ||
      *count < *used)
    return IX_SLOT_NO_MEMORY;
  // With count and used both 4 and step 8, the block grows to 12 slots, index 4 is returned and
  // used becomes 5.
  if (*used == *count) {
    if (step < 1 || *count > std::numeric_limits<int32_t>::max() - step) return IX_SLOT_NO_MEMORY;
    const auto grown = static_cast<std::size_t>(*count) + static_cast<std::size_t>(step);
    void* bigger = memoryMac(grown, item_size);
    if (bigger == nullptr) return IX_SLOT_NO_MEMORY;
    if (*array != nullptr && *count > 0) std::memcpy(bigger, *array, static_cast<std::size_t>(*count) * item_size);
    memoryfreeMac(*array);
    *array = bigger;
    *count = static_cast<int32_t>(grown);
  }
  return (*used)++;
}
