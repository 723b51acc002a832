/*
 * Checks how rows of field definitions become the two stored slots of a record layout, a map and a
 * names list, and how the slots are read back. build_layout_map and build_layout_names make the
 * images, and convert_map turns a map to disk order. In the other direction layout_rows positions
 * the fields and attaches names, while layout_bytes hands out the slots as they are. A map is a
 * 16-byte head followed by 4-byte blocks, and the names list needs one entry for each block, so
 * the two slots must agree.
 */
#include "isam/store/layout_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "isam/core/errors.h"
#include "isam/format/convert.h"
#include "isam/format/structure_bytes.h"
#include "isam/store/convert_definition.h"
#include "isam/tests/support/file_fixture.h"

namespace isam::testing {
namespace {

// Four named fields: a record ID, a kind, a 20-byte text and a delimited
// note given as type 0.
const DATOBJ kFourFields[] = {
    {"id", 0, 59, 0, 0}, {"kind", 0, 41, 0, 0}, {"name", 0, 144, 20, 0}, {"note", 0, 0, 0, 0}};

Bytes bytes_of(const ixslotimage& image) { return Bytes(image.bytes.get(), image.bytes.get() + image.length); }

TEST(LayoutImage, MapAndNamesOfFourFieldsByteForByte) {
  ixslotimage map, names;
  ASSERT_EQ(build_layout_map(kFourFields, map), 0);
  ASSERT_EQ(build_layout_names(kFourFields, names), 0);

  Bytes disk = bytes_of(map);
  ASSERT_EQ(convert_map(disk, kToDisk), 0);
  // The head gives the total length 0x20, which is 16 + 4 * 4. A block is a two-byte length, a
  // type byte and a repeat byte; the note's type 0 is stored as 0x92 with length 0.
  EXPECT_EQ(disk, hex("02 02 00 20 20000000 04000000 04000000"
                      "0400 3b 00 | 0200 29 00 | 1400 90 00 | 0000 92 00"));
  // The first byte of an entry counts itself, the text and the closing zero: id gives 1 + 2 + 1 =
  // 4.
  EXPECT_EQ(bytes_of(names), hex("04 6964 00 | 06 6b696e64 00 | 06 6e616d65 00 | 06 6e6f7465 00"));
}

TEST(LayoutImage, FieldBlocksOfTheGivenRows) {
  const DATOBJ rows[] = {{"a", 0, 41, 0, 0}, {"b", 0, 146, 0, 0}, {"c", 0, 128, 8, 0}};
  ixslotimage map;
  ASSERT_EQ(build_layout_map(rows, map), 0);
  // Past the 16-byte head, type 41 has its own length 2, type 146 keeps 0 and type 128 takes the 8
  // from its row.
  EXPECT_EQ(slice(bytes_of(map), 16, 12), hex("0200 29 00 | 0000 92 00 | 0800 80 00"));
}

TEST(LayoutImage, NamelessFieldsTakeOneByteAndNoNamesGiveAnEmptySlot) {
  const DATOBJ some[] = {{nullptr, 0, 41, 0, 0}, {"x", 0, 41, 0, 0}};
  const DATOBJ none[] = {{nullptr, 0, 41, 0, 0}, {nullptr, 0, 41, 0, 0}};
  ixslotimage names;
  ASSERT_EQ(build_layout_names(some, names), 0);
  EXPECT_EQ(bytes_of(names), hex("01 | 03 78 00"));
  // The image is used again, so its length must drop from the 4 bytes of the first list to 0.
  ASSERT_EQ(build_layout_names(none, names), 0);
  EXPECT_EQ(names.length, 0u);
}

// The two builders judge a row separately: the map by type and length, the names list by the name.
// Type 0x129 must not be cut to its low byte, since 0x29 is type 41 and would pass with length 2.
// A name of 254 characters needs 254 + 2 = 256, which one byte would hold as 0.
TEST(LayoutImage, RowsThatCannotBeStored) {
  const std::string long_name(254, 'n');
  struct Case {
    const char* what;
    DATOBJ row;
    int map_error;
    int names_error;
  } cases[] = {
      {"type 112 without a length", {"a", 0, 112, 0, 0}, IX_FIELD_NO_LENGTH, 0},
      {"type 145 without a length", {"a", 0, 145, 0, 0}, IX_FIELD_NO_LENGTH, 0},
      {"type 112 with a length", {"a", 0, 112, 6, 0}, 0, 0},
      {"type above one byte", {"a", 0, 0x129, 2, 0}, IX_FIELD_NO_LENGTH, 0},
      {"name whose length byte would wrap", {long_name.c_str(), 0, 41, 0, 0}, 0, IX_NAME_TOO_LONG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ixslotimage out;
    EXPECT_EQ(build_layout_map({&c.row, 1}, out), c.map_error);
    EXPECT_EQ(build_layout_names({&c.row, 1}, out), c.names_error);
  }
  const std::string longest(253, 'n');
  const DATOBJ fits{longest.c_str(), 0, 41, 0, 0};
  ixslotimage out;
  ASSERT_EQ(build_layout_names({&fits, 1}, out), 0);
  // 253 characters, the length byte and the zero make 255, the most the byte can hold.
  EXPECT_EQ(out.bytes[0], 255);
}

// A length given in the row wins over the type's own, so 41 with 6 gives 6. A missing length that
// the type needs comes back as a negated error code, which keeps it apart from a valid stored
// length of 0, as for type 146.
TEST(LayoutImage, StoredLengths) {
  struct Case {
    std::uint16_t type, length;
    int stored;
  } cases[] = {
      {8, 0, 1},   {24, 0, 1},   {41, 0, 2},   {59, 0, 4},   {91, 0, 4},   {103, 0, 8},
      {104, 0, 10}, {108, 0, 10}, {1, 0, 1},    {109, 0, -IX_FIELD_NO_LENGTH},
      {128, 0, -IX_FIELD_NO_LENGTH}, {145, 0, -IX_FIELD_NO_LENGTH}, {146, 0, 0}, {170, 0, 0},
      {128, 8, 8}, {41, 6, 6},
  };
  for (const Case& c : cases) EXPECT_EQ(dodaflen(c.type, c.length), c.stored) << c.type << ":" << c.length;
}

// The calls change the same bytes in turn, so each expectation builds on the one before. The
// result is 1 when bytes were reversed, 0 when the type has none to reverse, and -1 when the field
// is too short, which leaves it untouched.
TEST(LayoutImage, FieldReversalByType) {
  Bytes f = hex("01 02 03 04 05 06 07 08");
  EXPECT_EQ(ixadjfld(0x29, f), 1);
  EXPECT_EQ(f, hex("02 01 03 04 05 06 07 08"));
  EXPECT_EQ(ixadjfld(0x67, f), 1);
  EXPECT_EQ(f, hex("08 07 06 05 04 03 01 02"));
  EXPECT_EQ(ixadjfld(0x90, f), 0);
  EXPECT_EQ(ixadjfld(0xA8, f), 1);  // the 4-byte length prefix only
  EXPECT_EQ(f, hex("05 06 07 08 04 03 01 02"));
  Bytes two = hex("01 02");
  EXPECT_EQ(ixadjfld(0x3B, two), -1);
  EXPECT_EQ(ixadjfld(0xB0, two), -1);
  EXPECT_EQ(two, hex("01 02"));
}

// A host-order map of the given (length, type, repeat) blocks.
Bytes map_of(std::vector<std::array<int, 3>> blocks, std::uint32_t fields, std::uint8_t alignment = 2) {
  // A block stands for repeat + 1 fields. The field count is passed in, not summed from the
  // blocks, so a test can make a head that contradicts them.
  Bytes m(16 + 4 * blocks.size(), 0);
  m[0] = 2;
  m[1] = alignment;
  m[3] = 0x20;
  store_host32(m.data() + 4, static_cast<std::uint32_t>(m.size()));
  store_host32(m.data() + 8, fields);
  store_host32(m.data() + 12, static_cast<std::uint32_t>(blocks.size()));
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    store_host16(m.data() + 16 + 4 * i, static_cast<std::uint16_t>(blocks[i][0]));
    m[16 + 4 * i + 2] = static_cast<std::uint8_t>(blocks[i][1]);
    m[16 + 4 * i + 3] = static_cast<std::uint8_t>(blocks[i][2]);
  }
  return m;
}

std::vector<DATOBJ> rows_of(const Bytes& map, const Bytes& names, int alignment, int* error = nullptr) {
  std::uint32_t needed = 0;
  // Without a buffer this call only reports the bytes needed; the second one fills the rows.
  int e = layout_rows(map, names, alignment, nullptr, 0, needed);
  if (error != nullptr) *error = e;
  if (e != 0 || needed == 0) return {};
  std::vector<DATOBJ> storage(needed / sizeof(DATOBJ) + 1);
  e = layout_rows(map, names, alignment, storage.data(), needed, needed);
  if (error != nullptr) *error = e;
  // Row names point into this vector's own memory. Returning it hands that memory on, but a copy
  // made later would still point into the first vector.
  return storage;
}

// Alignment -1 means the map's own. With 2, a 4-byte number after one byte moves from 1 to 2; with
// 1 it stays at 1, though type 108 still moves to 2. A repeat of 2 gives three rows, hence four
// fields in the last case.
TEST(LayoutImage, RowsPositionedByTheAlignmentRule) {
  struct Case {
    const char* what;
    Bytes map;
    int alignment;
    std::vector<std::int32_t> positions;
  } cases[] = {
      {"2 then 8 bytes", map_of({{2, 41, 0}, {8, 103, 0}}, 2), -1, {0, 2}},
      {"one byte then a 4-byte number pads", map_of({{1, 24, 0}, {4, 59, 0}}, 2), -1, {0, 2}},
      {"packed alignment asked for", map_of({{1, 24, 0}, {4, 59, 0}}, 2), 1, {0, 1}},
      {"the map's own alignment", map_of({{1, 24, 0}, {4, 59, 0}}, 2, 1), -1, {0, 1}},
      {"class 4 pads even when packed", map_of({{1, 24, 0}, {10, 108, 0}}, 2, 1), -1, {0, 2}},
      {"a repeated block", map_of({{1, 24, 0}, {2, 41, 2}}, 4), -1, {0, 2, 4, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t n = c.positions.size();
    std::vector<std::uint8_t> names;
    // One nameless entry for each block, not each row: the head takes four 4-byte units, so a
    // 24-byte map gives 6 - 4 = 2.
    for (std::size_t b = 0; b < c.map.size() / 4 - 4; ++b) names.push_back(1);
    const std::vector<DATOBJ> rows = rows_of(c.map, names, c.alignment);
    ASSERT_GE(rows.size(), n + 1);
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(rows[i].position, c.positions[i]) << "row " << i;
      EXPECT_EQ(rows[i].end_mark, 0);
    }
    EXPECT_EQ(rows[n].end_mark, IX_LAYOUT_END_MARK);
    EXPECT_EQ(rows[n].name, nullptr);
    EXPECT_EQ(rows[n].type, 0);
  }
}

TEST(LayoutImage, OnlyTheFirstRowOfABlockTakesAName) {
  const Bytes map = map_of({{2, 41, 1}, {4, 59, 0}}, 3);
  const Bytes names = hex("03 61 00 | 03 62 00");
  const std::vector<DATOBJ> rows = rows_of(map, names, -1);
  // Two rows from the repeated block, one from the second block and the closing row.
  ASSERT_GE(rows.size(), 4u);
  EXPECT_STREQ(rows[0].name, "a");
  EXPECT_EQ(rows[1].name, nullptr);
  EXPECT_STREQ(rows[2].name, "b");
  EXPECT_EQ(rows[2].type, 59);
  EXPECT_EQ(rows[2].length, 4);
  // The names point into the copy after the rows, not into the slot.
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(rows[0].name),
            reinterpret_cast<const std::uint8_t*>(rows.data()) + 4 * sizeof(DATOBJ) + 1);
}

TEST(LayoutImage, DamagedMapsAndNamesAreRefused) {
  struct Case {
    const char* what;
    Bytes map;
    Bytes names;
  } cases[] = {
      {"map shorter than its head", Bytes(15, 0), hex("01")},
      {"blocks past the map", [] { Bytes m = map_of({{2, 41, 0}}, 1); store_host32(m.data() + 12, 2); return m; }(), hex("01 01")},
      {"more fields than the blocks give", map_of({{2, 41, 0}}, 2), hex("01")},
      {"fewer fields than the blocks give", map_of({{2, 41, 3}}, 2), hex("01")},
      {"a names entry of length 0", map_of({{2, 41, 0}}, 1), hex("00")},
      {"a name past the slot", map_of({{2, 41, 0}}, 1), hex("05 61 62 00")},
      {"a name without its zero", map_of({{2, 41, 0}}, 1), hex("04 61 62 63")},
      {"names end before the blocks", map_of({{2, 41, 0}, {2, 41, 0}}, 2), hex("03 61 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Eight rows are ample for these maps, so a refusal comes from the slots. The 0xAA fill and
    // the 99 show that refusing clears the whole buffer and the needed size.
    std::vector<DATOBJ> buffer(8);
    std::memset(static_cast<void*>(buffer.data()), 0xAA, buffer.size() * sizeof(DATOBJ));
    std::uint32_t needed = 99;
    EXPECT_EQ(layout_rows(c.map, c.names, -1, buffer.data(), buffer.size() * sizeof(DATOBJ), needed),
              IX_DEF_TOO_LARGE);
    EXPECT_EQ(needed, 0u);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(buffer.data());
    EXPECT_EQ(Bytes(raw, raw + buffer.size() * sizeof(DATOBJ)), Bytes(buffer.size() * sizeof(DATOBJ), 0));
  }
}

TEST(LayoutImage, KindsOneToThreeHandOutTheSlots) {
  const Bytes map = map_of({{2, 41, 0}}, 1);
  const Bytes names = hex("03 61 00");
  struct Case {
    int kind;
    Bytes expected;
  } cases[] = {{IX_LAYOUT_MAP, map}, {IX_LAYOUT_NAMES, names}, {IX_LAYOUT_BOTH, [&] {
                                                                  Bytes b = map;
                                                                  b.insert(b.end(), names.begin(), names.end());
                                                                  return b;
                                                                }()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::uint32_t needed = 0;
    // One byte too small: the call still answers 0, so a caller must compare the needed size with
    // its own to know whether anything was copied.
    Bytes out(c.expected.size() - 1, 0xAA);
    ASSERT_EQ(layout_bytes(map, names, c.kind, out.data(), static_cast<std::uint32_t>(out.size()), needed), 0);
    EXPECT_EQ(needed, c.expected.size());
    EXPECT_EQ(out, Bytes(out.size(), 0xAA)) << "nothing copied when it does not fit";
    out.assign(c.expected.size(), 0);
    ASSERT_EQ(layout_bytes(map, names, c.kind, out.data(), needed, needed), 0);
    EXPECT_EQ(out, c.expected);
  }
  std::uint32_t needed = 0;
  EXPECT_EQ(layout_bytes(map, names, 4, nullptr, 0, needed), IX_BAD_MODE);
}

}  // namespace
}  // namespace isam::testing
