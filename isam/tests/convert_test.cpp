/*
 * Checks that records turn from little-endian file order into host order and back, number by
 * number and in place. Hand-written cases go through run to ixconvert1, which walks a head and its
 * field blocks; each gives the bytes, error and reversed flag it expects. Later tests decode a
 * stored layout image into a RecordLayout and pass it to convert_record, then use ixconvert1 as
 * the reference that a planned layout must match at every record length. Errors must leave the
 * buffer as it was, so most tests compare whole buffers and not single fields. The last tests
 * cover damaged layout images and the engine's own field tables.
 */
#include "isam/format/convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/format/convert_errors.h"

namespace isam {
namespace {

namespace err = convert_errors;
using Bytes = std::vector<std::uint8_t>;

// The host order is an argument of ixconvert1, so both orders can be tested on any machine. File
// order is little-endian: a kBig host needs its numbers reversed, a kLittle host needs nothing
// moved.
constexpr std::endian kBig = std::endian::big;
constexpr std::endian kLittle = std::endian::little;

// One call of ixconvert1 and what it must leave behind. The cases fill this by position, so a new
// or moved member shifts the values of every case.
struct Case {
  std::string name;
  std::uint8_t alignment;
  std::uint32_t fields;  // total field count of the head
  // Each block is {length, type, repeat}, where repeat counts the further fields: {2, 0x29, 3}
  // stands for four 2-byte fields. A length of 0 marks the types whose width is found in the
  // record itself.
  std::vector<convfld> blocks;
  std::uint8_t delimiter;
  int direction;
  std::endian host;
  Bytes in;
  // The record's length, kept apart from the size of `in` so that a case can end the record before
  // the buffer does, or claim more than the buffer holds.
  std::uint32_t length;
  Bytes out;          // expected buffer afterwards (the input on error)
  std::int16_t error;
  bool reversed;
};

// Runs one case on a copy of its input, so the original is still there to compare with when an
// error is expected.
void run(const Case& c) {
  // All cases of a test share one loop, so a failure can be told apart only by the name printed
  // here.
  SCOPED_TRACE(c.name);
  // The head's order is that of a stored layout: defaults, alignment, delimiter, pad, length,
  // fields, blocks. Its length stays 0 here, because the blocks are handed over separately.
  const convmap map{0, c.alignment, c.delimiter, 0, 0, c.fields,
                    static_cast<std::uint32_t>(c.blocks.size())};
  Bytes buf = c.in;
  // Starts as the opposite of what is expected, so a successful call that forgets to write the
  // flag fails the check below.
  bool reversed = !c.reversed;
  // The delimiter goes in twice with the same value, in the head and as an argument, so these
  // cases do not tell which of the two ends a 0x92 field.
  EXPECT_EQ(ixconvert1(buf, &map, c.blocks, c.length, c.delimiter, c.direction, c.host, &reversed),
            c.error);
  EXPECT_EQ(buf, c.error == 0 ? c.out : c.in);
  // On an error the flag is not compared, so the `reversed` value of a failing case carries no
  // expectation.
  if (c.error == 0) {
    EXPECT_EQ(reversed, c.reversed);
  }
}

// A field of varying width shows its step through the number after it. In the 0xA2 case to host,
// the prefix 03 00 is 3, the step is 2 + 3 = 5, and the u16 at offset 5 must come out reversed; a
// wrong step would turn other bytes.
TEST(Ixconvert1, FieldKindsPrefixesAndLimits) {
  // Padding is counted in the offsets: with alignment 2 the u8 is at 0, 0xEE at 1, the u16 at 2
  // and the u32 at 4, eight bytes in all, while alignment 1 packs the same fields into seven. A
  // walk that ends exactly between two fields succeeds even when the head counts more: three u16
  // fields and length 4 convert two and return 0.
  const std::vector<Case> cases = {
      {"u16 and u32 to host", 1, 2, {{2, 0x21, 0}, {4, 0x3B, 0}}, 0, kToHost, kBig,
       {0x34, 0x12, 0x78, 0x56, 0x34, 0x12}, 6, {0x12, 0x34, 0x12, 0x34, 0x56, 0x78}, 0, true},
      {"u64 and bytes left alone", 1, 3, {{8, 0x67, 0}, {1, 0x18, 0}, {4, 0x80, 0}}, 0, kToDisk,
       kBig, {1, 2, 3, 4, 5, 6, 7, 8, 9, 'a', 'b', 'c', 'd'}, 13,
       {8, 7, 6, 5, 4, 3, 2, 1, 9, 'a', 'b', 'c', 'd'}, 0, true},
      {"0xA2 prefix 3 to host: prefix reversed, steps 5", 1, 2, {{0, 0xA2, 0}, {2, 0x29, 0}}, 0,
       kToHost, kBig, {0x03, 0x00, 'a', 'b', 'c', 0x01, 0x02}, 7,
       {0x00, 0x03, 'a', 'b', 'c', 0x02, 0x01}, 0, true},
      {"0xA2 prefix 3 to disk: read in host order", 1, 2, {{0, 0xA2, 0}, {2, 0x29, 0}}, 0,
       kToDisk, kBig, {0x00, 0x03, 'a', 'b', 'c', 0x02, 0x01}, 7,
       {0x03, 0x00, 'a', 'b', 'c', 0x01, 0x02}, 0, true},
      {"0xAA prefix 2", 1, 2, {{0, 0xAA, 0}, {1, 0x18, 0}}, 0, kToHost, kBig,
       {2, 0, 0, 0, 'h', 'i', 0x77}, 7, {0, 0, 0, 2, 'h', 'i', 0x77}, 0, true},
      {"0x9A first byte + 1, nothing reversed", 1, 2, {{0, 0x9A, 0}, {2, 0x29, 0}}, 0, kToHost,
       kBig, {2, 'x', 'y', 0x01, 0x02}, 5, {2, 'x', 'y', 0x02, 0x01}, 0, true},
      {"0x92 up to and including the delimiter", 1, 2, {{0, 0x92, 0}, {2, 0x29, 0}}, 0, kToHost,
       kBig, {'a', 'b', 0, 0x01, 0x02}, 5, {'a', 'b', 0, 0x02, 0x01}, 0, true},
      {"0x92 with the delimiter given", 1, 2, {{0, 0x92, 0}, {2, 0x29, 0}}, ',', kToHost, kBig,
       {'a', 0, ',', 0x01, 0x02}, 5, {'a', 0, ',', 0x02, 0x01}, 0, true},
      {"0xA0 row length reverses its 2-byte length", 1, 1, {{5, 0xA0, 0}}, 0, kToHost, kBig,
       {3, 0, 'a', 'b', 'c'}, 5, {0, 3, 'a', 'b', 'c'}, 0, true},
      {"padding with alignment 2", 2, 3, {{1, 0x18, 0}, {2, 0x29, 0}, {4, 0x3B, 0}}, 0, kToHost,
       kBig, {0xAA, 0xEE, 0x34, 0x12, 4, 3, 2, 1}, 8, {0xAA, 0xEE, 0x12, 0x34, 1, 2, 3, 4}, 0,
       true},
      {"alignment 1 packs", 1, 3, {{1, 0x18, 0}, {2, 0x29, 0}, {4, 0x3B, 0}}, 0, kToHost, kBig,
       {0xAA, 0x34, 0x12, 4, 3, 2, 1}, 7, {0xAA, 0x12, 0x34, 1, 2, 3, 4}, 0, true},
      {"class 4 pads even when packed", 1, 3, {{1, 0x18, 0}, {10, 0x6C, 0}, {2, 0x29, 0}}, 0,
       kToHost, kBig, {0xAA, 0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x34, 0x12}, 14,
       {0xAA, 0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x12, 0x34}, 0, true},
      {"field count limits the repeats", 1, 2, {{2, 0x29, 3}}, 0, kToHost, kBig,
       {1, 2, 3, 4, 5, 6, 7, 8}, 8, {2, 1, 4, 3, 5, 6, 7, 8}, 0, true},
      {"length stops before the next field", 1, 3, {{2, 0x29, 2}}, 0, kToHost, kBig,
       {1, 2, 3, 4, 5, 6}, 4, {2, 1, 4, 3, 5, 6}, 0, true},
      {"length 0 converts nothing", 1, 1, {{2, 0x29, 0}}, 0, kToHost, kBig, {1, 2}, 0, {1, 2}, 0,
       false},
      {"no field", 1, 0, {{2, 0x29, 0}}, 0, kToHost, kBig, {1, 2}, 2, {1, 2}, 0, false},
      {"bytes only: nothing reversed", 1, 2, {{1, 0x18, 1}}, 0, kToHost, kBig, {1, 2}, 2, {1, 2},
       0, false},
      {"little-endian host order reverses nothing", 1, 2, {{0, 0xA2, 0}, {2, 0x29, 0}}, 0,
       kToHost, kLittle, {0x03, 0x00, 'a', 'b', 'c', 0x01, 0x02}, 7,
       {0x03, 0x00, 'a', 'b', 'c', 0x01, 0x02}, 0, false},
  };
  for (const Case& c : cases) run(c);
}

TEST(Ixconvert1, NoTableConvertsNothing) {
  Bytes buf{1, 2};
  // Set to true first, so the false below proves that the call wrote the flag even though it had
  // no table.
  bool reversed = true;
  EXPECT_EQ(ixconvert1(buf, nullptr, {}, 2, 0, kToHost, kBig, &reversed), 0);
  EXPECT_FALSE(reversed);
  EXPECT_EQ(buf, (Bytes{1, 2}));
}

// Every damaged input is refused without touching the buffer, including the
// fields already reversed before the damage was found.
TEST(Ixconvert1, DamagedAndShortInputs) {
  // `out` stays empty because run compares with the input on an error. In the case damaged after
  // reversed fields, to host, the u16 covers 0 to 1, the first prefix is 1 and steps 3 bytes to
  // offset 5, and the second prefix is 9 and would need 7 + 9 = 16 bytes of the 8. By then a
  // number and a prefix have been passed, and both must still read as in the input.
  const std::vector<Case> cases = {
      {"length beyond the buffer", 1, 1, {{2, 0x29, 0}}, 0, kToHost, kBig, {1, 2}, 3, {},
       err::kFieldBeyondRecord, false},
      {"fixed field past the length", 1, 2, {{2, 0x29, 0}, {4, 0x3B, 0}}, 0, kToHost, kBig,
       {1, 2, 3, 4, 5, 6}, 4, {}, err::kFieldBeyondRecord, false},
      {"padding pushes the field past the length", 2, 2, {{1, 0x18, 0}, {2, 0x29, 0}}, 0,
       kToHost, kBig, {1, 2, 3}, 3, {}, err::kFieldBeyondRecord, false},
      {"0xA2 prefix longer than the buffer", 1, 1, {{0, 0xA2, 0}}, 0, kToHost, kBig,
       {200, 0, 'a', 'b', 'c'}, 5, {}, err::kFieldBeyondRecord, false},
      {"0xA2 prefix cut by the length", 1, 2, {{1, 0x18, 0}, {0, 0xA2, 0}}, 0, kToHost, kBig,
       {1, 2}, 2, {}, err::kFieldBeyondRecord, false},
      {"0xAA prefix at its maximum", 1, 1, {{0, 0xAA, 0}}, 0, kToHost, kBig,
       {0xFF, 0xFF, 0xFF, 0xFF, 0}, 5, {}, err::kFieldBeyondRecord, false},
      {"0x9A count past the length", 1, 1, {{0, 0x9A, 0}}, 0, kToHost, kBig, {9, 'a', 'b', 'c'},
       4, {}, err::kFieldBeyondRecord, false},
      {"0x92 without its delimiter", 1, 1, {{0, 0x92, 0}}, 0, kToHost, kBig, {'a', 'b', 'c'}, 3,
       {}, err::kFieldBeyondRecord, false},
      {"0x92 delimiter only past the length", 1, 1, {{0, 0x92, 0}}, 0, kToHost, kBig,
       {'a', 'b', 0}, 2, {}, err::kFieldBeyondRecord, false},
      {"type past the reversal table", 1, 1, {{2, 0xB0, 0}}, 0, kToHost, kBig, {1, 2}, 2, {},
       err::kBadLayoutField, false},
      {"u32 type in a 2-byte field", 1, 1, {{2, 0x33, 0}}, 0, kToHost, kBig, {1, 2, 3, 4}, 4, {},
       err::kBadLayoutField, false},
      {"damage after reversed fields, to host", 1, 3,
       {{2, 0x29, 0}, {0, 0xA2, 0}, {0, 0xA2, 0}}, 0, kToHost, kBig,
       {1, 2, 1, 0, 'x', 9, 0, 'y'}, 8, {}, err::kFieldBeyondRecord, false},
      {"damage after reversed fields, to disk", 1, 3,
       {{2, 0x29, 0}, {0, 0xA2, 0}, {0, 0xA2, 0}}, 0, kToDisk, kBig,
       {1, 2, 0, 1, 'x', 0, 9, 'y'}, 8, {}, err::kFieldBeyondRecord, false},
      {"damage found with host order little", 1, 2, {{2, 0x29, 0}, {4, 0x3B, 0}}, 0, kToHost,
       kLittle, {1, 2, 3}, 3, {}, err::kFieldBeyondRecord, false},
  };
  for (const Case& c : cases) run(c);
}

// The head counts three blocks while the span holds two. The call must refuse this before it
// converts anything, although the two blocks that are there fit the record. It also shows that the
// flag pointer may be null.
TEST(Ixconvert1, HeadCountingMoreBlocksThanGiven) {
  const convmap map{0, 1, 0, 0, 0, 3, 3};
  const convfld blocks[] = {{2, 0x29, 0}, {2, 0x29, 0}};
  Bytes buf{1, 2, 3, 4, 5, 6};
  EXPECT_EQ(ixconvert1(buf, &map, blocks, 6, 0, kToHost, kBig, nullptr), err::kDefinitionTooLarge);
  EXPECT_EQ(buf, (Bytes{1, 2, 3, 4, 5, 6}));
}

// A stored record layout (slot 1 form, little-endian) and one record in file
// order, both written out by hand.
const Bytes kStoredLayout{
    0x02, 0x02, 0x00, 0x20,  // defaults, alignment 2, delimiter 0, pad 0x20
    0x24, 0x00, 0x00, 0x00,  // length 16 + 4 x 5
    0x06, 0x00, 0x00, 0x00,  // 6 fields
    0x05, 0x00, 0x00, 0x00,  // 5 blocks
    0x02, 0x00, 0x21, 0x01,  // two i16
    0x04, 0x00, 0x3B, 0x00,  // u32
    0x01, 0x00, 0x18, 0x00,  // u8
    0x08, 0x00, 0x67, 0x00,  // double
    0x00, 0x00, 0x92, 0x00,  // zero-terminated text
};
// The double starts at 10 and not at 9 because alignment 2 puts it on an even offset; alignment 2
// does not ask for a multiple of 8. The padding is 0xEE rather than 0, so that a conversion that
// clears or moves it is noticed.
const Bytes kFileRecord{
    0x34, 0x12, 0x78, 0x56,                          // 0  i16 0x1234, i16 0x5678
    0xD4, 0xC3, 0xB2, 0xA1,                          // 4  u32 0xA1B2C3D4
    0x7E, 0xEE,                                      // 8  u8, padding
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,  // 10 double 1.0
    'O',  'K',  0x00,                                // 18 text
};
// The same 21 bytes with each number turned around inside its own place. The u8, the padding and
// the text keep their bytes, and no offset changes.
const Bytes kHostRecord{
    0x12, 0x34, 0x56, 0x78,                          //
    0xA1, 0xB2, 0xC3, 0xD4,                          //
    0x7E, 0xEE,                                      //
    0x3F, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  //
    'O',  'K',  0x00,                                //
};

// Takes one record to host order and back through a decoded layout. The way back starts from the
// converted buffer, so the second result must restore the file bytes exactly.
TEST(ConvertRecord, ByStoredLayoutBothWays) {
  RecordLayout layout;
  ASSERT_EQ(decode_layout(kStoredLayout, kLittle, layout), 0);
  EXPECT_EQ(layout.map.alignment, 2);
  EXPECT_EQ(layout.map.pad, 0x20);
  // Fields outnumber blocks by one, because the first block has a repeat of 1 and stands for two
  // i16 fields.
  EXPECT_EQ(layout.map.fields, 6u);
  ASSERT_EQ(layout.blocks.size(), 5u);
  EXPECT_EQ(layout.blocks[3].length, 8);
  EXPECT_EQ(layout.blocks[3].type, 0x67);

  Bytes rec = kFileRecord;
  rec.push_back(0x99);  // a byte past the record's length stays as it is
  bool reversed = false;
  ASSERT_EQ(convert_record(rec, static_cast<std::uint32_t>(kFileRecord.size()), layout, kToHost,
                           &reversed), 0);
  EXPECT_TRUE(reversed);
  Bytes expected = kHostRecord;
  expected.push_back(0x99);
  EXPECT_EQ(rec, expected);
  // Reads the number as a value too, so the expected bytes written by hand are themselves checked
  // against 1.0.
  EXPECT_EQ(codec::load_be_f64(rec.data() + 10), 1.0);

  ASSERT_EQ(convert_record(rec, static_cast<std::uint32_t>(kFileRecord.size()), layout, kToDisk,
                           &reversed), 0);
  expected = kFileRecord;
  expected.push_back(0x99);
  EXPECT_EQ(rec, expected);
}

// The double needs bytes 10 to 17 and the record ends at 14. The i16 and u32 fields before it are
// whole, yet they too must stay in file order.
TEST(ConvertRecord, RecordShorterThanItsLayoutIsRefused) {
  RecordLayout layout;
  ASSERT_EQ(decode_layout(kStoredLayout, kLittle, layout), 0);
  Bytes rec(kFileRecord.begin(), kFileRecord.begin() + 14);  // cut inside the double
  const Bytes before = rec;
  EXPECT_EQ(convert_record(rec, 14, layout, kToHost, nullptr), err::kFieldBeyondRecord);
  EXPECT_EQ(rec, before);
}

// Without its text every field of the layout has a fixed width: records
// that hold them all replay the walk's reversals, others take the walk.
TEST(ConvertRecord, FixedLayoutConvertsAsTheWalk) {
  // Leaving out the last four bytes removes the text block. The length, field count and block
  // count in the head must then be lowered to agree with what is left.
  Bytes image(kStoredLayout.begin(), kStoredLayout.end() - 4);
  image[4] = 0x20;  // length 16 + 4 x 4
  image[8] = 5;     // 5 fields
  image[12] = 4;    // 4 blocks
  RecordLayout layout;
  ASSERT_EQ(decode_layout(image, kLittle, layout), 0);
  EXPECT_TRUE(layout.fixed);
  // 2 + 2 + 4 + 1, one byte of padding, then 8 for the double: 18, with the padding included.
  EXPECT_EQ(layout.extent, 18u);
  RecordLayout walked;
  ASSERT_EQ(decode_layout(kStoredLayout, kLittle, walked), 0);
  EXPECT_FALSE(walked.fixed) << "a text ends at its delimiter";

  const Bytes file(kFileRecord.begin(), kFileRecord.begin() + 18);
  const Bytes host(kHostRecord.begin(), kHostRecord.begin() + 18);
  Bytes rec = file;
  rec.push_back(0x99);  // past the fields: as it is
  bool reversed = false;
  // Here the extra byte lies inside the length given, 19 against an extent of 18, so a record
  // longer than its fields must convert and keep its tail.
  ASSERT_EQ(convert_record(rec, 19, layout, kToHost, &reversed), 0);
  EXPECT_TRUE(reversed);
  Bytes expected = host;
  expected.push_back(0x99);
  EXPECT_EQ(rec, expected);
  ASSERT_EQ(convert_record(rec, 19, layout, kToDisk, &reversed), 0);
  expected = file;
  expected.push_back(0x99);
  EXPECT_EQ(rec, expected);

  // Cut inside the double: refused and left as it was, as by the walk.
  Bytes cut(file.begin(), file.begin() + 14);
  EXPECT_EQ(convert_record(cut, 14, layout, kToHost, nullptr), err::kFieldBeyondRecord);
  EXPECT_EQ(cut, Bytes(file.begin(), file.begin() + 14));
  // Cut after the u8: the fields before the cut converted, as by the walk.
  Bytes head(file.begin(), file.begin() + 9);
  // Length 9 ends right after the u8, between two fields, so it succeeds where 14 failed. The
  // missing padding byte at offset 9 is no error.
  ASSERT_EQ(convert_record(head, 9, layout, kToHost, nullptr), 0);
  EXPECT_EQ(head, Bytes(host.begin(), host.begin() + 9));
}

// A layout's plan converts every record exactly as the walk does: the
// same bytes, errors and undo, for every length a record can be cut to,
// both ways, over fields whose widths come from the record, a field the
// walk refuses and prefixes that claim more than the record holds.
TEST(ConvertRecord, PlanConvertsAsTheWalk) {
  struct LayoutCase {
    const char* name;
    std::uint8_t alignment;
    std::vector<convfld> blocks;
    Bytes record;
  };
  // Gives the bytes 1, 2, 3 and so on, so neighbours differ and a number reversed at the wrong
  // place or width shows. Beyond 255 the values wrap to 0 and go on.
  auto counting = [](std::size_t n) {
    Bytes bytes(n);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    return bytes;
  };
  // The sums given to counting follow the blocks. In the first layout 42 is 21 x 2, 44 is 11 x 4
  // and 40 is 5 x 8, each repeat counting one less than its fields, and the last 3 are spare bytes
  // past the fields. A changed block needs its term changed too.
  const std::vector<LayoutCase> layouts = {
      // Runs of numbers long enough to be reversed in whole 32-byte blocks,
      // with fields left over or none, at odd offsets and at even ones.
      {"long runs of each width, packed", 1,
       {{1, 0x18, 0}, {2, 0x21, 20}, {4, 0x3B, 10}, {8, 0x67, 4}, {1, 0x18, 0}, {8, 0x67, 3}, {4, 0x3B, 3}},
       counting(1 + 42 + 44 + 40 + 1 + 32 + 16 + 3)},
      {"long runs of each width, aligned", 2, {{2, 0x21, 16}, {8, 0x67, 7}, {1, 0x18, 0}, {4, 0x3B, 8}},
       counting(34 + 64 + 2 + 36)},
      {"numbers around texts", 2,
       {{2, 0x21, 1}, {0, 0x92, 0}, {4, 0x3B, 0}, {0, 0xA2, 0}, {8, 0x67, 0}, {0, 0x9A, 0}, {2, 0x29, 0}},
       {0x34, 0x12, 0x78, 0x56, 'a', 'b', 0x00, 0xEE, 0xD4, 0xC3, 0xB2, 0xA1, 0x02, 0x00, 'p', 'q',
        1, 2, 3, 4, 5, 6, 7, 8, 0x01, 'z', 0x11, 0x22}},
      {"four-byte prefix, packed", 1, {{1, 0x18, 0}, {0, 0xAA, 0}, {4, 0x33, 2}},
       {0x7F, 0x03, 0x00, 0x00, 0x00, 'x', 'y', 'z', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"prefix claiming more than there is", 2, {{2, 0x21, 0}, {0, 0xA2, 0}, {4, 0x3B, 0}},
       {0x01, 0x02, 0xFF, 0x7F, 'a', 'b', 0x10, 0x20, 0x30, 0x40}},
      {"a type the walk refuses after a text", 2, {{2, 0x29, 0}, {0, 0x92, 0}, {4, 0xB8, 0}, {2, 0x21, 0}},
       {0x01, 0x02, 'k', 0x00, 1, 2, 3, 4, 5, 6}},
      {"a field shorter than it reverses", 2, {{4, 0x3B, 0}, {2, 0x33, 0}}, {1, 2, 3, 4, 5, 6}},
      {"fixed widths only", 2, {{2, 0x21, 0}, {1, 0x18, 0}, {4, 0x3B, 1}, {3, 0x80, 0}},
       {1, 2, 3, 0xEE, 4, 5, 6, 7, 8, 9, 10, 11, 'a', 'b', 'c'}},
      // Short numbers of every width side by side, with single bytes
      // between: fields that end inside a 16-byte span share it, one that
      // crosses its end starts the next, and the last ones lie too near
      // the record's end for a span of their own.
      {"short numbers of mixed widths, packed", 1,
       {{2, 0x21, 0}, {4, 0x3B, 0}, {1, 0x18, 0}, {8, 0x67, 0}, {2, 0x21, 2}, {1, 0x18, 1}, {4, 0x3B, 1},
        {8, 0x67, 1}, {1, 0x18, 0}, {2, 0x21, 0}, {4, 0x3B, 0}, {8, 0x67, 0}, {4, 0x3B, 0}, {2, 0x21, 0}},
       counting(2 + 4 + 1 + 8 + 6 + 2 + 8 + 16 + 1 + 2 + 4 + 8 + 4 + 2 + 5)},
      {"short numbers of mixed widths, aligned, beside a long run", 2,
       {{4, 0x3B, 0}, {2, 0x21, 0}, {8, 0x67, 0}, {2, 0x21, 1}, {4, 0x3B, 9}, {1, 0x18, 0}, {8, 0x67, 2},
        {2, 0x21, 0}, {4, 0x3B, 0}},
       counting(4 + 2 + 2 + 8 + 4 + 40 + 2 + 24 + 2 + 4 + 3)},
      // A long run whose last fields fill no whole block, then short
      // numbers that end the record: the run's blocks, and windows that
      // overlap each other and the run for what is left.
      {"long runs with fields left over, short numbers at the end", 2,
       {{8, 0x80, 0}, {4, 0x3B, 0}, {2, 0x21, 1}, {8, 0x67, 38}, {4, 0x3B, 0}, {2, 0x21, 0}},
       counting(8 + 4 + 4 + 312 + 4 + 2)},
      {"numbers in a record shorter than a window", 2, {{4, 0x3B, 0}, {2, 0x21, 1}, {1, 0x18, 0}},
       counting(4 + 4 + 1)},
  };
  for (const LayoutCase& lc : layouts) {
    SCOPED_TRACE(lc.name);
    RecordLayout layout;
    // The head is built directly and not decoded from an image, so its counts must be made to
    // agree with the blocks here. Fields start at 0 and are summed in the loop below.
    layout.map = {2, lc.alignment, 0x00, 0x20, static_cast<std::uint32_t>(16 + 4 * lc.blocks.size()), 0,
                  static_cast<std::uint32_t>(lc.blocks.size())};
    for (const convfld& b : lc.blocks) layout.map.fields += b.repeat + 1u;
    layout.blocks = lc.blocks;
    // Called by hand because these layouts do not pass through decode_layout. It comes after the
    // map and blocks are complete, since the plan is made from them.
    plan_layout(layout);
    ASSERT_TRUE(layout.planned);
    // The first words of a case's name choose these checks, so renaming a case can silently drop
    // them.
    if (std::string(lc.name).starts_with("long runs") || std::string(lc.name).starts_with("short numbers")) {
      EXPECT_TRUE(layout.fixed);
    }
#if defined(__x86_64__) && defined(__GNUC__)
    // Where the vector unit is there, the short numbers take its shuffles.
    if (std::string(lc.name).starts_with("short numbers") && __builtin_cpu_supports("avx2")) {
      EXPECT_FALSE(layout.windows.empty());
    }
#endif
    // Both directions start from the same bytes, so a prefix means something else to disk: 02 00
    // is 2 in file order but 512 in host order, more than the whole 28-byte record of the case
    // with numbers around texts. That way exercises the refusal as well.
    for (const int direction : {kToHost, kToDisk}) {
      // Includes length 0 and the full size, so the cuts fall inside numbers, prefixes, texts and
      // padding as well as between fields.
      for (std::uint32_t length = 0; length <= lc.record.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "direction " << direction << ", length " << length);
        Bytes walked = lc.record;
        Bytes planned = lc.record;
        bool walked_reversed = false;
        // Starts unlike the walk's flag, so a planned conversion that leaves it unwritten cannot
        // match by chance when nothing was reversed. Unlike in run, the flags are compared after
        // errors too.
        bool planned_reversed = true;
        // The walk gives the expected result, so no bytes are written by hand for these layouts.
        // It must be given kRecordOrder, the order that convert_record uses without being told.
        const std::int16_t want = ixconvert1(walked, &layout.map, layout.blocks, length, layout.map.delimiter,
                                             direction, kRecordOrder, &walked_reversed);
        EXPECT_EQ(convert_record(planned, length, layout, direction, &planned_reversed), want);
        EXPECT_EQ(planned, walked);
        EXPECT_EQ(planned_reversed, walked_reversed);
      }
    }
  }
}

TEST(DecodeLayout, DamagedMaps) {
  struct DCase { std::string name; Bytes image; };
  // Six blocks would need 16 + 4 x 6 = 40 bytes, and the image has 36.
  Bytes too_many = kStoredLayout;
  too_many[12] = 6;  // six blocks counted, five stored
  // In 32 bits the wrapped size would be 16 + 20 = 36, exactly the size of this image, so a check
  // done in that width would accept the count.
  Bytes huge = kStoredLayout;
  huge[15] = 0x40;  // 0x40000005 blocks: 16 + 4 x count wraps a 32-bit size
  const std::vector<DCase> cases = {
      {"shorter than the head", Bytes(kStoredLayout.begin(), kStoredLayout.begin() + 15)},
      {"more blocks counted than stored", too_many},
      {"block count near the top of the range", huge},
  };
  for (const DCase& c : cases) {
    RecordLayout layout;
    EXPECT_EQ(decode_layout(c.image, kLittle, layout), err::kDefinitionTooLarge) << c.name;
  }
}

// Adds up the widths and field counts of each engine table and compares them with the structure's
// size and the head's own count. A block changed without its head, or a repeat that is one off,
// shows here.
TEST(EngineTables, DescribeTheirStructuresSizes) {
  struct TCase { const char* name; const convmap& map; std::span<const convfld> blocks; std::size_t bytes; };
  const TCase cases[] = {
      {"header", ixhdrcmap, ixhdrcfld, 128},    {"node", ixnodcmap, ixnodcfld, 18},
      {"var", ixvarcmap, ixvarcfld, 10},        {"sup", ixsupcmap, ixsupcfld, 18},
      {"del", ixdelcmap, ixdelcfld, 5},         {"res", ixrescmap, ixrescfld, 30},
      {"fdf", ixfdfcmap, ixfdfcfld, 272},       {"seq", ixseqcmap, ixseqcfld, 512},
      {"sct", ixsctcmap, ixsctcfld, 16},        {"map", ixmapcmap, ixmapcfld, 16},
      {"blk", ixblkcmap, ixblkcfld, 4},         {"fil", ixfilcmap, ixfilcfld, 18},
      {"fil2", ixfilcmap2, ixfilcfld2, 32},     {"idx", ixidxcmap, ixidxcfld, 12},
      {"seg", ixsegcmap, ixsegcfld, 6},         {"cih", ixcihcmap, ixcihcfld, 4},
      {"cib", ixcibcmap, ixcibcfld, 8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.map.blocks, c.blocks.size());
    std::size_t bytes = 0, fields = 0;
    for (const convfld& b : c.blocks) {
      // Widened before multiplying, and one is added because repeat leaves out the first field of
      // its block.
      bytes += std::size_t{b.length} * (b.repeat + 1u);
      fields += b.repeat + 1u;
    }
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(fields, c.map.fields);
    // Alignment 1 is what lets the plain sum of widths stand for the structure's size: with
    // alignment 2 an odd offset could bring padding that the sum does not count.
    EXPECT_EQ(c.map.alignment, 1);
  }
}

}  // namespace
}  // namespace isam
