// The one place where the foundation's memory blocks come from the C heap.
//
// Handles, pointer blocks, MUMemory and CDataBuffer all allocate through
// these functions, so that a test can make the heap refuse a request and
// check that every caller survives a refusal with its old state intact.
#pragma once

#include <cstddef>

namespace foundation {

// A block of n bytes (at least one byte is taken, so a live block is never
// NULL even for n == 0); zero-filled when zero is true. NULL when the heap
// refuses.
void* heap_block_alloc(std::size_t n, bool zero);

// Resizes block p (which may be NULL) to n bytes, keeping min(old, n) bytes.
// Returns the new address, or NULL when the heap refuses; p is then still
// valid and unchanged.
void* heap_block_resize(void* p, std::size_t n);

// Frees p; NULL is allowed.
void heap_block_free(void* p);

// Test seam: the next `after` allocations or resizes succeed, every later one
// fails until heap_block_fail_reset(). A negative count turns failures off.
void heap_block_fail_after(int after);
void heap_block_fail_reset();

}  // namespace foundation
