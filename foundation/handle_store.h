// Relocatable blocks reached through a master pointer: the memory service
// underneath the foundation's Handle routines.
//
// A Handle (char**) is the address of a master pointer that holds the
// address of the block; the store keeps the block's size beside it. A live
// block is never NULL, even at size 0; an emptied Handle has a NULL master
// pointer and size 0 and can be given a block again. Blocks move only when
// their own Handle is resized, never behind a caller's back, so locking a
// Handle needs no work here.
#pragma once

#include <cstdint>

namespace foundation {

// A new Handle of size bytes, zero-filled when zero is true; NULL when memory
// is short.
char** handle_new(std::uint32_t size, bool zero);

// The block's size; 0 for a NULL or emptied Handle.
std::uint32_t handle_size(char** h);

// Resizes the block keeping min(old, size) bytes; growth is not zero-filled.
// An emptied Handle gets a fresh block. False when h is NULL or memory is
// short; the Handle then keeps its old block and contents.
bool handle_set_size(char** h, std::uint32_t size);

// Gives the Handle a new zero-filled block of size bytes; the old contents
// are not kept. False when h is NULL or memory is short; the Handle then
// keeps its old block and contents.
bool handle_reallocate(char** h, std::uint32_t size);

// Frees the block; the Handle stays valid with a NULL master pointer.
void handle_empty(char** h);

// Frees the block and the Handle; NULL is allowed.
void handle_dispose(char** h);

}  // namespace foundation
