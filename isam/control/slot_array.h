// A growing array of fixed-size items in engine memory blocks.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int IX_SLOT_NO_MEMORY = -10;

// Hands out the next slot of the array *array, which has room for *count
// items of item_size bytes of which *used are taken: when it is full it is
// reallocated with `step` more items (zeroed; the old block is released).
// Returns the slot's index (and raises *used), or IX_SLOT_NO_MEMORY when the
// array cannot grow (no memory, a step below 1, a size that overflows); the
// array is then unchanged.
int32_t ixdallc(int32_t* count, int32_t* used, void** array, std::size_t item_size, int32_t step);
