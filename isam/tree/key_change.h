// Key insertion and deletion: adding a key value with its record position
// to an index and removing one, keeping the tree valid for readers in other
// processes at every moment.
//
// Insertion splits a full node into itself and a new right sibling, writes
// the sibling before the parent learns of it, and pushes the separator key
// upward, growing a new root when the root splits. Deletion only removes the
// entry from its leaf: nodes are never merged, emptied out of the tree or
// released. The active key count (header offset 24) changes by one with
// every successful add or delete.
//
// Keys from the caller: key length bytes (header offset 66) for an index
// without duplicates; for an index with duplicates the key length - 4
// leading bytes, to which the engine appends the record position, most
// significant byte first.
//
// Every operation returns 0 or the engine error, also left in uerr_cod.
// Errors: 2 the key exists; 3 the key exists for another record position; 4
// not found (or empty index); 5 DELBLD on an index with duplicates; 28
// record position 0; 48 not an index; 415 adding to a member-name index
// without permission; 416 DELBLD on a member-name index; 527 a missing child
// or a walk through more nodes than the file holds; 218 a parent that does
// not point to the node it must (the split is not linked upward; the key
// stays reachable through the sibling links); 214, 218, 220 a non-leaf node
// that covers no entry; 240 more than 10 non-leaf levels; 9495 a leaf met
// where a parent belongs; the lock, read and write errors of the node
// buffers and the header. A damaged index fails the call; it never loops and
// never ends the process.
#pragma once

#include <cstdint>

struct wfils;
struct trebuf;

// Mode bits of iaddkey; the bits left over choose the split.
inline constexpr std::int16_t IX_ADD_INDEX_ONLY = 0x80;   // the file must be an index (48)
inline constexpr std::int16_t IX_ADD_REPLACE = 0x40;      // an existing key takes the new position
inline constexpr std::int16_t IX_ADD_INTERNAL = 0x20;     // skip the may-change checks
inline constexpr std::int16_t IX_ADD_MEMBER_NAMES = 0x10; // permits the superfile's member-name index

// Split modes: where a full node is divided.
inline constexpr std::int16_t IX_SPLIT_EVEN = 0;
inline constexpr std::int16_t IX_SPLIT_ASCENDING = 1;   // keys arrive in ascending order: keep 6/7
inline constexpr std::int16_t IX_SPLIT_DESCENDING = 2;  // keys arrive in descending order: keep 1/7

// Mode bits of ixdelkey.
inline constexpr std::int16_t IX_DEL_INDEX_ONLY = 0x80;
inline constexpr std::int16_t IX_DEL_INTERNAL = 0x20;
inline constexpr std::int16_t IX_DEL_REWRITE = 2;  // rewrite the leaf unchanged, remove nothing

// Adds key with record position (iaddkey with IX_ADD_INDEX_ONLY). mode may
// carry IX_ADD_REPLACE and a split mode.
int ADDKEY(std::int16_t filno, const void* key, std::uint32_t position, std::int16_t mode);

int iaddkey(std::int16_t filno, const void* key, std::uint32_t position, std::int16_t mode);

// Removes key with record position (idelchk with mode 0x81).
int DELCHK(std::int16_t filno, const void* key, std::uint32_t position);

// Builds the complete key (appending the position for an index with
// duplicates) and removes it with ixdelkey.
int idelchk(std::int16_t filno, const void* key, std::uint32_t position, std::int16_t mode);

// Removes a key of an index without duplicates whatever its record
// position, looked up first. Returns that position, 0 on failure.
std::uint32_t DELBLD(std::int16_t filno, const void* key);

namespace isam {

struct tree_path;

// Removes the complete key with its record position from an open index.
int ixdelkey(wfils* index, const std::uint8_t* key, std::uint32_t position, std::int16_t mode);

// Makes a new root: with second 0 a one-entry leaf root holding key and
// first (an empty index; also recorded as the leftmost leaf, header offset
// 72); otherwise a two-entry non-leaf root (key -> first, all 0xFF ->
// second) after a root split, the caller holding the header lock. Returns 0,
// -1 when another process made the first root meanwhile, or the error.
int adroot(wfils* index, std::uint32_t first, std::uint32_t second, const std::uint8_t* key);

// Allocates a new node at the end of the index's physical file and a locked,
// initialised buffer for it. mode 0 locks and releases the index header
// itself; 1 (first root) keeps the header locked and fails with -1 when the
// index already has a root; 2 expects the caller to hold the header lock.
// Returns null with the error set.
trebuf* newnod(wfils* index, std::uint32_t& position, int mode);

}  // namespace isam
