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
// A damaged index fails the call; it never loops and never ends the process.
// Returns (every operation): IX_NO_ERROR or the engine error, also left in
// uerr_cod.
// Errors: IX_KEY_EXISTS; IX_KEY_OTHER_REC the key exists for another record
// position; IX_KEY_NOT_FOUND (or empty index); IX_DELETE_DUP_KEY DELBLD on an
// index with duplicates; IX_KEY_POS_ZERO record position 0;
// IX_WRONG_FILE_TYPE not an index; IX_MEMBER_IDX_ADD adding to a member-name
// index without permission; IX_MEMBER_IDX_DELETE DELBLD on a member-name
// index; IX_NO_LEAF a missing child or a walk through more nodes than the
// file holds; IX_FATAL_INSERT_218 a parent that does not point to the node
// it must (the split is not linked upward; the key stays reachable through
// the sibling links); IX_FATAL_SEARCH_214, IX_FATAL_INSERT_218,
// IX_FATAL_INSERT_220 a non-leaf node that covers no entry;
// IX_FATAL_TREE_DEPTH more than 10 non-leaf levels; IX_FATAL_INSERT_9495 a
// leaf met where a parent belongs; the lock, read and write errors of the
// node buffers and the header.
#pragma once

#include <cstdint>

struct wfils;
struct trebuf;

// Mode bits of iaddkey; the bits left over choose the split.
inline constexpr std::int16_t IX_ADD_INDEX_ONLY = 0x80;   // the file must be an index (IX_WRONG_FILE_TYPE)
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
// position, looked up first.
// Returns: that position, or 0 on failure with the error in uerr_cod.
std::uint32_t DELBLD(std::int16_t filno, const void* key);

namespace isam {

struct tree_path;

// Removes the complete key with its record position from an open index.
int ixdelkey(wfils* index, const std::uint8_t* key, std::uint32_t position, std::int16_t mode);

// Makes a new root: with second 0 a one-entry leaf root holding key and
// first (an empty index; also recorded as the leftmost leaf, header offset
// 72); otherwise a two-entry non-leaf root (key -> first, all 0xFF ->
// second) after a root split, the caller holding the header lock.
// Returns: IX_NO_ERROR, -1 when another process made the first root
// meanwhile, or the error.
int adroot(wfils* index, std::uint32_t first, std::uint32_t second, const std::uint8_t* key);

// Allocates a new node at the end of the index's physical file and a locked,
// initialised buffer for it. mode 0 locks and releases the index header
// itself; 1 (first root) keeps the header locked and fails with -1 when the
// index already has a root; 2 expects the caller to hold the header lock.
// Returns: the buffer, or null with the error set.
trebuf* newnod(wfils* index, std::uint32_t& position, int mode);

}  // namespace isam
