/*
 * Builds index keys out of record bytes and compares them byte by byte with hand-worked keys. A
 * test describes the record with make_layout, or passes no layout at all, and hands its segment
 * list to gather, which wraps record, layout and fixed length into a KeyRecord and runs gather_key
 * into a prefilled buffer. What comes back is the error result and, on success, the key cut to its
 * reported length. Later tests call padrec, padrec2 and chkvfin directly, without a segment list.
 * Tests share no state, since each builds its own layouts and records.
 */
#include "isam/access/key_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "isam/core/errors.h"
#include "testing/hex_bytes.h"

namespace isam {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing_support::hexBytes;

// A layout as a data file caches it, planned; without its plan a key walks
// the fields before the one it names, which must give the same keys.
RecordLayout make_layout(std::vector<convfld> blocks, bool planned = true) {
  RecordLayout layout;
  // A block stands for its repeat count plus one fields, so {2, 0x21, 2} adds three. The nine
  // blocks of host_layout have no repeats and give nine fields, numbered 0 to 8.
  std::uint32_t fields = 0;
  for (const convfld& b : blocks) fields += b.repeat + 1u;
  layout.map = {2, 2, 0x00, 0x20, static_cast<std::uint32_t>(16 + 4 * blocks.size()), fields,
                static_cast<std::uint32_t>(blocks.size())};
  // The blocks move only after their size has gone into the map, and planning comes last because
  // it needs both the map and the blocks in place.
  layout.blocks = std::move(blocks);
  if (planned) plan_layout(layout);
  return layout;
}

// A host-layout record of 41 bytes over every kind of field a key can name.
// Offset: field (layout type) = bytes
//    0: 0 u16 (29) = 01 02          2: 1 prefixed text (9A) = 03 "abc"
//    6: 2 i32 (33) = -2            10: 3 delimited (92) = "xy" 00
//   13: one padding byte           14: 4 double (67) = 2.0
//   22: 5 prefixed text (A2) = 00 02 "pq"
//   26: 6 text (80, 4) = "abcd"    30: 7 text to a delimiter (90, 6) = "mn" 00 "zzz"
//   36: 8 prefixed text (98, 5) = 02 "rs" "XX"
RecordLayout host_layout(bool planned = true) {
  // Each block is length, type, repeat. Where the length is 0, the field's extent comes from the
  // record's own prefix or delimiter, so the offsets of later fields depend on the data.
  return make_layout({{2, 0x29, 0}, {0, 0x9A, 0}, {4, 0x33, 0}, {0, 0x92, 0}, {8, 0x67, 0},
                      {0, 0xA2, 0}, {4, 0x80, 0}, {6, 0x90, 0}, {5, 0x98, 0}},
                     planned);
}

// The padding byte EE occurs in no expected key, so a field read one byte early shows up in the
// comparison.
Bytes host_record() {
  return hexBytes(
      "01 02  03 61 62 63  FF FF FF FE  78 79 00  EE  40 00 00 00 00 00 00 00"
      "00 02 70 71  61 62 63 64  6D 6E 00 7A 7A 7A  02 72 73 58 58");
}

struct Gathered {
  KeyGather result;
  Bytes key;
};

Gathered gather(const std::vector<KeySegment>& segments, const Bytes& record, const RecordLayout* layout,
                std::uint32_t fixed_length = 0, std::size_t key_size = 64) {
  Gathered g;
  // The filler makes a byte that gather_key counts but never writes visible in the key. After an
  // error the key keeps its full size and holds nothing to compare.
  g.key.assign(key_size, 0xCC);
  const KeyRecord source{record, fixed_length, layout, false};
  g.result = gather_key(segments, source, g.key);
  if (g.result.error == 0) g.key.resize(g.result.length);
  return g;
}

TEST(KeyFields, SegmentListsOverAHostLayoutRecord) {
  for (const bool planned : {true, false}) {
    SCOPED_TRACE(planned ? "planned layout" : "layout without a plan");
    const RecordLayout layout = host_layout(planned);
    const Bytes record = host_record();
    ASSERT_EQ(record.size(), 41u);
    struct Case {
      const char* name;
      std::vector<KeySegment> segments;
      const char* key;
    };
    // A segment is position, length, mode. In modes 0 to 2 here the position is a byte offset, in
    // 12 to 15 a layout field number. Segments are joined in list order, not record order: fields
    // 2, 4 and 0 lie at offsets 6, 14 and 0 and give 4 + 8 + 2 = 14 key bytes. Offset 39 with
    // length 2 ends exactly at 41, which is still allowed.
    const Case cases[] = {
        {"offsets", {{0, 2, 1}, {26, 4, 2}}, "01 02 61 62 63 64"},
        {"offset segment ending at the record's end", {{39, 2, 0}}, "58 58"},
        {"layout numbers are copied", {{2, 4, 12}, {4, 8, 12}, {0, 2, 12}},
         "FF FF FF FE 40 00 00 00 00 00 00 00 01 02"},
        {"one-byte prefixed text", {{1, 5, 14}}, "61 62 63 20 20"},
        {"prefixed text cut to the segment", {{1, 2, 15}}, "61 62"},
        {"two-byte prefixed text", {{5, 4, 12}}, "70 71 20 20"},
        {"delimited text", {{3, 4, 14}}, "78 79 20 20"},
        {"row text with a delimiter, modes 12 and 13 copy it", {{7, 6, 13}}, "6D 6E 00 7A 7A 7A"},
        {"row text with a delimiter, modes 14 and 15 end it", {{7, 6, 14}}, "6D 6E 20 20 20 20"},
        {"row text with a prefix", {{8, 4, 12}}, "72 73 20 20"},
        {"plain text after variable fields", {{6, 4, 13}}, "61 62 63 64"},
        {"the list ends at a negative position", {{0, 2, 0}, {-1, 4, 0}, {26, 4, 0}}, "01 02"},
    };
    for (const Case& c : cases) {
      const Gathered g = gather(c.segments, record, &layout);
      EXPECT_EQ(g.result.error, 0) << c.name;
      EXPECT_EQ(g.key, hexBytes(c.key)) << c.name;
    }
  }
}

TEST(KeyFields, DelimitedFieldsAfterTheFixedPart) {
  // "FIX1", then "ab" 00, "cde" 00 and "f" without a delimiter at the end.
  const Bytes record = hexBytes("46 49 58 31  61 62 00  63 64 65 00  66");
  struct Case {
    std::int16_t field;
    std::uint16_t length;
    const char* key;
  };
  // Modes 4 and 5 count delimited fields from 0 after the fixed length. Field 1 is "cde": length 2
  // cuts it to "cd", length 5 adds two blanks. Field 2 has no delimiter, so the record's end
  // closes it.
  const Case cases[] = {
      {0, 4, "61 62 20 20"}, {1, 2, "63 64"}, {1, 5, "63 64 65 20 20"}, {2, 3, "66 20 20"},
  };
  for (const Case& c : cases) {
    const Gathered g = gather({{c.field, c.length, 4}}, record, nullptr, 4);
    EXPECT_EQ(g.result.error, 0) << c.field;
    EXPECT_EQ(g.key, hexBytes(c.key)) << c.field;
  }

  // The layout's pad and delimiter bytes take over from blank and 0.
  RecordLayout layout = make_layout({{4, 0x80, 0}});
  // Both bytes change after the layout was planned, and the gather must still use them: field 0
  // ends at the first semicolon, and field 1, "b", is filled up with two dots.
  layout.map.delimiter = ';';
  layout.map.pad = '.';
  const Bytes semis = hexBytes("46 49 58 31  61 3B 62 3B");
  const Gathered g = gather({{1, 3, 5}}, semis, &layout, 4);
  EXPECT_EQ(g.result.error, 0);
  EXPECT_EQ(g.key, hexBytes("62 2E 2E"));

  // The record is 12 bytes long. Fields 0 to 2 use it up, so there is no field 3; a fixed part of
  // 12 leaves nothing for field 0, and one of 40 already lies past the end.
  for (const auto& [field, fixed] : {std::pair{3, 4u}, std::pair{0, 12u}, std::pair{0, 40u}}) {
    const Gathered past = gather({{static_cast<std::int16_t>(field), 2, 5}}, record, nullptr, fixed);
    EXPECT_EQ(past.result.error, IX_SEG_BEYOND_RECORD) << field << " after " << fixed;
    EXPECT_TRUE(past.result.data_file);
  }
}

TEST(KeyFields, RefusalsNeverReadPastTheRecord) {
  for (const bool planned : {true, false}) {
    SCOPED_TRACE(planned ? "planned layout" : "layout without a plan");
    const RecordLayout layout = host_layout(planned);
    const Bytes record = host_record();
    Bytes long_prefix = record;
    // Field 2 would then start at 2 + 1 + 255 = 258, far outside the 41 bytes.
    long_prefix[2] = 0xFF;  // field 1 now claims 255 bytes
    const Bytes cut_in_delimited(record.begin(), record.begin() + 12);  // field 3 without its 00
    const Bytes cut_at_prefix(record.begin(), record.begin() + 23);     // field 5's prefix half there
    const Bytes hundred(100, 0x41);
    const Bytes one_byte(record.begin(), record.begin() + 1);

    struct Case {
      const char* name;
      std::vector<KeySegment> segments;
      const Bytes* record;
      const RecordLayout* layout;
      int error;
    };
    // Most cases fail while passing over an earlier field or at the wanted field's own end: 98 + 6
    // = 104 exceeds 100, and 40 + 2 = 42 exceeds 41 although the first segment fits. In the last
    // case both segments fit the record, but 40 + 30 = 70 exceeds the 64-byte key.
    const Case cases[] = {
        {"six bytes at offset 98 of 100", {{98, 6, 0}}, &hundred, nullptr, IX_SEG_BEYOND_RECORD},
        {"a later segment beyond the record", {{0, 2, 0}, {40, 2, 1}}, &record, &layout, IX_SEG_BEYOND_RECORD},
        {"layout segment without a layout", {{0, 2, 12}}, &record, nullptr, IX_NO_LAYOUT},
        {"field beyond the layout", {{9, 2, 12}}, &record, &layout, IX_SEG_BEYOND_LAYOUT},
        {"prefix running past the record", {{2, 4, 12}}, &long_prefix, &layout, IX_SEG_BEYOND_RECORD},
        {"delimited field without its delimiter", {{4, 8, 12}}, &cut_in_delimited, &layout, IX_SEG_BEYOND_RECORD},
        {"prefix of the wanted field cut off", {{5, 4, 12}}, &cut_at_prefix, &layout, IX_SEG_BEYOND_RECORD},
        {"plain layout field cut off", {{6, 4, 12}}, &cut_at_prefix, &layout, IX_SEG_BEYOND_RECORD},
        {"a field starting past the record", {{1, 2, 14}}, &one_byte, &layout, IX_SEG_BEYOND_RECORD},
        {"segments longer than the key", {{0, 40, 0}, {0, 30, 0}}, &hundred, nullptr, IX_KEY_LEN_SEGMENTS},
    };
    for (const Case& c : cases) {
      const Gathered g = gather(c.segments, *c.record, c.layout);
      EXPECT_EQ(g.result.error, c.error) << c.name;
      EXPECT_FALSE(g.result.data_file) << c.name;
    }

    EXPECT_EQ(gather({{0, 6, 0}}, Bytes{}, nullptr).result.error, IX_SEG_BEYOND_RECORD);
    // The boundary itself is accepted: 94 + 6 = 100.
    const Gathered at_end = gather({{94, 6, 0}}, hundred, nullptr);
    EXPECT_EQ(at_end.result.error, 0);
    EXPECT_EQ(at_end.key, Bytes(6, 0x41));
  }
}

TEST(KeyFields, FieldTypeWithoutKeyBytesKeepsLaterSegmentsInPlace) {
  // Field 1 yields only blanks, yet its three bytes still count: it covers offsets 2 to 4, EE pads
  // offset 5, and field 2 is read at 6.
  const RecordLayout layout = make_layout({{2, 0x29, 0}, {3, 0x99, 0}, {2, 0x21, 0}});
  const Bytes record = hexBytes("01 02  AA BB CC  EE  00 05");
  const Gathered g = gather({{1, 3, 14}, {2, 2, 12}}, record, &layout);
  EXPECT_EQ(g.result.error, 0);
  EXPECT_EQ(g.key, hexBytes("20 20 20 00 05"));
}

TEST(KeyFields, PadrecStopsAtDelimiterLengthOrRecordEnd) {
  const Bytes field = hexBytes("61 62 00 63");
  struct Case {
    std::uint16_t length;
    std::size_t readable;
    const char* out;
  };
  // In order, the copy stops at the 00, at the output length, at the last readable byte, and
  // before the first byte when nothing is readable. The rest is padding, and the returned pointer
  // is always one past the full length.
  const Case cases[] = {{6, 4, "61 62 2E 2E 2E 2E"}, {1, 4, "61"}, {6, 1, "61 2E 2E 2E 2E 2E"}, {3, 0, "2E 2E 2E"}};
  for (const Case& c : cases) {
    Bytes out(c.length, 0);
    EXPECT_EQ(padrec(out.data(), field.data(), c.length, '.', 0, field.data() + c.readable), out.data() + c.length);
    EXPECT_EQ(out, hexBytes(c.out)) << c.length << " " << c.readable;
  }
  Bytes out(5, 0);
  // padrec2 takes a byte count instead of a delimiter, so the 00 is copied as data. Below, a count
  // of 9 is held to the two readable bytes.
  EXPECT_EQ(padrec2(out.data(), field.data(), 5, 3, '.', field.data() + 4), out.data() + 5);
  EXPECT_EQ(out, hexBytes("61 62 00 2E 2E"));
  padrec2(out.data(), field.data(), 5, 9, '.', field.data() + 2);
  EXPECT_EQ(out, hexBytes("61 62 2E 2E 2E"));
}

TEST(KeyFields, VariablePartDependence) {
  const RecordLayout variable = host_layout();
  // Fields 0 to 2 end at 2, 6 and 14; the repeated block adds fields 3, 4 and 5 at 14, 16 and 18.
  const RecordLayout fixed = make_layout({{2, 0x29, 0}, {4, 0x33, 0}, {8, 0x80, 0}, {2, 0x21, 2}});
  struct Case {
    const RecordLayout* layout;
    std::int32_t field;
    std::uint16_t length;
    std::uint32_t record_length;
    int answer;
  };
  // The answer is 0 when the segment lies at a fixed place within the given record length, 1 when
  // it does not, and a negated error code when it cannot be judged. Field 5 ends at 18 + 2 = 20,
  // so length 20 gives 0 and 19 gives 1.
  const Case cases[] = {
      {&variable, 0, 2, 26, 0},  {&variable, 2, 4, 26, 1},  // after a prefixed text
      {&fixed, 2, 8, 14, 0},     {&fixed, 2, 9, 14, 1},     {&fixed, 5, 2, 20, 0},
      {&fixed, 5, 2, 19, 1},     {nullptr, 0, 2, 20, -IX_NO_LAYOUT},
      {&fixed, 6, 2, 40, -IX_SEG_BEYOND_LAYOUT}, {&fixed, -1, 2, 40, -IX_SEG_BEYOND_LAYOUT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chkvfin(c.layout, c.field, c.length, c.record_length), c.answer) << c.field << " " << c.length;
  }
}

}  // namespace
}  // namespace isam
