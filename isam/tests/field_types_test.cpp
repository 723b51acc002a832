/*
 * Checks the table of field types and the functions that work from a type code: the width for byte
 * reversal, the padding before a field, and the length a field takes up in a record. Two tests
 * walk the whole table and hold each row against those functions; the others use hand-picked codes
 * at range ends, codes without a row, and records that end too early.
 */
#include "isam/format/field_types.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

namespace isam {
namespace {

TEST(FieldTypes, RowsAgreeWithTheReversalTableAndTheirCodes) {
  for (const FieldType& t : field_types()) {
    SCOPED_TRACE(static_cast<int>(t.code));
    // The alignment class is the low three bits of the code, so a row's code cannot be chosen
    // independently of its alignment.
    EXPECT_EQ(t.align_class, t.code & 7);
    EXPECT_EQ(reversal_width(t.code), t.reversed);
    // Compares addresses, not contents: the lookup must return the table's own row, which also
    // rules out a second row with the same code.
    EXPECT_EQ(find_field_type(t.code), &t);
    EXPECT_EQ(t.rule == FieldWidth::fixed, t.width != 0);
  }
}

// Both ends of each range are tried. Zero means the bytes are not reversed; -1 marks codes from
// 0xB0 up, which have no defined width.
TEST(FieldTypes, ReversalWidthByRange) {
  struct Case { std::uint8_t type; int width; };
  const Case cases[] = {
      {0x00, 0}, {0x1F, 0}, {0x20, 2}, {0x2F, 2}, {0x30, 4}, {0x5F, 4}, {0x60, 8}, {0x67, 8},
      {0x68, 0}, {0x77, 0}, {0x78, 8}, {0x7F, 8}, {0x80, 0}, {0x9F, 0}, {0xA0, 2}, {0xA7, 2},
      {0xA8, 4}, {0xAF, 4}, {0xB0, -1}, {0xFF, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(reversal_width(c.type), c.width) << int{c.type};
}

// A code can have a reversal width and still no row: 0x30 reverses 4 bytes but is not found here.
TEST(FieldTypes, LookupOfCodesNoLayoutUses) {
  EXPECT_EQ(find_field_type(0x00), nullptr);
  EXPECT_EQ(find_field_type(0x30), nullptr);
  EXPECT_EQ(find_field_type(0x6D), nullptr);
  EXPECT_EQ(find_field_type(0xAB), nullptr);
  ASSERT_NE(find_field_type(0x92), nullptr);
  EXPECT_EQ(find_field_type(0x92)->rule, FieldWidth::delimited);
}

// The padding lifts the position to the next multiple of m + 1, where m is the class cut down by
// alignment - 1. With alignment 4, class 7 and position 5, m is 3 and 3 bytes lead to 8. Classes
// 0, 2 and 4 depart from this, as their rows show.
TEST(FieldTypes, PaddingRule) {
  struct Case { std::uint8_t alignment, type; std::uint32_t position, padding; };
  const Case cases[] = {
      {2, 0x29, 1, 1},  // class 1 at an odd offset
      {2, 0x29, 2, 0},
      {2, 0x3B, 3, 1},  // class 3 with alignment 2: only even
      {2, 0x67, 5, 1},  // class 7 likewise
      {2, 0x18, 3, 0},  // class 0 never pads
      {2, 0x92, 3, 0},  // class 2 never pads
      {1, 0x29, 1, 0},  // packed
      {1, 0x67, 3, 0},
      {1, 0x6C, 1, 1},  // class 4 pads to even whatever the alignment
      {8, 0x6C, 2, 0},
      {4, 0x3B, 5, 3},  // m = 3
      {4, 0x67, 5, 3},  // m = 7 & 3
      {8, 0x67, 1, 7},  // m = 7
      {8, 0x3B, 5, 3},
      {2, 0x3B, 0xFFFFFFFF, 1},  // no wrap at the top of the range
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ixadjadr(c.alignment, c.type, c.position), c.padding)
        << "alignment " << int{c.alignment} << " type " << int{c.type} << " at " << c.position;
  }
}

// The extent counts the prefix or delimiter too, so a big-endian prefix 0x0102 gives 258 + 2 =
// 260. No value comes back if the delimiter or part of the prefix is missing. The content behind a
// prefix is not checked: the 1-byte case yields 4 with only 2 bytes present, so an extent may
// reach past the record.
TEST(FieldTypes, ExtentOfAFieldInARecord) {
  struct Case {
    const char* what;
    std::uint16_t type, stated;
    std::vector<std::uint8_t> from;
    std::endian order;
    std::optional<std::uint64_t> extent;
  };
  const std::endian big = std::endian::big, little = std::endian::little;
  const Case cases[] = {
      {"fixed: the row's length, whatever the bytes", 0x3B, 4, {}, big, 4},
      {"row text with a prefix: the row's length", 0xA0, 12, {0x00, 0x02}, big, 12},
      {"code in no row", 0x91, 7, {}, big, 7},
      {"code above a byte", 0x192, 5, {'a', 0}, big, 5},
      {"delimited: up to and including the delimiter", 0x92, 99, {'a', 'b', ';', 'c'}, big, 3},
      {"delimited, none in the record", 0x92, 99, {'a', 'b'}, big, std::nullopt},
      {"delimited, empty rest", 0x92, 99, {}, big, std::nullopt},
      {"1-byte prefix", 0x9A, 0, {0x03, 'a'}, big, 4},
      {"2-byte prefix, big-endian", 0xA2, 0, {0x01, 0x02}, big, 0x0102 + 2},
      {"2-byte prefix, little-endian", 0xA2, 0, {0x01, 0x02}, little, 0x0201 + 2},
      {"4-byte prefix near 4 GB does not wrap", 0xAA, 0, {0xFF, 0xFF, 0xFF, 0xFF}, big,
       std::uint64_t{0xFFFFFFFF} + 4},
      {"prefix cut off by the record's end", 0xAA, 0, {0x00, 0x00, 0x01}, big, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(field_extent(c.type, c.stated, c.from, ';', c.order), c.extent) << c.what;
  }
}

TEST(FieldTypes, WidthFromTheRecordAndPrefixes) {
  for (const FieldType& t : field_types()) {
    SCOPED_TRACE(static_cast<int>(t.code));
    EXPECT_EQ(width_from_record(t.code), t.rule == FieldWidth::delimited || t.rule == FieldWidth::prefixed);
    EXPECT_EQ(field_prefix_width(t.code), t.prefix);
  }
  // A code above a byte must not be cut to its low byte, which would make 0x19A pass for the
  // prefixed type 0x9A.
  EXPECT_FALSE(width_from_record(0x19A));
  EXPECT_EQ(field_prefix_width(0x19A), 0);
}

}  // namespace
}  // namespace isam
