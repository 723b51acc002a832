// Field types of record layouts: width, alignment class, the bytes reversed
// between file and host layout, and the class a field gets in a conditional
// expression. Also the padding rule that places a field inside a record.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>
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
  bool to_delimiter;         // its text ends at the layout's delimiter byte
};

// Every field type a record layout may use, in ascending code order.
std::span<const FieldType> field_types();

// The row for `code`, or nullptr when no layout uses that code (every code
// above 0xFF among them, as a layout row stores its type in 16 bits).
const FieldType* find_field_type(std::uint16_t code);

// True for the types whose width is read from the record itself (delimited
// and prefixed); false for every other code, listed or not.
bool width_from_record(std::uint16_t type);

// Bytes of the embedded length at the start of a field of `type`: 1, 2 or 4,
// or 0 for a type without one or a code no layout uses.
std::uint8_t field_prefix_width(std::uint16_t type);

// The embedded length of `width` (1, 2 or 4) bytes at `p`, read in `order`.
// Requires `width` readable bytes at `p`.
std::uint32_t load_field_prefix(const std::uint8_t* p, std::uint8_t width, std::endian order);

// `field_extent`: the bytes a field of `type` takes in a record, where `from`
// runs from the field's first byte (after its padding) to the record's end
// and `stated` is the field's length as its layout row stores it. A
// delimited type takes up to and including the first `delimiter`; a prefixed
// type its prefix and the length that prefix holds (read in `prefix_order`);
// every other code, listed or not, `stated`. Returns nothing when the
// delimiter or the prefix lies outside `from`; whether `stated` bytes fit is
// the caller's to check.
std::optional<std::uint64_t> field_extent(std::uint16_t type, std::uint16_t stated,
                                          std::span<const std::uint8_t> from,
                                          std::uint8_t delimiter, std::endian prefix_order);

// Bytes reversed between file and host layout for a field of `type`, found by
// type / 8 as the converter does; -1 for a type past the reversal table
// (0xB0 and above), which no layout may hold.
int reversal_width(std::uint8_t type);

// `ixadjadr`: padding bytes in front of a field of `type` placed at `position`
// of a record whose layout alignment is `alignment` (byte 1 of the map head).
std::uint32_t ixadjadr(std::uint8_t alignment, std::uint8_t type, std::uint32_t position);

}  // namespace isam
