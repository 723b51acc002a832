// The definition block "FC!DEF" of a file: resource type 0, number 1 for a
// data file (slot 0 its ISAM definition, slot 1 its record layout, slot 2
// the field names) and number 3 for an index file (slot m the alternate
// collating table of index member m).
//
// Block layout, offsets from the resource's type field (host order in
// memory, little-endian on disk):
//   0 u32 type 0   4 u32 number   8 the name "FC!DEF", zero-filled to 8 bytes
//  16 u32 next free offset   20 u32 time of the last change (seconds since 1904)
//  24 + 8s u32 offset of slot s   28 + 8s u16 bytes allocated   30 + 8s u16 bytes used
// 280 slot contents.
// A slot that outgrows its allocation moves to the next free offset; the
// space it leaves is not reused.
//
// Every block read from a file is checked against the bytes it really has
// before a slot is used: its head, the next free offset and every used
// slot must lie inside it (IX_DEF_TOO_LARGE otherwise).
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"
#include "isam/store/definition_block.h"

inline constexpr uint32_t IX_DEF_DATA_BLOCK = 1;
inline constexpr uint32_t IX_DEF_INDEX_BLOCK = 3;
inline constexpr int IX_DEF_SLOTS = 32;
inline constexpr uint32_t IX_DEF_HEAD = 280;
inline constexpr uint32_t IX_DEF_MIN_BLOCK = 2026;
inline constexpr uint32_t IX_DEF_SLOT_LIMIT = 65536;   // a slot's space stays below this
inline constexpr char IX_DEF_NAME[] = "FC!DEF";

// One slot request: contents (read by SETDEFBLK, written by GETDEFBLK) of
// `length` bytes, the space to allocate, the slot and the block's number.
struct ixdefreq {
  void* contents = nullptr;
  uint32_t length = 0;
  uint32_t space = 0;
  int slot = 0;
  uint32_t number = IX_DEF_DATA_BLOCK;
};

// Writes one slot, creating the block when the file has none (at least
// 2,026 bytes, the slot at 280). Without contents the slot is emptied.
// Slot 1 of a data file also replaces its cached record layout.
// Returns: IX_NO_ERROR or the error.
// Errors: tstfnm's; IX_WRONG_FILE_TYPE number not that of the file type;
// IX_SHARED_OR_RO; chkredf's; IX_DEF_SLOT_RANGE; IX_DEF_TOO_LARGE space of
// 64 KB or more, a record layout shorter than its map says, or a damaged
// block; IX_DEF_ALLOC no memory; IX_RES_NOT_ENABLED; the resource layer's
// errors.
int SETDEFBLK(int filno, const ixdefreq& request);

// `igetdefblk` (GETDEFBLK forwards): copies the used bytes of one slot into
// the request's contents, whose size is its length.
// Returns: IX_NO_ERROR or the error.
// Errors: tstfnm's; IX_DEF_SLOT_RANGE; IX_DEF_NO_BUFFER; IX_RES_NOT_ENABLED;
// IX_RES_NOT_FOUND no block; IX_DEF_SLOT_EMPTY; IX_DEF_TOO_LARGE the buffer
// is shorter than the slot, or a damaged block; transfer errors.
int igetdefblk(int filno, ixdefreq& request);
int GETDEFBLK(int filno, ixdefreq& request);

// A file's whole definition block of `number`, read, converted to host
// order and checked. IX_NO_ERROR, or IX_RES_NOT_ENABLED, IX_RES_NOT_FOUND,
// IX_DEF_TOO_LARGE, IX_DEF_NO_MEMORY, or the resource
// layer's errors, each left in the instance.
int ixrdblk(wfils& file, uint32_t number, ixslotimage& block);

// The used bytes of `slot` in a checked block; empty when the slot is.
std::span<const uint8_t> ixblkslot(const ixslotimage& block, int slot);

// Loads a file's stored definitions into its control blocks at open: each
// index member's alternate collating table, or a data file's record
// layout. A file without resources, block or slot has none of them and
// loads nothing. 0 or the error.
int ixlddefs(wfils& file);

// The definition-block layer over the files' real blocks, the default one.
ixdefblock& ixdefblk_file();
