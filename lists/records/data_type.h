#pragma once

#include <cstdint>

#include "codec/byte_order.h"

// The field data types shared by the selection criteria, the field catalogue
// and the sort. The value decides how a field is read from its record and
// how two values compare (see CompareData in comparison_criteria.h).
//   0        one bit (inverted when the descriptor's length byte is negative)
//   1, 2     unsigned byte           3  byte as a boolean (may be inverted)
//   4        signed 16-bit           5, 6  signed 32-bit (5: record ids)
//   7, 8     unsigned 32-bit         9 to 15  double (14, 15: amounts)
//   16       the byte, as text       17, 18  text in the record, CR to space
//                                            (18 compares without case)
//   19       identifier letters      20  constant text   21  listed text
//   22 to 25 text part of a memo, alpha, address or invoice text record,
//            CR to space; 27 to 30 the same with line breaks kept
//   26       text in the record, line breaks kept
//   31 to 33 nothing
enum DataType : std::int32_t {
  kDataTypeUnset = -1,
  kDataTypeBit = 0,
  kDataTypeBoolean = 3,
  kDataTypeShort = 4,
  kDataTypeRecordId = 5,
  kDataTypeUnsignedLong = 7,
  kDataTypeDouble = 9,
  kDataTypeAmount = 14,
  kDataTypeForeignAmount = 15,
  kDataTypeFirstText = 16,
  kDataTypeText = 17,
  kDataTypeTextNoCase = 18,
  kDataTypeIdentLetters = 19,
  kDataTypeConstant = 20,
  kDataTypeListed = 21,
  kDataTypeMemoPart = 22,
  kDataTypeAlphaPart = 23,
  kDataTypeAddressPart = 24,
  kDataTypeInvoiceTextPart = 25,
  kDataTypeTextLines = 26,
  kDataTypeMemoPartLines = 27,
  kDataTypeAlphaPartLines = 28,
  kDataTypeAddressPartLines = 29,
  kDataTypeInvoiceTextPartLines = 30,
  kDataTypeLast = 33,
};

inline constexpr int kDataTypeCount = 34;

// The byte width of a value of each DataType; texts (16 to 30) are 1 and
// their value is a zero-terminated string of at most 255 characters.
inline constexpr int kDataLength[kDataTypeCount] = {
    1, 1, 1, 1, 2, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0};

constexpr bool IsKnownDataType(std::int32_t type) { return type >= 0 && type < kDataTypeCount; }

// The width of a type; 0 for a value outside 0..33, which reads nothing.
constexpr int DataLength(std::int32_t type) { return IsKnownDataType(type) ? kDataLength[type] : 0; }

// Types whose value is a zero-terminated text.
constexpr bool IsTextDataType(std::int32_t type) { return type < 0 || type >= kDataTypeFirstText; }

// The longest text a value holds; buffers for one value are kValueBufferSize.
inline constexpr int kMaxValueText = 255;
inline constexpr int kValueBufferSize = kMaxValueText + 1;

// A field id is slot x kFieldsPerFile + field index. Slots 1 to 47 are the
// member files, 48 to 52 computed fields, 53 to 55 constant texts.
inline constexpr int kFieldsPerFile = 525;
inline constexpr int kDataFieldSlotCount = 56;
inline constexpr int kFirstCalcSlot = 48;
inline constexpr int kLastCalcSlot = 52;
inline constexpr int kFirstConstantSlot = 53;
inline constexpr int kLastConstantSlot = 55;

constexpr std::int16_t GetFileIdFromDataField(std::int16_t field) {
  return static_cast<std::int16_t>(field / kFieldsPerFile);
}
constexpr std::int16_t GetIndexFromDataField(std::int16_t field) {
  return static_cast<std::int16_t>(field % kFieldsPerFile);
}
constexpr bool IsCalcSlot(int slot) { return slot >= kFirstCalcSlot && slot <= kLastCalcSlot; }

// The record id a link field's value names, read with the width of the
// link's DataType (1 an unsigned byte, 2 an unsigned 16-bit integer, 4 a
// 32-bit integer, host layout); false for any other width.
inline bool ReadLinkValue(std::uint8_t const* value, int width, std::int32_t& id) {
  switch (width) {
    case 1: id = value[0]; return true;
    case 2: id = codec::load_be16(value); return true;
    case 4: id = static_cast<std::int32_t>(codec::load_be32(value)); return true;
    default: return false;
  }
}
