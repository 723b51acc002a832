/*
 * Checks the change of a record field's bytes into key bytes that sort, byte by byte, as the
 * field's values do, and the way back. A mode is a base mode in the low four bits plus options:
 * 0x10 descending, 0x20 alternate sequence, 0x40 right-justify. SegmentEnv supplies what a mode
 * may need besides: the sequence, the record layout and whether numbers are held in disk order.
 * Both directions work in place on the caller's buffer, so the helper takes its bytes by value and
 * returns the changed copy. Tables of worked cases cover results, refusals, the shortcut for
 * unchanged segments and the choice of base mode.
 */
#include "isam/access/segment_transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "codec/byte_order.h"
#include "isam/core/errors.h"
#include "testing/hex_bytes.h"

namespace isam {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::hexBytes;

// Entry b of the test sequence is 0x5A00 | (b ^ 0x20): a high byte that must
// be ignored and a low byte that swaps the cases of letters.
struct CaseSwapSequence {
  // The swap touches every byte, not just letters: 0x61 gives 0x41, but the digit 0x31 gives 0x11,
  // which the expected keys below rely on.
  CaseSwapSequence() {
    for (int b = 0; b < 256; ++b) {
      const auto entry = static_cast<std::uint16_t>(0x5A00 | (b ^ 0x20));
      std::memcpy(bytes + 2 * b, &entry, 2);  // the processor's order, as the cache holds it
    }
  }
  std::uint8_t bytes[512];
};

// Fields: 0 int32 (0x33), 1 uint16 (0x29), 2 double (0x67), 3 text (0x80, 8),
// 4 decimal (0x68), 5 and 6 int16 (0x21, one block repeated), 7 delimited (0x92).
RecordLayout test_layout(std::uint8_t pad = 0x20) {
  RecordLayout layout;
  layout.blocks = {{4, 0x33, 0}, {2, 0x29, 0}, {8, 0x67, 0}, {8, 0x80, 0},
                   {10, 0x68, 0}, {2, 0x21, 1}, {0, 0x92, 0}};
  // Seven blocks describe eight fields, because the int16 block counts one repeat. The size is 16
  // + 4 * 7 = 44 bytes.
  layout.map = {2, 2, 0x00, pad, 16 + 4 * 7, 8, 7};
  return layout;
}

// Returns the bytes even when the call is refused, so a caller can check that they were left
// alone. Without an error pointer the result code is dropped.
Bytes transformed(std::uint16_t mode, Bytes bytes, const SegmentEnv& env, std::int16_t position = 0,
                  int* error = nullptr) {
  const int e = icttseg(position, mode, static_cast<std::uint16_t>(bytes.size()), bytes.data(), env);
  if (error != nullptr) *error = e;
  return bytes;
}

TEST(SegmentTransform, KeyBytesOfEveryBaseModeAndOption) {
  const CaseSwapSequence sequence;
  const RecordLayout layout = test_layout();
  const RecordLayout star_pad = test_layout('*');
  const SegmentEnv plain;
  const SegmentEnv disk{{}, nullptr, true};
  const SegmentEnv seq{{sequence.bytes}, nullptr, false};
  const SegmentEnv fields{{}, &layout, false};
  const SegmentEnv fields_disk{{}, &layout, true};
  const SegmentEnv stars{{}, &star_pad, false};

  struct Case {
    const char* name;
    std::uint16_t mode;
    std::int16_t position;
    const SegmentEnv* env;
    const char* in;
    const char* out;
  };
  // Signed integers flip the top bit: -1 becomes 7F FF FF FF and 1 becomes 80 00 00 01, so
  // negatives sort first. Negative floats are complemented whole and positive ones get the top bit
  // set. Descending complements the finished key, so 00 01 becomes FF FE. A negative packed
  // decimal takes a zero sign nibble and the nines' complement of its digits: 0 1 2 3 4 turns into
  // 9 8 7 6 5.
  const Case cases[] = {
      {"bytes unchanged", 0, 0, &plain, "61 00 FF", "61 00 FF"},
      {"mode 7 unchanged", 7, 0, &plain, "61 00 FF", "61 00 FF"},
      {"unsigned 258", 1, 0, &plain, "00 00 01 02", "00 00 01 02"},
      {"unsigned 258 held in disk order", 1, 0, &disk, "02 01 00 00", "00 00 01 02"},
      {"serial number", 3, 0, &disk, "02 01 00 00", "00 00 01 02"},
      {"descending unsigned 1", 0x11, 0, &plain, "00 01", "FF FE"},
      {"signed -1", 8, 0, &plain, "FF FF FF FF", "7F FF FF FF"},
      {"signed 1", 8, 0, &plain, "00 00 00 01", "80 00 00 01"},
      {"signed 1 held in disk order", 8, 0, &disk, "01 00 00 00", "80 00 00 01"},
      {"descending signed -1", 0x18, 0, &plain, "FF FF FF FF", "80 00 00 00"},
      {"float -2.0", 9, 0, &plain, "C0 00 00 00 00 00 00 00", "3F FF FF FF FF FF FF FF"},
      {"float +2.0", 9, 0, &plain, "40 00 00 00 00 00 00 00", "C0 00 00 00 00 00 00 00"},
      {"float +2.0 held in disk order", 9, 0, &disk, "00 00 00 00 00 00 00 40", "C0 00 00 00 00 00 00 00"},
      {"descending float -2.0", 0x19, 0, &plain, "C0 00 00 00 00 00 00 00", "C0 00 00 00 00 00 00 00"},
      {"descending float +2.0", 0x19, 0, &plain, "40 00 00 00 00 00 00 00", "3F FF FF FF FF FF FF FF"},
      {"upper case", 2, 0, &plain, "61 62 63 31", "41 42 43 31"},
      {"upper case leaves other bytes", 5, 0, &plain, "7A 7B 60 E1", "5A 7B 60 E1"},
      {"upper case then the sequence", 34, 0, &seq, "61 62 63 31", "61 62 63 11"},
      {"sequence alone", 0x20, 0, &seq, "41 7A 00", "61 5A 20"},
      {"sequence option without a sequence", 0x20, 0, &plain, "41 7A 00", "41 7A 00"},
      {"sequence then descending", 0x30, 0, &seq, "41", "9E"},
      {"right-justify blanks", 0x40, 0, &plain, "61 62 20 20", "62 61 20 20"},
      {"right-justify zeros", 0x40, 0, &plain, "61 62 00 00", "62 61 20 20"},
      {"right-justify full", 0x40, 0, &plain, "61 62 63", "63 62 61"},
      {"right-justify all blank", 0x40, 0, &plain, "20 00 20", "20 20 20"},
      {"right-justify with the layout's pad", 0x40, 0, &stars, "61 2A 00", "61 2A 2A"},
      {"packed decimal positive", 6, 0, &plain, "00 12 34", "F0 12 34"},
      {"packed decimal negative", 6, 0, &plain, "10 12 34", "09 87 65"},
      {"decimal 52e2", 10, 0, &plain, "00 02 25 00 00 00 00 00 00 00", "01 74 25 00 00 00 00 00 00 00"},
      {"decimal -52e2", 10, 0, &plain, "80 02 25 00 00 00 00 00 00 00", "00 74 25 00 00 00 00 00 00 00"},
      {"decimal zero", 10, 0, &plain, "00 00 00 00 00 00 00 00 00 00", "01 70 00 00 00 00 00 00 00 00"},
      {"decimal of sixteen digits", 10, 0, &plain, "00 FE 21 43 65 87 09 21 43 65",
       "01 7E 65 43 21 09 87 65 43 21"},
      {"decimal odd shift", 10, 0, &plain, "00 00 00 00 00 00 00 00 00 01", "01 7F 10 00 00 00 00 00 00 00"},
      {"layout int32", 12, 0, &fields, "FF FF FF FF", "7F FF FF FF"},
      {"layout uint16 held in disk order", 12, 1, &fields_disk, "02 01", "01 02"},
      {"layout double", 14, 2, &fields, "C0 00 00 00 00 00 00 00", "3F FF FF FF FF FF FF FF"},
      {"layout text, mode 12", 12, 3, &fields, "61 62", "61 62"},
      {"layout text, mode 13", 13, 3, &fields, "61 62", "41 42"},
      {"layout text, mode 15", 15, 7, &fields, "61 62", "41 42"},
      {"layout decimal", 12, 4, &fields, "00 02 25 00 00 00 00 00 00 00", "01 74 25 00 00 00 00 00 00 00"},
      {"layout repeated block, second field", 12, 6, &fields, "FF FE", "7F FE"},
      {"layout descending int32", 0x1C, 0, &fields, "00 00 00 01", "7F FF FF FE"},
  };
  // Options follow the base mode in a fixed order. In mode 34, 0x61 is raised to 0x41 and the
  // sequence then gives 0x61 again; in mode 0x30, 0x41 goes through the sequence to 0x61 and is
  // complemented to 0x9E.
  for (const Case& c : cases) {
    int error = -1;
    const Bytes out = transformed(c.mode, hexBytes(c.in), *c.env, c.position, &error);
    EXPECT_EQ(error, 0) << c.name;
    EXPECT_EQ(out, hexBytes(c.out)) << c.name;
  }
}

TEST(SegmentTransform, RefusedModesLeaveTheBytes) {
  const RecordLayout layout = test_layout();
  const SegmentEnv plain;
  const SegmentEnv fields{{}, &layout, false};
  struct Case {
    std::uint16_t mode;
    std::int16_t position;
    const SegmentEnv* env;
    std::size_t length;
    int error;
  };
  // 446 answers base mode 11, the 0x100 bit and a decimal segment shorter than ten bytes. The
  // layout modes give 199 when there is no layout and 433 when the position lies outside fields 0
  // to 7.
  const Case cases[] = {
      {11, 0, &plain, 4, 446},   {0x100, 0, &plain, 4, 446}, {0x101, 0, &plain, 4, 446},
      {0x11B, 0, &plain, 4, 446}, {10, 0, &plain, 9, 446},   {12, 0, &plain, 4, 199},
      {15, 0, &plain, 4, 199},   {12, 8, &fields, 4, 433},   {13, -1, &fields, 4, 433},
      {12, 4, &fields, 4, 446},  // a decimal field, but only four bytes of key
  };
  for (const Case& c : cases) {
    // The filler is a lower-case letter, which upper-casing or complementing would alter, so a
    // change made before the refusal would show.
    const Bytes in(c.length, 0x61);
    int error = 0;
    EXPECT_EQ(transformed(c.mode, in, *c.env, c.position, &error), in) << c.mode;
    EXPECT_EQ(error, c.error) << c.mode;
  }
}

// A segment the assembly skips is one the transformation would leave as it
// is, for every mode, record order and sequence; and the skip covers the
// plain segments a key is mostly made of.
TEST(SegmentTransform, SkippedSegmentsAreThoseLeftUnchanged) {
  const CaseSwapSequence sequence;
  const RecordLayout layout = test_layout();
  // Ten bytes, the length a decimal segment needs, with zeros, blanks, letters of both cases and
  // bytes above 0x7F among them.
  const Bytes bytes = hexBytes("00 01 7F 80 FF 20 61 7A 41 5A");
  int skipped = 0;
  for (const SegmentEnv& env : {SegmentEnv{}, SegmentEnv{{}, nullptr, true}, SegmentEnv{{sequence.bytes}, nullptr, false},
                                SegmentEnv{{sequence.bytes}, &layout, true}}) {
    for (std::uint32_t mode = 0; mode <= 0x1FF; ++mode) {
      const auto m = static_cast<std::uint16_t>(mode);
      // The promise runs one way: a mode reported as unchanged must leave the bytes alone and
      // succeed. A mode reported as changing is not examined here.
      if (!icttseg_leaves_unchanged(m, env)) continue;
      ++skipped;
      int error = -1;
      EXPECT_EQ(transformed(m, bytes, env, 0, &error), bytes) << "mode " << mode;
      EXPECT_EQ(error, IX_NO_ERROR) << "mode " << mode;
    }
  }
  EXPECT_TRUE(icttseg_leaves_unchanged(0, SegmentEnv{}));
  EXPECT_TRUE(icttseg_leaves_unchanged(1, SegmentEnv{}));
  EXPECT_TRUE(icttseg_leaves_unchanged(kSegAltSequence, SegmentEnv{}));
  // An unsigned number already in key order needs no work, but one held in disk order has to be
  // reversed. Likewise the sequence option does nothing until a sequence is supplied.
  EXPECT_FALSE(icttseg_leaves_unchanged(1, SegmentEnv{{}, nullptr, true}));
  EXPECT_FALSE(icttseg_leaves_unchanged(kSegAltSequence, SegmentEnv{{sequence.bytes}, nullptr, false}));
  EXPECT_GT(skipped, 0);
}

TEST(SegmentTransform, KeysOrderAsTheirValues) {
  const SegmentEnv plain;
  // Vectors of unsigned bytes compare lexicographically, so is_sorted judges the keys as a
  // byte-by-byte key comparison would.
  const auto sorted_by_key = [&](std::uint16_t mode, const std::vector<Bytes>& values) {
    std::vector<Bytes> keys;
    for (const Bytes& v : values) keys.push_back(transformed(mode, v, plain));
    return std::is_sorted(keys.begin(), keys.end());
  };

  std::vector<Bytes> ints;
  // The extremes span the whole key range: the minimum, 80 00 00 00, becomes all zeros and the
  // maximum all FF, while -1 and 0 meet at 7F FF FF FF and 80 00 00 00.
  for (std::int32_t v : {std::numeric_limits<std::int32_t>::min(), -1000000, -258, -1, 0, 1, 258,
                         std::numeric_limits<std::int32_t>::max()}) {
    Bytes b(4);
    codec::store_be32(b.data(), static_cast<std::uint32_t>(v));
    ints.push_back(b);
  }
  std::vector<Bytes> reals;
  for (double v : {-std::numeric_limits<double>::infinity(), -1e300, -2.5, -0.5, 0.0, 0.25, 2.0, 1e300}) {
    Bytes b(8);
    codec::store_be_f64(b.data(), v);
    reals.push_back(b);
  }
  EXPECT_TRUE(sorted_by_key(8, ints));
  EXPECT_TRUE(sorted_by_key(9, reals));
  // Descending keys must rise while the values fall, so the same values are fed in from the
  // largest down.
  std::reverse(ints.begin(), ints.end());
  std::reverse(reals.begin(), reals.end());
  EXPECT_TRUE(sorted_by_key(0x18, ints));
  EXPECT_TRUE(sorted_by_key(0x19, reals));
}

TEST(SegmentTransform, UndoGivesTheValueBack) {
  const RecordLayout layout = test_layout();
  const SegmentEnv plain;
  const SegmentEnv disk{{}, nullptr, true};
  const SegmentEnv fields{{}, &layout, false};
  struct Case {
    std::uint16_t mode;
    std::int16_t position;
    const SegmentEnv* env;
    const char* value;
  };
  // Descending floats and the reversing option over signed values are the
  // cases where the options must come off before the sign rules.
  const Case cases[] = {
      {1, 0, &plain, "00 00 01 02"},          {1, 0, &disk, "02 01 00 00"},
      {0x51, 0, &disk, "02 01 00 00"},        {8, 0, &plain, "FF FF FF FE"},
      {8, 0, &disk, "FE FF FF FF"},           {0x18, 0, &plain, "00 00 00 05"},
      {0x48, 0, &plain, "80 00 00 01"},       {0x58, 0, &disk, "01 00 00 80"},
      {9, 0, &plain, "C0 00 00 00 00 00 00 00"}, {9, 0, &plain, "40 00 00 00 00 00 00 00"},
      {0x19, 0, &plain, "C0 00 00 00 00 00 00 00"}, {0x19, 0, &plain, "40 00 00 00 00 00 00 00"},
      {0x49, 0, &plain, "C0 00 00 00 00 00 00 01"}, {0x59, 0, &disk, "01 00 00 00 00 00 00 40"},
      {0x10, 0, &plain, "61 00 FF"},          {12, 0, &fields, "FF FF FF 9C"},
      {0x1E, 2, &fields, "BF F0 00 00 00 00 00 00"},
      {10, 0, &plain, "00 7E 65 43 21 09 87 65 43 21"},  // already normalised
  };
  for (const Case& c : cases) {
    const Bytes value = hexBytes(c.value);
    Bytes key = transformed(c.mode, value, *c.env, c.position);
    // For 0x19 the float -2.0 has the key C0 followed by zeros. Taking the descending option off
    // first gives 3F FF and so on, whose clear top bit marks a negative, and complementing that
    // restores C0 00. With the sign rule first, the set top bit would pass for a positive number
    // and the value would come back wrong.
    ASSERT_EQ(ictuseg(c.position, c.mode, static_cast<std::uint16_t>(key.size()), key.data(), *c.env), 0);
    EXPECT_EQ(key, value) << "mode " << c.mode << " value " << c.value;
  }
}

TEST(SegmentTransform, UndoLimits) {
  const SegmentEnv plain;
  // Upper case, right-justification and the normalising shift stay.
  Bytes upper = transformed(2, hexBytes("61 31"), plain);
  ASSERT_EQ(ictuseg(0, 2, 2, upper.data(), plain), 0);
  EXPECT_EQ(upper, hexBytes("41 31"));

  Bytes justified = transformed(0x40, hexBytes("61 62 20"), plain);
  // The key is 62 61 20, the justified text in reverse. Undo turns it round to 20 61 62 and cannot
  // tell that the blank once stood at the end.
  ASSERT_EQ(ictuseg(0, 0x40, 3, justified.data(), plain), 0);
  EXPECT_EQ(justified, hexBytes("20 61 62"));

  Bytes decimal = transformed(10, hexBytes("80 02 25 00 00 00 00 00 00 00"), plain);
  // The digit pair 25 moves up seven bytes, which is fourteen digits, so the exponent byte drops
  // from 02 to F4, that is 2 - 14 = -12.
  ASSERT_EQ(ictuseg(0, 10, 10, decimal.data(), plain), 0);
  EXPECT_EQ(decimal, hexBytes("01 F4 00 00 00 00 00 00 00 25"));  // the same value, normalised

  // Modes 6 and 7 are accepted when a key is made but have no way back; 11 and the 0x100 bit are
  // refused in both directions.
  for (std::uint16_t mode : {6, 7, 11, 0x100, 0x116}) {
    Bytes b = hexBytes("12 34");
    EXPECT_EQ(ictuseg(0, mode, 2, b.data(), plain), 446) << mode;
    EXPECT_EQ(b, hexBytes("12 34"));
  }
}

TEST(SegmentTransform, LayoutTypeToBaseMode) {
  struct Case {
    std::uint8_t type;
    std::uint16_t base12, base13;
  };
  // Pairs such as 0x20 and 0x27 are the two ends of a run of eight types that share a base mode.
  // Modes 13 and 15 differ from 12 and 14 just where the base mode is 0, which they turn into
  // upper case, 2.
  const Case cases[] = {
      {0x08, 0, 2},  {0x18, 0, 2},  {0x20, 8, 8},  {0x27, 8, 8},  {0x28, 1, 1},  {0x2F, 1, 1},
      {0x33, 8, 8},  {0x3B, 1, 1},  {0x43, 8, 8},  {0x4B, 1, 1},  {0x53, 1, 1},  {0x5B, 9, 9},
      {0x67, 9, 9},  {0x68, 10, 10}, {0x6F, 10, 10}, {0x70, 9, 9}, {0x78, 1, 1}, {0x7F, 1, 1},
      {0x80, 0, 2},  {0x92, 0, 2},  {0xAA, 0, 2},  {0xAB, 0, 2},  {0xFF, 0, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layout_base_mode(12, c.type), c.base12) << int{c.type};
    EXPECT_EQ(layout_base_mode(14, c.type), c.base12) << int{c.type};
    EXPECT_EQ(layout_base_mode(13, c.type), c.base13) << int{c.type};
    EXPECT_EQ(layout_base_mode(15, c.type), c.base13) << int{c.type};
  }
}

}  // namespace
}  // namespace isam
