/*
 * Reverses a block of bytes in place, with both names sharing one routine.
 */
#include "foundation/byte_swap.h"

#include <cstddef>
#include <cstdint>

#include "codec/byte_order.h"

void muSwapBytes(char* p, int n) { muFlipBytes(p, n); }

void muFlipBytes(void* p, int n) {
  // Negative counts must stop here, before the cast to size_t makes them huge.
  if (p == nullptr || n < 2) return;
  codec::reverse_bytes(static_cast<std::uint8_t*>(p), static_cast<std::size_t>(n));
}
