// Handle and pointer routines that every subsystem calls. Records, keys,
// lists and the variable parts of messages travel in Handles (char**: the
// address of a master pointer to the block); whoever allocates one frees it.
// Every block handed out is zero-filled. Sizes are in bytes; a negative size
// is refused like a request the memory cannot meet.
#pragma once

#include <cstdint>

// A zero-filled pointer block of size bytes; NULL when memory is short.
char* muAllocPtr(std::int32_t size);

// Frees p when it is not NULL; returns NULL for the caller to store back.
char* muDisposePtr(char* p);

// A zero-filled Handle of size bytes; NULL when memory is short.
char** muAllocHandle(std::int32_t size);

// The Handle's size in bytes; 0 for NULL.
std::int32_t muHandleSize(char** h);

// Frees the Handle when it is not NULL; returns NULL.
char** muDisposeHandle(char** h);

// Resizes the Handle in *hp keeping its contents; the growth is zero-filled.
// True when the Handle now has exactly size bytes; on false the Handle keeps
// its old block and contents.
bool muSetHandleSize(char*** hp, std::int32_t size);

// Gives the Handle in *hp a new block of size bytes (the old contents are
// not kept), zero-filled. True when the Handle now has exactly size bytes;
// on false the Handle keeps its old block.
bool muReallocHandle(char*** hp, std::int32_t size);

// Makes *hp a Handle of size bytes holding a copy of data: a new Handle when
// *hp is NULL, else *hp resized. False when hp is NULL, data is NULL with a
// non-zero size, or memory is short (then *hp is unchanged).
bool muSetHandleData(char*** hp, void const* data, std::int32_t size);

class CMemory {
 public:
  // A zero-filled Handle; NULL when memory is short.
  static char** AllocateHandle(std::uint32_t size);
  // The block's size; 0 for a NULL Handle.
  static std::uint32_t SizeOf(char** h);
  // Disposes the Handle when it is not NULL and sets h to NULL.
  static void DisposeHandle(char**& h);
  // Size 0 empties the Handle (it stays valid) and succeeds. Otherwise an
  // emptied Handle gets a new block and a live one is resized keeping its
  // contents; growth is zero-filled. False when h is NULL with a non-zero
  // size or memory is short (the Handle is then unchanged).
  static bool ReallocateHandle(char**& h, std::uint32_t size);
};
