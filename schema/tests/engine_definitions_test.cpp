// The member files' layouts and indexes as the engine's definitions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "isam/format/convert.h"
#include "isam/format/file_header.h"
#include "isam/store/convert_definition.h"
#include "isam/store/definition_image.h"
#include "isam/store/layout_image.h"
#include "schema/engine_indexes.h"
#include "schema/engine_layout.h"
#include "schema/member_file_table.h"
#include "schema/member_files.h"
#include "schema/member_indexes.h"
#include "schema/member_record_sizes.h"
#include "schema/tests/support/expected_members.h"
#include "schema/tests/support/stored_layout.h"
#include "testing/hex_bytes.h"

namespace schema {
namespace {

using testing_support::hexBytes;

// Closes each name list, so a walk that runs short meets it where the next name should stand, and
// a complete walk comes to rest on it.
constexpr char kTag[] = "#END";

// A packed name list: `count` names "<n>.<k>" for member n, then the tag.
std::string nameList(int n, int count) {
  // The NUL goes in as a char, because appending the literal "\0" as a C string would add nothing.
  // nameList(42, 2) yields 42.1, 42.2 and #END, each with its NUL, 15 bytes in all.
  std::string list;
  for (int k = 1; k <= count; ++k) list += std::to_string(n) + "." + std::to_string(k) + '\0';
  return list + kTag + '\0';
}

// The cursor borrows the string's bytes, so the list must outlive it and stay unchanged; a
// temporary would leave it dangling.
FieldNameCursor cursorOver(const std::string& list) {
  return FieldNameCursor{list.data(), list.data() + list.size(), kTag};
}

// A refused number is recorded as a failure but init is still returned, so callers must pass a
// member number that fillMEMFCBInit accepts.
MEMFCBInit initOf(int n, std::uint32_t recordLength) {
  MEMFCBInit init;
  EXPECT_TRUE(fillMEMFCBInit(n, recordLength, &init));
  return init;
}

// Uses the engine's own width for each type. A blob adds 0, since neither its content nor its
// length prefix is counted.
std::uint32_t rowBytes(const DATOBJ* rows, int count) {
  std::uint32_t bytes = 0;
  for (int i = 0; i < count; ++i) bytes += static_cast<std::uint32_t>(isam::dodaflen(rows[i].type, rows[i].length));
  return bytes;
}

// Both modes must produce the same rows. They differ in the names consumed: stock has nine rows,
// and with skip set it takes ten names, the tenth being stepped over after the last row's.
TEST(EngineLayout, EveryMemberTakesItsNamesInRowOrder) {
  for (const ExpectedMember& m : kExpectedMembers) {
    SCOPED_TRACE(m.name);
    const MEMFCBInit init = initOf(m.number, m.recordSize);
    for (bool skip : {true, false}) {
      SCOPED_TRACE(skip);
      const int names = skip ? m.names : m.rows;
      const std::string list = nameList(m.number, names);
      FieldNameCursor cursor = cursorOver(list);
      DATOBJ rows[kMaxLayoutRows];
      std::int16_t count = 0;
      ASSERT_TRUE(CreateLayoutStructure(m.number, &count, rows, cursor, skip, init));
      EXPECT_EQ(count, m.rows);
      // Resting on the tag proves that the walk used up exactly the names supplied; one name fewer
      // would leave the cursor on that name.
      EXPECT_STREQ(cursor.next, kTag) << "the walk stops at the member's end tag";
      const bool isCmnt = std::string(m.name) == "cmnt";
      EXPECT_EQ(rowBytes(rows, count), isCmnt ? 65u : m.recordSize);
      for (int i = 0; i < count; ++i) {
        EXPECT_EQ(rows[i].name, std::to_string(m.number) + "." + std::to_string(i + 1));
        EXPECT_EQ(rows[i].position, 0);
        EXPECT_EQ(rows[i].end_mark, 0);
      }
    }
  }
}

TEST(EngineLayout, ShortOrMalformedListsFail) {
  const MEMFCBInit stock = initOf(42, 48);  // nine rows, ten names with the filler name
  // The unterminated case is written as separate literals because "\02" in one literal would be
  // read as an octal escape. It also needs the explicit length 17 (eight names of two bytes and a
  // bare "9"), since a C string would end at the first NUL.
  struct Case {
    const char* what;
    std::string list;
    bool skip;
  } cases[] = {
      {"a name short, the end tag met", nameList(42, 8), false},
      {"the filler name missing", nameList(42, 9), true},
      {"the list ends inside the filler name", nameList(42, 9).substr(0, nameList(42, 9).size() - 5) + "42.10", true},
      {"the last name unterminated", std::string("1\0" "2\0" "3\0" "4\0" "5\0" "6\0" "7\0" "8\0" "9", 17), false},
      {"an empty list", std::string(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FieldNameCursor cursor = cursorOver(c.list);
    if (c.list.empty()) cursor.next = cursor.end = c.list.data();
    DATOBJ rows[kMaxLayoutRows];
    std::int16_t count = 0;
    EXPECT_FALSE(CreateLayoutStructure(42, &count, rows, cursor, c.skip, stock));
    // Even a failed walk must not move past the end of the list, which matters most for the names
    // without a closing NUL.
    EXPECT_LE(cursor.next, cursor.end);
  }
}

// A null cursor differs from an empty list: the empty one above fails, while here the rows are
// built without names and the cursor stays null, even with the filler name to skip.
TEST(EngineLayout, WithoutAListEveryRowIsNameless) {
  FieldNameCursor none;
  DATOBJ rows[kMaxLayoutRows];
  std::int16_t count = 0;
  ASSERT_TRUE(CreateLayoutStructure(42, &count, rows, none, true, initOf(42, 48)));
  EXPECT_EQ(count, 9);
  for (int i = 0; i < count; ++i) EXPECT_EQ(rows[i].name, nullptr);
  EXPECT_EQ(none.next, nullptr);

  DATOBJ trans[kTransListLayoutRowCount];
  ASSERT_TRUE(CreateTransListLayout(trans, none));
  EXPECT_EQ(trans[5].type, kBlob);
  // The record length 24 is these fields and the blob's 4-byte length prefix.
  EXPECT_EQ(rowBytes(trans, kTransListLayoutRowCount), 20u);
}

// Pins the stored form of cmnt's layout. The map takes 60 bytes: 11 rows of 4 bytes each make 44,
// after 16 bytes of header.
TEST(EngineLayout, CommentLayoutMapByteForByte) {
  const std::string list = nameList(20, 11);
  FieldNameCursor cursor = cursorOver(list);
  DATOBJ rows[kMaxLayoutRows];
  std::int16_t count = 0;
  ASSERT_TRUE(CreateLayoutStructure(20, &count, rows, cursor, true, initOf(20, 66)));
  ixslotimage map;
  ASSERT_EQ(isam::build_layout_map({rows, static_cast<std::size_t>(count)}, map), 0);
  // The conversion works in place, so it runs on a copy and the map keeps its host form.
  std::vector<std::uint8_t> disk(map.bytes.get(), map.bytes.get() + map.length);
  ASSERT_EQ(isam::convert_map(disk, isam::kToDisk), 0);
  EXPECT_EQ(disk, hexBytes("02 02 00 20 3c000000 0b000000 0b000000"
                           "0800 80 00 | 0400 3b 00 | 0200 29 00 | 0200 29 00"   // record header
                           "0400 3b 00 | 0400 3b 00 | 0400 3b 00 | 0400 80 00"
                           "0200 29 00 | 1f00 90 00 | 0000 92 00"));

  // The layout the record tests convert with is this same map.
  const isam::RecordLayout layout = test_support::storedLayoutOf(20);
  EXPECT_EQ(layout.map.length, 60u);
  ASSERT_EQ(layout.blocks.size(), 11u);
  EXPECT_EQ(layout.blocks[9].length, 31);
  EXPECT_EQ(layout.blocks[9].type, kChars);
}

// Builds each member's definition, compares it with the expected table, then sends it through the
// engine's stored form and back. The counters run across all members and are checked after the
// loop.
TEST(EngineIndexes, EveryMemberHasItsIndexesAsTheEngineStoresThem) {
  // The contents don't matter here; the table's address is what shows that an index was given the
  // alternate sequence.
  std::int16_t table[256] = {};
  int withSequence = 0, duplicates = 0, nullKeys = 0, segments = 0;
  for (const ExpectedMember& m : kExpectedMembers) {
    SCOPED_TRACE(m.name);
    MemberDefinitionBlock block;
    ASSERT_TRUE(buildMemberDefinition(m.number, initOf(m.number, m.recordSize), "file!member", table, block));
    const ifil& f = block.fil;
    EXPECT_EQ(f.record_length, m.recordSize);
    // Variable-length members carry 4 on top of the common data mode 2, which makes 6.
    const bool variable = memberLayoutClass(m.number) == LayoutClass::kVariable;
    EXPECT_EQ(f.data_mode, variable ? 0x0006 : 0x0002);
    EXPECT_EQ(f.data_filno, -1);
    EXPECT_EQ(f.data_extension, 4096);
    EXPECT_EQ(f.index_extension, 2048);
    EXPECT_EQ(f.index_mode, 0x0002);
    ASSERT_EQ(f.index_count, m.indexCount);
    for (int k = 0; k < f.index_count; ++k) {
      const iidx& x = f.indexes[k];
      // An index that allows duplicates stores the 4-byte record position after its content, so
      // that equal keys remain distinct: content 8 becomes 12.
      const int dup = x.duplicates ? 4 : 0;
      EXPECT_EQ(x.key_length, m.keyContentLengths[k] + dup) << "index " << k + 1;
      EXPECT_EQ(x.key_type, 0);
      EXPECT_EQ(x.empty_char, 0);
      EXPECT_EQ(x.index_file_name, nullptr);
      EXPECT_EQ(x.pad_byte, nullptr);
      // The indexes share one run of segments, each starting where the one before it ends. A wrong
      // segment count would therefore shift every later index.
      if (k > 0) {
        EXPECT_EQ(x.segments, f.indexes[k - 1].segments + f.indexes[k - 1].segment_count);
      }
      withSequence += x.alt_sequence == table;
      duplicates += x.duplicates;
      nullKeys += x.null_key;
      segments += x.segment_count;
    }
    // Index 1 is the record ID alone, at offset 8, and takes no alternate sequence.
    EXPECT_EQ(f.indexes[0].segment_count, 1);
    EXPECT_EQ(f.indexes[0].segments[0].offset, 8);
    EXPECT_EQ(f.indexes[0].alt_sequence, nullptr);

    // The engine can store it and gives the same key lengths back.
    ixslotimage image;
    ASSERT_EQ(isam::cptifil(&f, ".dat", ".idx", image), 0);
    isam::ifilview view;
    ASSERT_EQ(isam::makifil(image.span(), isam::kFeatureLongDefinition, nullptr, nullptr, view, nullptr), 0);
    for (int k = 0; k < f.index_count; ++k) EXPECT_EQ(view.def.indexes[k].key_length, f.indexes[k].key_length);
  }
  EXPECT_EQ(withSequence, 64);
  // The same split as in the index totals: 75 indexes have both flags, 14 allow duplicates without
  // a null key, and 20 have a null key without duplicates. That makes 89 and 95.
  EXPECT_EQ(duplicates, 75 + 14);
  EXPECT_EQ(nullKeys, 75 + 20);
  EXPECT_EQ(segments, 809);
}

// Spot checks on single keys. The engine's array counts from 0, so indexes[12] is index 13. One
// block is reused throughout, and each build replaces what the one before it left.
TEST(EngineIndexes, KeysNamedByTheTables) {
  std::int16_t table[256] = {};
  MemberDefinitionBlock block;
  ASSERT_TRUE(buildMemberDefinition(4, initOf(4, 576), "f", table, block));
  const iidx& chacc13 = block.fil.indexes[12];
  EXPECT_EQ(chacc13.key_length, 12);  // content 8 and the record position
  EXPECT_EQ(chacc13.duplicates, 1);
  EXPECT_EQ(chacc13.null_key, 1);

  ASSERT_TRUE(buildMemberDefinition(38, initOf(38, 304), "f", table, block));
  EXPECT_EQ(block.fil.indexes[2].alt_sequence, table) << "preoy index 3 carries the sequence";
  EXPECT_EQ(block.fil.indexes[2].segments[0].mode, kUnsigned);

  // The trans list has its own builder and needs no sequence table. Its serial key allows no
  // duplicates, so it stays at 4 bytes.
  buildTransListDefinition(gTransFileIsamFCBInit, "f!trnpr", block);
  EXPECT_EQ(block.fil.record_length, 24);
  EXPECT_EQ(block.fil.data_mode, 0x0006);
  ASSERT_EQ(block.fil.index_count, 1);
  EXPECT_EQ(block.fil.indexes[0].key_length, 4);
  EXPECT_EQ(block.fil.indexes[0].segments[0].mode, kSerial);
  EXPECT_EQ(block.fil.indexes[0].alt_sequence, nullptr);

  // Member 1's init is passed because initOf would itself report a failure for 0 or 48. The block
  // still held the trans list's one index, so a count of 0 shows that a refused build clears it.
  for (int n : {0, 48}) EXPECT_FALSE(buildMemberDefinition(n, initOf(1, 784), "f", table, block));
  EXPECT_EQ(block.fil.index_count, 0);
}

}  // namespace
}  // namespace schema
