/*
 * Stored definitions are converted between disk byte order and host order here, and damaged ones
 * are refused. Image builds each structure twice in step, little-endian as stored and big-endian
 * as expected, so a test converts one and compares it with the other, often back again. The
 * builders nest: long_definition makes one definition, and data_block places it with a map and
 * names behind a table of slots. Refusal tests also require the buffer to be unchanged, so counts
 * and bounds must be checked before any byte is moved.
 */
#include "isam/store/convert_definition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/format/convert_errors.h"
#include "isam/format/file_header.h"

namespace isam {
namespace {

namespace err = convert_errors;
using Bytes = std::vector<std::uint8_t>;
constexpr std::endian kBig = std::endian::big;

// Builds a stored structure by writing each number at its offset, as the
// stored forms lay them out; `expect` receives the same numbers in host
// order (big-endian here, to make every conversion visible on any machine).
struct Image {
  Bytes disk, expect;
  explicit Image(std::size_t n, std::uint8_t fill = 0) : disk(n, fill), expect(n, fill) {}
  void u16(std::size_t at, std::uint16_t v) {
    codec::store_le16(disk.data() + at, v);
    codec::store_be16(expect.data() + at, v);
  }
  void u32(std::size_t at, std::uint32_t v) {
    codec::store_le32(disk.data() + at, v);
    codec::store_be32(expect.data() + at, v);
  }
  // Bytes that no conversion touches.
  void raw(std::size_t at, const Bytes& b) {
    std::memcpy(disk.data() + at, b.data(), b.size());
    std::memcpy(expect.data() + at, b.data(), b.size());
  }
};

TEST(ConvertMap, HandWrittenMapBothWays) {
  // A 16-byte head holds four single bytes and three 32-bit numbers, the last being the block
  // count, 2 here. Each 4-byte block starts with a 16-bit number and ends with two bytes that keep
  // their places: 16 + 2 * 4 = 24.
  const Bytes disk{0x02, 0x02, 0x00, 0x20, 0x18, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00,
                   0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x29, 0x00, 0x08, 0x00, 0x67, 0x00};
  const Bytes host{0x02, 0x02, 0x00, 0x20, 0x00, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x02,
                   0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x29, 0x00, 0x00, 0x08, 0x67, 0x00};
  Bytes buf = disk;
  ASSERT_EQ(convert_map(buf, kToHost, kBig), 0);
  EXPECT_EQ(buf, host);
  ASSERT_EQ(convert_map(buf, kToDisk, kBig), 0);
  EXPECT_EQ(buf, disk);
  // In the processor's own order of this little-endian build nothing moves.
  ASSERT_EQ(convert_map(buf, kToHost, std::endian::little), 0);
  EXPECT_EQ(buf, disk);
}

// Long-form ISAM definition with one index of two segments, an index name,
// an alternate collating table and a pad byte.
Image long_definition() {
  // The parts follow without gaps: 36 bytes for the file, 32 for the index, two segments of 6
  // bytes up to 80, the names to 217, the 512-byte table to 729, 4 bytes with the pad and 16
  // trailing ones: 749.
  Image d(749, 0);
  d.u32(0, 0xCAFEF00D);  // file name word
  // The fifth value, at offset 12, is the index count; it decides how many index parts are stepped
  // through.
  const std::uint16_t file_part[] = {0x0102, 0x0080, 0x0010, 0x0001, 1, 0x0020, 0x0003};
  for (int i = 0; i < 7; ++i) d.u16(4 + 2 * i, file_part[i]);
  d.raw(18, Bytes(18, 0xA5));  // pointer words and result number, not converted
  // The last value, at offset 46, is the segment count, and the segments start right after the
  // last index part.
  const std::uint16_t index_part[] = {8, 0, 1, 0, 0x20, 2};
  for (int i = 0; i < 6; ++i) d.u16(36 + 2 * i, index_part[i]);
  d.raw(48, {0x11, 0x11, 0x11, 0x11, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  const std::uint16_t segments[] = {4, 2, 1, 6, 4, 0};
  for (int i = 0; i < 6; ++i) d.u16(68 + 2 * i, segments[i]);
  d.raw(80, {'c', 'a', 'r', 'd', 's', 0});  // 128 zero bytes of field names follow
  d.raw(214, {'i', 'x', 0});
  // The table starts at the odd offset 217, behind names of varying length, so its numbers cannot
  // be assumed to be aligned.
  for (int i = 0; i < 256; ++i) d.u16(217 + 2 * i, static_cast<std::uint16_t>(0x0100 + i));
  d.raw(729, {0x20, 0, 0, 0});
  d.raw(733, Bytes(16, '.'));
  return d;
}

TEST(ConvertFil2, LongFormWithTables) {
  Image d = long_definition();
  Bytes buf = d.disk;
  ASSERT_EQ(convert_fil2(buf, kToHost, true, kBig), 0);
  EXPECT_EQ(buf, d.expect);
  ASSERT_EQ(convert_fil2(buf, kToDisk, true, kBig), 0);
  EXPECT_EQ(buf, d.disk);
}

TEST(ConvertFil2, WithoutTablesLeavesTheCollatingTable) {
  Image d = long_definition();
  Bytes buf = d.disk;
  ASSERT_EQ(convert_fil2(buf, kToHost, false, kBig), 0);
  // Offset 80 is where the segments end. Everything up to there is converted, and the rest keeps
  // its disk bytes.
  EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + 80, d.expect.begin()));
  EXPECT_TRUE(std::equal(buf.begin() + 80, buf.end(), d.disk.begin() + 80));
}

TEST(ConvertFil, ShortFormStepsTwentyBytesPerIndex) {
  Image d(36 + 20 + 6 + 8, 0);
  d.u16(12, 1);
  // The segment count is again 10 bytes into the index part, but the part has 20 bytes instead of
  // 32, so the segment starts at 36 + 20 = 56.
  d.u16(36 + 10, 1);
  d.u16(56, 3);
  d.u16(58, 4);
  d.u16(60, 0x0101);
  Bytes buf = d.disk;
  ASSERT_EQ(convert_fil(buf, kToHost, kBig), 0);
  EXPECT_EQ(buf, d.expect);
}

struct DamageCase {
  std::string name;
  Bytes buf;
};

void expect_refused(const std::vector<DamageCase>& cases, std::int16_t error, auto convert) {
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buf = c.buf;
    EXPECT_EQ(convert(buf), error);
    // An error alone is not enough: a half-converted buffer would be in neither byte order and
    // could not be used again.
    EXPECT_EQ(buf, c.buf);
  }
}

TEST(ConvertFil2, DamagedDefinitions) {
  const Bytes good = long_definition().disk;
  // The changed counts overrun by size: 40 indexes need 36 + 40 * 32 = 1316 bytes and 200 segments
  // need 1200, against 749. A count of 0xFFFF taken as signed would be -1 and slip under an upper
  // limit.
  auto with16 = [&](std::size_t at, std::uint16_t v) {
    Bytes b = good;
    codec::store_le16(b.data() + at, v);
    return b;
  };
  Bytes no_terminator = good;
  std::fill(no_terminator.begin() + 80, no_terminator.end(), 'n');
  expect_refused(
      {
          {"shorter than the file part", Bytes(good.begin(), good.begin() + 35)},
          {"index count past the buffer", with16(12, 40)},
          {"index count read as unsigned", with16(12, 0xFFFF)},
          {"segment count past the buffer", with16(46, 200)},
          {"data file name without its zero", no_terminator},
          {"collating table cut", Bytes(good.begin(), good.begin() + 600)},
          {"pad byte cut", Bytes(good.begin(), good.begin() + 731)},
      },
      err::kDefinitionTooLarge, [](Bytes& b) { return convert_fil2(b, kToHost, true, kBig); });
}

TEST(ConvertMap, DamagedMaps) {
  Bytes map(24, 0);
  map[12] = 3;  // three blocks counted, two stored
  Bytes huge(24, 0);
  // The count becomes 0x40000000; times 4 bytes that is 2^32, which would wrap to 0 in 32-bit
  // arithmetic and seem to fit.
  huge[15] = 0x40;
  expect_refused({{"short head", Bytes(15, 0)}, {"blocks past the buffer", map},
                  {"huge block count", huge}},
                 err::kDefinitionTooLarge, [](Bytes& b) { return convert_map(b, kToHost, kBig); });
}

// A data file's definition block: head, slot 0 (the long definition without
// tables), slot 1 (a map of one field) and slot 2 (names, not converted).
Image data_block() {
  const Image def = long_definition();
  // The head of 280 bytes is 24 plus room for 32 slots of 8. The definition's 749 bytes get 752,
  // so the map starts at 1032 and the names at 1056.
  const std::size_t def_at = 280, map_at = def_at + 752, names_at = map_at + 24;
  Image b(names_at + 8, 0);
  b.raw(0, {0, 0, 0, 0, 1, 0, 0, 0});  // type and number: the resource layer's to convert
  b.raw(8, {'F', 'C', '!', 'D', 'E', 'F', 0, 0});
  b.u32(16, static_cast<std::uint32_t>(names_at + 8));
  b.u32(20, 0x12345678);
  // Each slot gives the offset, the space reserved and the length in use, which may be smaller
  // than the space.
  const std::size_t slots[][3] = {{def_at, 752, def.disk.size()}, {map_at, 24, 20}, {names_at, 8, 4}};
  for (std::size_t s = 0; s < 3; ++s) {
    b.u32(24 + 8 * s, static_cast<std::uint32_t>(slots[s][0]));
    b.u16(28 + 8 * s, static_cast<std::uint16_t>(slots[s][1]));
    b.u16(30 + 8 * s, static_cast<std::uint16_t>(slots[s][2]));
  }
  b.raw(def_at, def.disk);
  std::memcpy(b.expect.data() + def_at, def.expect.data(), 80);  // without tables: up to the names
  b.raw(map_at, {2, 2, 0, 0x20});
  b.u32(map_at + 4, 20);
  b.u32(map_at + 8, 1);
  b.u32(map_at + 12, 1);
  b.u16(map_at + 16, 4);
  b.raw(map_at + 18, {0x3B, 0});
  b.raw(names_at, {5, 'i', 'd', 0});
  return b;
}

TEST(Convertfcr, DataFileDefinitionBlock) {
  Image b = data_block();
  Bytes buf = b.disk;
  ASSERT_EQ(convertfcr(kFeatureLongDefinition, 1, buf, kToHost, kBig), 0);
  EXPECT_EQ(buf, b.expect);
  ASSERT_EQ(convertfcr(kFeatureLongDefinition, 1, buf, kToDisk, kBig), 0);
  EXPECT_EQ(buf, b.disk);
}

TEST(Convertfcr, BlockOfExactly280BytesConvertsTheHeadOnly) {
  Image b(280, 0);
  b.u32(16, 280);
  b.u32(20, 77);
  // In longer data a slot past the end is refused; here the data ends with the head, so the slot
  // contents are left out and the call succeeds.
  b.u32(24, 280);  // slot 0 claims 100 bytes that the data does not hold
  b.u16(28, 104);
  b.u16(30, 100);
  Bytes buf = b.disk;
  ASSERT_EQ(convertfcr(kFeatureLongDefinition, 1, buf, kToHost, kBig), 0);
  EXPECT_EQ(buf, b.expect);
}

TEST(Convertfcr, IndexBlockCollatingTablesAndOtherNumbers) {
  Image idx(280 + 512, 0);
  // In an index block the slot number is the member number, so member 2's slot is at 24 + 2 * 8 =
  // 40. A table is 256 numbers of 2 bytes.
  idx.u32(24 + 8 * 2, 280);  // member 2's table
  idx.u16(28 + 8 * 2, 512);
  idx.u16(30 + 8 * 2, 512);
  for (int i = 0; i < 256; ++i) idx.u16(280 + 2 * i, static_cast<std::uint16_t>(i * 3));
  Bytes buf = idx.disk;
  ASSERT_EQ(convertfcr(0, 3, buf, kToHost, kBig), 0);
  EXPECT_EQ(buf, idx.expect);

  Image two(24, 0);
  two.raw(8, {'n', 'a', 'm', 'e', 0, 0, 0, 0});
  two.u32(16, 5);
  two.u32(20, 0x01020304);
  buf = two.disk;
  ASSERT_EQ(convertfcr(0, 2, buf, kToHost, kBig), 0);
  EXPECT_EQ(buf, two.expect);

  Image cond(20 + 16, 0);
  cond.raw(8, {'F', 'C', '!', 'C', 'I', 'D', 'X', 0});
  // The two counts are added to find the number of rows: 1 + 1 rows of 8 bytes after a 20-byte
  // head make 36.
  cond.u16(16, 1);
  cond.u16(18, 1);
  cond.u16(20, 2), cond.u16(22, 3), cond.u32(24, 0x100);
  cond.u16(28, 4), cond.u16(30, 5), cond.u32(32, 0x200);
  buf = cond.disk;
  ASSERT_EQ(convertfcr(0, 5, buf, kToHost, kBig), 0);
  EXPECT_EQ(buf, cond.expect);

  // These numbers have nothing to convert, so even 3 bytes are accepted and left alone.
  for (std::uint32_t number : {0u, 4u}) {
    Bytes small{1, 2, 3};
    EXPECT_EQ(convertfcr(0, number, small, kToHost, kBig), 0);
    EXPECT_EQ(small, (Bytes{1, 2, 3}));
  }
}

TEST(Convertfcr, DamagedResources) {
  const Bytes good = data_block().disk;
  auto with = [&](std::size_t at, std::uint32_t v, int width) {
    Bytes b = good;
    if (width == 4) codec::store_le32(b.data() + at, v);
    else codec::store_le16(b.data() + at, static_cast<std::uint16_t>(v));
    return b;
  };
  // Offset 360 lies within the definition's 749 bytes. The count read there as a map would be 0,
  // so only the check between slots can refuse it.
  Bytes overlap = with(24 + 8, 280 + 80, 4);  // slot 1 on slot 0's names, a valid map there
  Bytes bad_def = with(280 + 12, 500, 2);       // slot 0 counts 500 indexes
  expect_refused(
      {
          {"data shorter than the block head", Bytes(good.begin(), good.begin() + 279)},
          {"slot past the data", with(30, 2000, 2)},
          {"slot inside the head", with(24, 200, 4)},
          {"overlapping slots", overlap},
          {"definition counts past its slot", bad_def},
          {"map counts past its slot", with(280 + 752 + 12, 9, 4)},
      },
      err::kDefinitionTooLarge,
      [](Bytes& b) { return convertfcr(kFeatureLongDefinition, 1, b, kToHost, kBig); });

  Bytes slot3 = good;
  // Slot 3 takes the last 4 bytes of the names' space, beyond the length in use, so it is within
  // the data and the refusal comes from its number.
  codec::store_le32(slot3.data() + 24 + 8 * 3, static_cast<std::uint32_t>(good.size() - 4));
  codec::store_le16(slot3.data() + 30 + 8 * 3, 4);
  expect_refused({{"unknown slot in a data block", slot3}}, err::kResourceNumber,
                 [](Bytes& b) { return convertfcr(kFeatureLongDefinition, 1, b, kToHost, kBig); });
  expect_refused({{"number above 5", good}}, err::kResourceNumber,
                 [](Bytes& b) { return convertfcr(kFeatureLongDefinition, 6, b, kToHost, kBig); });

  Bytes short_table(280 + 100, 0);
  codec::store_le32(short_table.data() + 24, 280);
  codec::store_le16(short_table.data() + 30, 100);
  expect_refused({{"collating table shorter than 512", short_table}}, err::kDefinitionTooLarge,
                 [](Bytes& b) { return convertfcr(0, 3, b, kToHost, kBig); });

  // Two rows need 20 + 2 * 8 = 36 bytes and 28 are there.
  Bytes rows(20 + 8, 0);
  rows[16] = 1;
  rows[18] = 1;  // two rows counted, one stored
  expect_refused({{"conditional rows past the data", rows}, {"no conditional head", Bytes(19, 0)}},
                 err::kDefinitionTooLarge, [](Bytes& b) { return convertfcr(0, 5, b, kToHost, kBig); });
}

}  // namespace
}  // namespace isam
