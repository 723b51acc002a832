// Field types of record layouts: width, alignment class, the bytes reversed
// between file and host layout, and the class a field gets in a conditional
// expression. Also the padding rule that places a field inside a record.
#pragma once

#include <cstdint>
#include <span>

namespace isam {

// How a field's width is found.
enum class FieldWidth : std::uint8_t {
  fixed,       // the row's `width`
  row_length,  // the layout row's own length
  delimited,   // up to and including the first delimiter byte
  prefixed,    // `prefix` bytes holding the text length, then the text
};

// What a conditional expression sees of a field of this type.
enum class ExprClass : std::uint8_t {
  none,        // refused in expressions
  boolean,     // signed, any non-zero byte is 1
  signed_int,  // sign-extended
  unsigned_int,
  real,        // 32- or 64-bit float, widened
  text,        // see `FieldWidth` and `prefix` for where the text ends
};

struct FieldType {
  std::uint8_t code;
  std::uint8_t width;        // bytes when `rule` is fixed, else 0
  std::uint8_t align_class;  // always the code's low three bits
  std::uint8_t reversed;     // leading bytes reversed between file and host
  FieldWidth rule;
  std::uint8_t prefix;       // bytes of an embedded length at the field's start
  ExprClass expr;
};

// Every field type a record layout may use, in ascending code order.
std::span<const FieldType> field_types();

// The row for `code`, or nullptr when no layout uses that code.
const FieldType* find_field_type(std::uint8_t code);

// Bytes reversed between file and host layout for a field of `type`, found by
// type / 8 as the converter does; -1 for a type past the reversal table
// (0xB0 and above), which no layout may hold.
int reversal_width(std::uint8_t type);

// `ixadjadr`: padding bytes in front of a field of `type` placed at `position`
// of a record whose layout alignment is `alignment` (byte 1 of the map head).
std::uint32_t ixadjadr(std::uint8_t alignment, std::uint8_t type, std::uint32_t position);

}  // namespace isam
