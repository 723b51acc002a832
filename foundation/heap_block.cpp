/*
 * Wraps the C heap with a countdown that can make requests fail on purpose; allocating and
 * resizing draw on the same count, and freeing ignores it.
 */
#include "foundation/heap_block.h"

#include <cstdlib>

namespace foundation {

namespace {

// Negative: no failures injected. Used only by tests on the one thread.
int sAllocationsBeforeFailure = -1;

bool heap_refuses() {
  if (sAllocationsBeforeFailure < 0) return false;
  if (sAllocationsBeforeFailure == 0) return true;
  --sAllocationsBeforeFailure;
  return false;
}

}  // namespace

void* heap_block_alloc(std::size_t n, bool zero) {
  if (heap_refuses()) return nullptr;
  std::size_t bytes = n == 0 ? 1 : n;
  return zero ? std::calloc(1, bytes) : std::malloc(bytes);
}

void* heap_block_resize(void* p, std::size_t n) {
  if (heap_refuses()) return nullptr;
  // Asking realloc for 0 bytes could free p and return NULL, which callers would read as a refusal
  // with p still valid.
  return std::realloc(p, n == 0 ? 1 : n);
}

void heap_block_free(void* p) { std::free(p); }

void heap_block_fail_after(int after) { sAllocationsBeforeFailure = after; }

void heap_block_fail_reset() { sAllocationsBeforeFailure = -1; }

}  // namespace foundation
