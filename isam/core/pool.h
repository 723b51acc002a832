// Pooled memory of the current instance: fixed-size items by class for the
// engine's many small objects, and general requests of any size up to
// 16,777,216 bytes.
//
// Items come from the general heap and every live one is recorded in the
// instance (isam/core/pool_state.h); everything still live is released when the
// instance stops or is unregistered. Items are always zero-filled. Every
// item can hold at least two pointers, which `cntlist` links through.
//
// Releasing an item that is not live in the class it is given back to (a
// double release, a foreign pointer, the wrong class) is a broken engine
// invariant and ends the process; the check reads only the record, never
// the released memory.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t IX_MEM_MAX_REQUEST = 16777216u;

// Sets the item sizes of the classes: node-buffer memory (class 20) from
// `node_buffer_size`, node-sized work areas (class 21) from `node_size`,
// both raised to a multiple of 4; the other classes have fixed sizes, except
// 15 and 17 which the owners of those types set. The buffer counts are kept
// for the block sizing of a block-carving build; this one needs none.
void ixsetlst(uint32_t node_buffer_size, uint32_t node_size, int index_buffers, int data_buffers);

// Takes one zeroed item of `cls` (0..21).
// Requires: an instance (else nullptr, nothing set).
// Returns: the item, or nullptr with the instance error set.
// Errors: IX_POOL_NO_MEMORY memory lacking, the class out of range or its
// size unset.
void* ixgetlst(int cls);

// Gives an item back to its class; nullptr does nothing. An item not live in
// `cls` ends the process (terr(IX_FATAL_POOL_WRONG_CLASS)).
void ixputlst(void* item, int cls);

// General request of n zeroed bytes.
// Returns: the bytes; nullptr for 0, or with the instance error set.
// Errors: IX_POOL_NO_MEMORY memory lacking; IX_FATAL_MEM_REQUEST (through
// ixfail) a request above IX_MEM_MAX_REQUEST, since such sizes come from
// lengths read in files.
void* ixgetmem(uint32_t n);

// Gives a general request back; nullptr does nothing. ixputmemn also sets
// *p to nullptr.
void ixputmem(void* p);
void ixputmemn(void** p);

// The pool class that serves a general request of n bytes (2..9), or -1
// when the request is served outside the classes (0 or above 2,048).
int ixmemclass(uint32_t n);

// Releases every live item of a class.
void freectlist(int cls);

// Releases every item of every class and every general request.
void ixpoolfree();

// Builds a list of n items of `cls` linked through their first word; with
// `subcls` >= 0 each item also gets an item of that class in its second
// word. Items of class 17 are also entered in the file table at their index
// in the list.
// Returns: 0; 1 when fewer than n items could be made (or `head` is null).
int cntlist(void** head, int n, int cls, int subcls);

// Gives back to class 11 every entry of the 16 lock-table lists and empties
// them. Lock-table entries are linked through their first word.
void ixfilok();
