#pragma once

#include <cstdint>

namespace schema {

// The engine's field type codes that record layouts of company files use.
enum FieldType : std::uint16_t {
  kS16 = 33,       // signed 16-bit integer ("trnpr" only)
  kU16 = 41,       // unsigned 16-bit integer
  kS32 = 51,       // signed 32-bit integer ("trnpr" only)
  kU32 = 59,       // unsigned 32-bit integer
  kDate = 75,      // 32-bit date
  kTime = 83,      // 32-bit time
  kF64 = 103,      // 64-bit floating point
  kBytes = 128,    // byte array of the row's length, never converted by the engine
  kChars = 144,    // fixed-length character field of the row's length
  kCString = 146,  // zero-terminated string, variable part only
  kBlob = 170,     // 4-byte length prefix and data, variable part only
};

// Bytes a field takes where it stands in the fixed part of a record: the
// row's length for byte arrays and character fields, the type's own width for
// numbers, 0 for the variable-part types, whose width only the record knows.
// Both answers come from the engine's field-type table.
std::uint16_t fixedFieldWidth(std::uint16_t type, std::uint16_t length);

// True for the types whose bytes the engine reverses between file and host.
bool isNumericFieldType(std::uint16_t type);

}  // namespace schema
