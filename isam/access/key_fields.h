// Gathering a key's segment bytes from a record image: fixed offsets,
// delimited fields after the fixed part, and fields of the record layout.
//
// Every read is bounded by the record: a segment, field or length prefix that
// would lie past its end is error IX_SEG_BEYOND_RECORD, never a read beyond it.
#pragma once

#include <cstdint>
#include <span>

#include "isam/format/convert.h"
#include "isam/store/isam_definition.h"

namespace isam {

inline constexpr int kMaxKeySegments = IX_MAX_SEGMENTS;

// One row of an index's segment table. A negative position ends the list.
// The position is a record offset for base modes 0-3 and 6-11, the number of
// a delimited field after the fixed part for 4 and 5, and a field number of
// the record layout for 12-15.
struct KeySegment {
  std::int16_t position = -1;
  std::uint16_t length = 0;
  std::uint16_t mode = 0;
};

// The record a key is gathered from.
struct KeyRecord {
  std::span<const std::uint8_t> bytes;   // the record image; its size is the record length
  std::uint32_t fixed_length = 0;        // the data file's record length: where delimited fields start
  const RecordLayout* layout = nullptr;  // the data file's record layout, or none
  bool disk_order = false;               // length prefixes least significant byte first
};

// The outcome of gathering a key.
struct KeyGather {
  int error = 0;              // 0, or the engine error
  bool data_file = false;     // the error concerns the data file rather than the index
  std::uint16_t length = 0;   // key length: the sum of the segment lengths
};

// Appends each segment's bytes to `key` in segment order, up to 12 segments or
// the first negative position; the bytes are not transformed. Pad and delimiter
// are the layout's (head bytes 3 and 2), else 0x20 and 0. A layout field of a
// type that carries no key bytes gives its segment pad bytes, so every later
// segment keeps its place.
// Returns: the key length, or the error (in `error`).
// Errors: IX_SEG_BEYOND_RECORD a record of length 0, or a segment or field
// beyond the record (data_file set for delimited fields); IX_NO_LAYOUT a
// layout-typed segment without a layout; IX_SEG_BEYOND_LAYOUT a field number
// beyond the layout; IX_KEY_LEN_SEGMENTS segments longer in all than `key`.
KeyGather gather_key(std::span<const KeySegment> segments, const KeyRecord& record,
                     std::span<std::uint8_t> key);

// `padrec`: copies a delimited field from `field` (up to, not including, the
// delimiter within `length` bytes, never past `end`) and pads the rest of
// `length` with `pad`. Returns out + length.
std::uint8_t* padrec(std::uint8_t* out, const std::uint8_t* field, std::uint16_t length,
                     std::uint8_t pad, std::uint8_t delimiter, const std::uint8_t* end);

// `padrec2`: copies min(field_length, length) bytes from `field`, never past
// `end`, and pads the rest of `length`. Returns out + length.
std::uint8_t* padrec2(std::uint8_t* out, const std::uint8_t* field, std::uint16_t length,
                      std::uint32_t field_length, std::uint8_t pad, const std::uint8_t* end);

// `chkvfin`: whether a layout-typed segment of `length` bytes at field
// `field` depends on the variable part of a record whose fixed part is
// `record_length` bytes.
// Returns: 1 when it does, 0 when it lies within the fixed part, else minus
// the error.
// Errors: IX_NO_LAYOUT without a layout; IX_SEG_BEYOND_LAYOUT a field number
// not below the layout's field count.
int chkvfin(const RecordLayout* layout, std::int32_t field, std::uint16_t length,
            std::uint32_t record_length);

}  // namespace isam
