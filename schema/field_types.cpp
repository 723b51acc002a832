/*
 * Answers width and byte-order questions about a field type from the engine's table; a code the
 * table lacks has width 0 and counts as not numeric.
 */
#include "schema/field_types.h"

#include "isam/format/field_types.h"

namespace schema {
namespace {

const isam::FieldType* engineType(std::uint16_t type) {
  return isam::find_field_type(type);
}

}  // namespace

std::uint16_t fixedFieldWidth(std::uint16_t type, std::uint16_t length) {
  const isam::FieldType* t = engineType(type);
  if (t == nullptr) return 0;
  switch (t->rule) {
    case isam::FieldWidth::fixed: return t->width;
    // Only this rule uses `length`: a 32-byte kChars field answers 32.
    case isam::FieldWidth::row_length: return length;
    case isam::FieldWidth::delimited:
    case isam::FieldWidth::prefixed: break;
  }
  return 0;
}

bool isNumericFieldType(std::uint16_t type) {
  const isam::FieldType* t = engineType(type);
  return t != nullptr && t->rule == isam::FieldWidth::fixed && t->reversed > 0;
}

}  // namespace schema
