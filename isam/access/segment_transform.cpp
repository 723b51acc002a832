#include "isam/access/segment_transform.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "codec/byte_order.h"
#include "isam/core/errors.h"
#include "isam/store/layout_fields.h"

namespace isam {
namespace {

inline constexpr std::uint16_t kNoBaseMode = 0xFFFF;

// Base mode of a layout-typed segment by the field type / 8, one entry per
// range of eight type codes; kNoBaseMode where the type has no numeric
// order of its own. Types from 0xB0 on lie past the table and have none.
constexpr std::array<std::uint16_t, 22> kBaseModeByType8{
    kNoBaseMode, kNoBaseMode, kNoBaseMode, kNoBaseMode,  // 0x00-0x1F: bytes and flags
    8, 1,                                                // 0x20-0x2F: 16-bit signed, unsigned
    8, 1,                                                // 0x30-0x3F: 32-bit signed, unsigned
    8, 1,                                                // 0x40-0x4F: 32-bit signed, unsigned
    1,                                                   // 0x50-0x57: 32-bit unsigned
    9, 9,                                                // 0x58-0x67: 32- and 64-bit floats
    10,                                                  // 0x68-0x6F: 10-byte decimal
    9,                                                   // 0x70-0x77: float
    1,                                                   // 0x78-0x7F: unsigned
    kNoBaseMode, kNoBaseMode, kNoBaseMode, kNoBaseMode,  // 0x80-0x9F: texts
    kNoBaseMode, kNoBaseMode,                            // 0xA0-0xAF: texts with long prefixes
};

void complement(std::uint8_t* bytes, std::uint16_t length) {
  for (std::uint16_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
}

void reverse(std::uint8_t* bytes, std::uint16_t length) { codec::reverse_bytes(bytes, length); }

// ---- 10-byte decimal numbers -------------------------------------------------
// Byte 0 sign, byte 1 signed exponent, bytes 2-9 sixteen digits; digit i
// (0 the least significant) in byte 2 + i / 2, low nibble for even i.

int nd_dig(const std::uint8_t* number, int i) {
  const std::uint8_t pair = number[2 + i / 2];
  return (i % 2 == 0) ? (pair & 0x0F) : (pair >> 4);
}

void nd_digenc(std::uint8_t* number, int i, int digit) {
  std::uint8_t& pair = number[2 + i / 2];
  pair = (i % 2 == 0) ? static_cast<std::uint8_t>((pair & 0xF0) | (digit & 0x0F))
                      : static_cast<std::uint8_t>((pair & 0x0F) | ((digit & 0x0F) << 4));
}

// Leading zero digits from digit 15 down (16 for zero).
int avail_shifts(const std::uint8_t* number) {
  int shifts = 0;
  while (shifts < 16 && nd_dig(number, 15 - shifts) == 0) ++shifts;
  return shifts;
}

// Moves the digits `shifts` places up and lowers the exponent to match, so
// that equal values get equal bytes whatever form they were written in.
void lshift(std::uint8_t* number, int shifts) {
  if (shifts == 0) return;
  for (int i = 15; i >= 0; --i) nd_digenc(number, i, i >= shifts ? nd_dig(number, i - shifts) : 0);
  number[1] = static_cast<std::uint8_t>(number[1] - shifts);
}

void decimal10_to_key(std::uint8_t* bytes) {
  std::uint8_t number[kDecimal10Size];
  std::memcpy(number, bytes, kDecimal10Size);
  lshift(number, avail_shifts(number));
  bytes[0] = number[0] == 0 ? 1 : 0;
  bytes[1] = static_cast<std::uint8_t>(number[1] ^ 0x80);
  for (int i = 0; i < 8; ++i) bytes[2 + i] = number[9 - i];
}

// The normalised number back from its key form (the shift is not undone:
// the value is the same).
void decimal10_from_key(std::uint8_t* bytes) {
  std::uint8_t key[kDecimal10Size];
  std::memcpy(key, bytes, kDecimal10Size);
  bytes[0] = key[0] == 1 ? 0 : 1;
  bytes[1] = static_cast<std::uint8_t>(key[1] ^ 0x80);
  for (int i = 0; i < 8; ++i) bytes[2 + i] = key[9 - i];
}

// ---- options -----------------------------------------------------------------

// Option 0x40: moves the bytes before the trailing pad and zero bytes to the
// end, fills the front with the pad byte, then reverses the segment, so that
// texts of different lengths compare from their last character.
void right_justify_reverse(std::uint8_t* bytes, std::uint16_t length, std::uint8_t pad) {
  std::uint16_t used = length;
  while (used > 0 && (bytes[used - 1] == pad || bytes[used - 1] == 0)) --used;
  const std::uint16_t shift = length - used;
  std::memmove(bytes + shift, bytes, used);
  std::memset(bytes, pad, shift);
  reverse(bytes, length);
}

std::uint8_t collate(const AltSequence& sequence, std::uint8_t b) {
  const std::uint8_t* entry = sequence.entries + 2 * std::size_t{b};
  return std::endian::native == std::endian::little ? entry[0] : entry[1];
}

std::uint8_t pad_byte(const SegmentEnv& env) {
  return env.layout != nullptr ? env.layout->map.pad : kDefaultPad;
}

bool base_mode_refused(std::uint16_t base) { return (base & 0x100) != 0 || base == 11; }

}  // namespace

std::uint16_t layout_base_mode(std::uint16_t base, std::uint8_t type) {
  const std::size_t row = type / 8u;
  const std::uint16_t mode = row < kBaseModeByType8.size() ? kBaseModeByType8[row] : kNoBaseMode;
  if (mode != kNoBaseMode) return mode;
  return (base == 12 || base == 14) ? 0 : 2;
}

int resolve_base_mode(std::uint16_t base, std::int16_t position, const RecordLayout* layout,
                      std::uint16_t* resolved) {
  if (base < kSegLayoutFirst || base > kSegLayoutLast) {
    *resolved = base;
    return IX_NO_ERROR;
  }
  if (layout == nullptr) return IX_NO_LAYOUT;
  const convfld* field =
      position < 0 ? nullptr : layout_field(*layout, static_cast<std::uint32_t>(position));
  if (field == nullptr) return IX_SEG_BEYOND_LAYOUT;
  *resolved = layout_base_mode(base, field->type);
  return IX_NO_ERROR;
}

int icttseg(std::int16_t position, std::uint16_t mode, std::uint16_t length, std::uint8_t* bytes,
            const SegmentEnv& env) {
  std::uint16_t base = mode & kSegBaseMask;
  if (base_mode_refused(base)) return kBadSegmentMode;
  if (const int error = resolve_base_mode(base, position, env.layout, &base); error != 0) return error;
  if (base == kSegDecimal10 && length < kDecimal10Size) return kBadSegmentMode;

  bool descending = (mode & kSegDescending) != 0;
  switch (base) {
    case 1: case 3:
      if (env.disk_order) reverse(bytes, length);
      break;
    case 2: case 5:
      for (std::uint16_t i = 0; i < length; ++i) bytes[i] = ucase(bytes[i]);
      break;
    case 6:
      if (length == 0) break;
      if ((bytes[0] & 0xF0) != 0) {
        for (std::uint16_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(0x99 - bytes[i]);
        bytes[0] &= 0x0F;
      } else {
        bytes[0] |= 0xF0;
      }
      break;
    case 8:
      if (env.disk_order) reverse(bytes, length);
      if (length > 0) bytes[0] ^= 0x80;
      break;
    case 9:
      if (env.disk_order) reverse(bytes, length);
      if (length == 0) break;
      // A negative float's magnitude grows as its bytes grow: complementing
      // it (through the descending option) turns that round.
      if ((bytes[0] & 0x80) != 0) descending = !descending;
      else bytes[0] |= 0x80;
      break;
    case kSegDecimal10:
      decimal10_to_key(bytes);
      break;
    default:  // 0, 4, 7: the bytes as they stand
      break;
  }

  if ((mode & kSegRightJustify) != 0) right_justify_reverse(bytes, length, pad_byte(env));
  if ((mode & kSegAltSequence) != 0 && env.sequence.entries != nullptr) {
    for (std::uint16_t i = 0; i < length; ++i) bytes[i] = collate(env.sequence, bytes[i]);
  }
  if (descending) complement(bytes, length);
  return IX_NO_ERROR;
}

int ictuseg(std::int16_t position, std::uint16_t mode, std::uint16_t length, std::uint8_t* bytes,
            const SegmentEnv& env) {
  std::uint16_t base = mode & kSegBaseMask;
  if (base_mode_refused(base) || base == 6 || base == 7) return kBadSegmentMode;
  if (const int error = resolve_base_mode(base, position, env.layout, &base); error != 0) return error;
  if (base == kSegDecimal10 && length < kDecimal10Size) return kBadSegmentMode;

  // The options were applied after the base mode, so they come off first.
  if ((mode & kSegDescending) != 0) complement(bytes, length);
  if ((mode & kSegRightJustify) != 0) reverse(bytes, length);

  switch (base) {
    case 1: case 3:
      if (env.disk_order) reverse(bytes, length);
      break;
    case 8:
      if (length > 0) bytes[0] ^= 0x80;
      if (env.disk_order) reverse(bytes, length);
      break;
    case 9:
      if (length > 0) {
        if ((bytes[0] & 0x80) != 0) bytes[0] &= 0x7F;
        else complement(bytes, length);
      }
      if (env.disk_order) reverse(bytes, length);
      break;
    case kSegDecimal10:
      decimal10_from_key(bytes);
      break;
    default:  // 0, 2, 4, 5: nothing to undo (upper case stays)
      break;
  }
  return IX_NO_ERROR;
}

}  // namespace isam
