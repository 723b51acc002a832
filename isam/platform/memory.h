// The engine's platform memory blocks.
//
// Every block handed out is zero-filled and recorded as live; a release is
// checked against that record, so releasing a pointer the engine did not
// allocate, or releasing a block twice, does nothing and never touches the
// memory itself. Blocks are recorded process-wide (the engine runs on one
// thread).
#pragma once

#include <cstddef>
#include <cstdint>

// Allocates count x size zeroed bytes.
// Returns: the block; nullptr when either is 0, when the product overflows
// or when memory is lacking.
void* memoryMac(std::size_t count, std::size_t size);
inline void* ix_alloc(std::size_t count, std::size_t size) { return memoryMac(count, size); }

// As memoryMac, but a count or size of 0 allocates one byte.
void* mballc(std::size_t count, std::size_t size);
inline void* mblllc(std::size_t count, std::size_t size) { return mballc(count, size); }

// Releases a live block; anything else (nullptr, a foreign pointer, a block
// already released) is ignored.
void memoryfreeMac(void* p);
inline void mbfree(void* p) { memoryfreeMac(p); }
inline void mbfreel(void* p) { memoryfreeMac(p); }
inline void ixafree(void* p) { memoryfreeMac(p); }

// Releases *p as mbfree and sets *p to nullptr.
void mbfren(void** p);

// Returns: true when p is a live block of memoryMac / mballc.
bool ixmemlive(const void* p);

// Unrecorded zeroed heap memory for the engine's own bookkeeping structures
// (the pools keep their own record of what they hand out). nullptr on
// overflow or lack of memory; ixsysfree(nullptr) does nothing.
void* ixsysalloc(std::size_t size);
void ixsysfree(void* p);
