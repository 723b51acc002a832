// Transformation of one key segment into bytes whose unsigned byte order is
// the order wanted for the field, and its undoing where that is possible.
//
// A segment mode is a base mode (mode AND kSegBaseMask) plus option bits.
// Base modes:
//   0, 4, 7   bytes as they stand            1, 3   unsigned integer
//   2, 5      'a'..'z' upper-cased           6      packed decimal, sign in the first high nibble
//   8         signed integer                 9      IEEE float
//   10        10-byte decimal number         12-15  by the type of a layout field
// Integers and floats are taken most significant byte first, as records
// hold them in host layout; with `disk_order` (records kept in file order,
// user profile bit 0x20) their bytes are reversed first.
//
// These are pure functions over bytes; the engine-level forms that leave the
// result as the instance's error are in isam/access/key_assembly.h.
#pragma once

#include <cstdint>

#include "isam/core/errors.h"
#include "isam/format/convert.h"

namespace isam {

// Error IX_NOT_ON_MEMBER_IDX as segment code reports it: a mode the
// transformation does not know.
inline constexpr int kBadSegmentMode = IX_NOT_ON_MEMBER_IDX;

inline constexpr std::uint16_t kSegBaseMask = 0x010F;
inline constexpr std::uint16_t kSegDescending = 0x0010;
inline constexpr std::uint16_t kSegAltSequence = 0x0020;
inline constexpr std::uint16_t kSegRightJustify = 0x0040;

// Base modes that the assembly treats apart.
inline constexpr std::uint16_t kSegSerial = 3;          // serial number, an unsigned integer
inline constexpr std::uint16_t kSegDelimited = 4;       // 4 and 5: delimited field after the fixed part
inline constexpr std::uint16_t kSegDelimitedUpper = 5;
inline constexpr std::uint16_t kSegDecimal10 = 10;
inline constexpr std::uint16_t kSegLayoutFirst = 12;    // 12-15: field number of the record layout
inline constexpr std::uint16_t kSegLayoutLast = 15;

// Bytes of the 10-byte decimal number of base mode 10.
inline constexpr std::uint16_t kDecimal10Size = 10;

// Pad byte of right-justified segments when there is no record layout.
inline constexpr std::uint8_t kDefaultPad = 0x20;

// An alternate collating sequence as an index's control block caches it:
// 256 16-bit entries in the processor's order (512 bytes). A byte b collates
// as the low byte of entry b.
struct AltSequence {
  const std::uint8_t* entries = nullptr;  // 512 bytes, or nullptr for none
};

// What a segment's transformation needs beyond its own bytes.
struct SegmentEnv {
  AltSequence sequence;                // the index's alternate collating sequence
  const RecordLayout* layout = nullptr;  // the data file's record layout, or none
  bool disk_order = false;             // records held in file order (profile bit 0x20)
};

// The base mode that a segment of base mode 12-15 takes from the layout
// field type `type`: 8, 1, 9 or 10 by the type's range; otherwise 0 for
// base modes 12 and 14 and 2 for 13 and 15.
std::uint16_t layout_base_mode(std::uint16_t base, std::uint8_t type);

// Resolves a base mode: 12-15 through the type of layout field `position`, any
// other base mode as it is.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_NO_LAYOUT no layout; IX_SEG_BEYOND_LAYOUT no such field.
int resolve_base_mode(std::uint16_t base, std::int16_t position, const RecordLayout* layout,
                      std::uint16_t* resolved);

// `icttseg`: transforms the `length` bytes at `bytes` in place by `mode`:
// the base mode, then right-justify-and-reverse (0x40), the alternate
// sequence (0x20, when there is one) and complement (0x10, toggled for a
// negative float). On error the bytes are unchanged.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_NOT_ON_MEMBER_IDX base mode 11, a mode with bit 0x100, or a
// 10-byte decimal segment shorter than 10 bytes; IX_NO_LAYOUT and
// IX_SEG_BEYOND_LAYOUT as resolve_base_mode.
int icttseg(std::int16_t position, std::uint16_t mode, std::uint16_t length, std::uint8_t* bytes,
            const SegmentEnv& env);

// True when icttseg by `mode` leaves every byte as it is and answers
// IX_NO_ERROR whatever the segment holds: bytes as they stand (base 0, 4,
// 7) or an unsigned integer of a record in host layout (1, 3), without
// right-justify, complement or an alternate sequence in use. A key's
// assembly skips such segments.
inline bool icttseg_leaves_unchanged(std::uint16_t mode, const SegmentEnv& env) {
  const std::uint16_t base = mode & kSegBaseMask;
  const bool plain = base == 0 || base == 4 || base == 7 || ((base == 1 || base == kSegSerial) && !env.disk_order);
  const bool collated = (mode & kSegAltSequence) != 0 && env.sequence.entries != nullptr;
  return plain && (mode & (kSegDescending | kSegRightJustify)) == 0 && !collated;
}

// `ictuseg`: undoes icttseg where that is possible: the complement and the
// reversal of option 0x40 are taken back first, then the base mode's sign
// and byte-order rules. Upper-casing, right-justification and the alternate
// sequence are not undone.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_NOT_ON_MEMBER_IDX base modes 6, 7, 11 and modes with bit 0x100;
// IX_NO_LAYOUT and IX_SEG_BEYOND_LAYOUT as resolve_base_mode.
int ictuseg(std::int16_t position, std::uint16_t mode, std::uint16_t length, std::uint8_t* bytes,
            const SegmentEnv& env);

// 'a'..'z' to upper case; every other byte unchanged.
constexpr std::uint8_t ucase(std::uint8_t c) {
  return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

}  // namespace isam
