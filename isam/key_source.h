// What key assembly reads of the ISAM tables and of a data file's cached
// record layout.
//
// Both are kept by parts of the engine built on top of key assembly (the
// ISAM file and segment tables filled when a set is opened, and the
// definition-block cache that holds each data file's layout), so key
// assembly reaches them through these two sources, which their owners
// install. With a source not installed, no index has a row (every key call
// fails with 80) and no data file has a layout.
#pragma once

#include <cstdint>

#include "isam/convert.h"
#include "isam/key_fields.h"

struct wfils;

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

// The decoded record layout cached for an open data file, or nullptr when it
// has none. Valid until the file's layout is rewritten or the file closes.
extern const isam::RecordLayout* (*ixlayout_source)(const wfils& datfile);
