// What key assembly reads of the ISAM tables: an index's data file, key
// flags, empty character and segment table.
//
// The tables are filled when an ISAM set is created or opened, by a part of
// the engine built on top of key assembly, so key assembly reaches them
// through a source that the tables install. With no source installed no
// index has a row, and every key call fails with IX_BAD_KEY_NUMBER.
#pragma once

#include <cstdint>

#include "isam/access/key_fields.h"

// Key flags of an index's row.
inline constexpr uint16_t IX_KEYF_NULL_KEY = 0x000F;      // the null-key flag (1: a key of empty characters is not stored)
inline constexpr uint16_t IX_KEYF_STORED_COND = 0x0010;   // the data file's stored conditions hold one for this index
inline constexpr uint16_t IX_KEYF_TEMP_COND = 0x0020;     // a temporary condition is held in memory

// One index's row of the ISAM tables, as key assembly needs it.
struct ixkeyrow {
  int16_t data_file = -1;      // the data file the index belongs to
  int16_t key_number = -1;     // its position in the data file's definition, 0 first
  uint16_t key_flags = 0;      // IX_KEYF_...
  uint8_t empty_char = 0;      // the byte of the null-key test
  // The segment table: isam::kMaxKeySegments rows, fewer ending at a row
  // with a negative position. Valid while the set stays open.
  const isam::KeySegment* segments = nullptr;
};

// Fills `row` for index file number `filno` (a number inside the file table);
// false when the number is not an index of an ISAM set.
extern bool (*ixkeyrow_source)(int filno, ixkeyrow* row);

// Moves on whenever a row the source answers with may have changed (a set's
// open or close, a condition given or taken away): what was worked out from
// the rows before (ixkeycertain's verdicts) no longer holds once it moved.
extern uint64_t ixkeyrow_epoch;
inline void ixkeyrowschanged() { ++ixkeyrow_epoch; }
