/*
 * Checks the field rows that buildLayoutRows derives from a member number and a record size. Each
 * test builds its layouts afresh through build(), then compares row counts, names consumed and
 * summed widths with kExpectedMembers or with fixed totals. The record size shapes the trailing
 * row alone, and how it does so depends on the member's layout class. The tests share no mutable
 * state, so they can run in any order.
 */
#include "schema/layout_structure.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "schema/field_types.h"
#include "schema/member_files.h"
#include "schema/member_record_sizes.h"
#include "schema/tests/support/expected_members.h"

namespace schema {
namespace {

LayoutStructure build(int n, std::uint32_t recordSize, bool skipFillerName) {
  LayoutStructure layout;
  buildLayoutRows(n, recordSize, skipFillerName, layout);
  return layout;
}

// Adds the widths without any padding, which is valid as long as numeric fields fall on even
// offsets; a test below holds the rows to that.
std::uint32_t rowBytes(const LayoutStructure& layout) {
  std::uint32_t bytes = 0;
  for (int i = 0; i < layout.rowCount; ++i)
    bytes += fixedFieldWidth(layout.rows[i].type, layout.rows[i].length);
  return bytes;
}

// Ties three sources together: the record sizes, the declared field bytes and the generated rows.
// The first four rows must be the common record header in each member.
TEST(LayoutStructure, EveryMemberHasItsRowsNamesAndSizes) {
  for (const ExpectedMember& m : kExpectedMembers) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(defaultRecordLength(m.number), m.recordSize);
    EXPECT_EQ(declaredLayoutBytes(m.number), m.declared);

    const LayoutStructure skipping = build(m.number, m.recordSize, true);
    EXPECT_EQ(skipping.rowCount, m.rows);
    EXPECT_EQ(skipping.namesTaken, m.names);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(skipping.rows[i], kRecordHeaderRows[i]);

    // Without the skipped name every row takes exactly one name.
    const LayoutStructure plain = build(m.number, m.recordSize, false);
    EXPECT_EQ(plain.rowCount, m.rows);
    EXPECT_EQ(plain.namesTaken, m.rows);

    // The rows cover the whole fixed record; "cmnt" declares 65 of its 66
    // bytes, its text starting inside the fixed length.
    const bool isCmnt = std::string(m.name) == "cmnt";
    EXPECT_EQ(rowBytes(skipping), isCmnt ? 65u : m.recordSize);
  }
}

// A one-layout member gets a filler row for the bytes beyond its declared fields; when nothing is
// left over, it gets no row but still uses up the filler's name. A member with several kinds has a
// byte tail in any case, and a variable one ends in its text or blob.
TEST(LayoutStructure, TrailingRowFollowsTheClass) {
  int classes[3] = {};
  for (const ExpectedMember& m : kExpectedMembers) {
    SCOPED_TRACE(m.name);
    const LayoutStructure layout = build(m.number, m.recordSize, true);
    const LayoutRow last = layout.rows[layout.rowCount - 1];
    const LayoutClass layoutClass = memberLayoutClass(m.number);
    ++classes[static_cast<int>(layoutClass)];
    switch (layoutClass) {
      case LayoutClass::kOneLayout:
        // The parentheses around LayoutRow{...} are required: the preprocessor would otherwise
        // take the comma inside the braces as a separator of macro arguments.
        if (m.recordSize > m.declared) EXPECT_EQ(last, (LayoutRow{kBytes, static_cast<std::uint16_t>(m.recordSize - m.declared)}));
        else EXPECT_EQ(layout.namesTaken, layout.rowCount + 1);
        break;
      case LayoutClass::kSeveralKinds:
        EXPECT_EQ(last, (LayoutRow{kBytes, static_cast<std::uint16_t>(m.recordSize - m.declared)}));
        break;
      case LayoutClass::kVariable:
        EXPECT_TRUE(last.type == kCString || last.type == kBlob);
        break;
    }
  }
  // The classes add up to the 47 members, 32 + 8 + 7, so moving a member to another class shows up
  // in two of these counts.
  EXPECT_EQ(classes[static_cast<int>(LayoutClass::kOneLayout)], 32);
  EXPECT_EQ(classes[static_cast<int>(LayoutClass::kSeveralKinds)], 8);
  EXPECT_EQ(classes[static_cast<int>(LayoutClass::kVariable)], 7);
}

// Guards the row tables as a whole: a field added, dropped or retyped changes a total even if the
// expected table is changed along with it.
TEST(LayoutStructure, TotalsOverAllMembers) {
  int rows = 0, namesSkipping = 0, namesPlain = 0, fillersAndTails = 0;
  std::map<int, int> rowsPerType;
  for (int n = 1; n <= kMemberFileCount; ++n) {
    const LayoutStructure skipping = build(n, defaultRecordLength(n), true);
    rows += skipping.rowCount;
    namesSkipping += skipping.namesTaken;
    namesPlain += build(n, defaultRecordLength(n), false).namesTaken;
    for (int i = 0; i < skipping.rowCount; ++i) ++rowsPerType[skipping.rows[i].type];
    // Variable members are left out so that a byte row at their end could not pass for a filler or
    // a kind-dependent tail.
    if (memberLayoutClass(n) != LayoutClass::kVariable && skipping.rows[skipping.rowCount - 1].type == kBytes)
      ++fillersAndTails;
  }
  EXPECT_EQ(rows, 1088);
  // Three more than the rows: of the 32 one-layout members 29 have a filler row, and the other
  // three fill their record exactly and skip one name each.
  EXPECT_EQ(namesSkipping, 1091);
  EXPECT_EQ(namesPlain, 1088);
  EXPECT_EQ(fillersAndTails, 29 + 8);
  const std::map<int, int> expected = {{kU16, 207}, {kU32, 284}, {kDate, 35}, {kTime, 1}, {kF64, 349},
                                       {kBytes, 112}, {kChars, 33}, {kCString, 66}, {kBlob, 1}};
  // The counts per type add up to the 1088 rows above, so a retyped field moves two of them while
  // the total stays the same.
  EXPECT_EQ(rowsPerType, expected);
}

TEST(LayoutStructure, NumericFieldsStartAtEvenOffsets) {
  // The engine aligns record layouts to 2; an odd numeric field would get a
  // padding byte and shift every field after it.
  for (int n = 1; n <= kMemberFileCount; ++n) {
    SCOPED_TRACE(n);
    const LayoutStructure layout = build(n, defaultRecordLength(n), true);
    std::uint32_t offset = 0;
    for (int i = 0; i < layout.rowCount; ++i) {
      const LayoutRow row = layout.rows[i];
      // Text and byte fields may start at an odd offset, since they need no alignment. A failure
      // names the first row out of place, and later rows usually follow it.
      if (offset % 2 != 0) {
        EXPECT_FALSE(isNumericFieldType(row.type)) << "row " << i << " at " << offset;
      }
      offset += fixedFieldWidth(row.type, row.length);
    }
  }
}

// One call's inputs, then the row count, the names consumed and the last row expected from it. A
// length of 0 in lastRow goes with types whose width comes from the type itself.
struct EdgeCase {
  const char* what;
  int member;
  std::uint32_t recordSize;
  bool skipFillerName;
  int rows;
  int names;
  LayoutRow lastRow;
};

// Unknown numbers yield just the four header rows. The chacc fields take 566 bytes: size 592 adds
// a filler of 26, while 566 and 100 add none. The misc fields before the tail take 24 bytes, so
// 784 leaves 760, and 20 gives -4, which wraps to 65532 in 16 bits.
TEST(LayoutStructure, EdgeCasesOfTheTrailingRow) {
  const EdgeCase cases[] = {
      {"no member 0", 0, 784, true, 4, 4, {kU16, 0}},
      {"no member 48", 48, 784, true, 4, 4, {kU16, 0}},
      {"no member -1", -1, 784, false, 4, 4, {kU16, 0}},
      {"stock exact, skipping", 42, 48, true, 9, 10, {kF64, 0}},
      {"stock exact, plain", 42, 48, false, 9, 9, {kF64, 0}},
      {"stock one byte more, skipping", 42, 49, true, 10, 10, {kBytes, 1}},
      {"stock one byte more, plain", 42, 49, false, 10, 10, {kBytes, 1}},
      {"chacc at its declared size", 4, 566, true, 81, 82, {kU16, 0}},
      {"chacc below its declared size", 4, 100, true, 81, 82, {kU16, 0}},
      {"chacc enlarged", 4, 592, true, 82, 82, {kBytes, 26}},
      {"misc normal tail", 1, 784, true, 8, 8, {kBytes, 760}},
      {"misc tail wraps to 16 bits", 1, 20, true, 8, 8, {kBytes, 65532}},
      {"variable member ignores the size", 2, 4000, true, 32, 32, {kCString, 0}},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const LayoutStructure layout = build(c.member, c.recordSize, c.skipFillerName);
    EXPECT_EQ(layout.rowCount, c.rows);
    EXPECT_EQ(layout.namesTaken, c.names);
    EXPECT_EQ(layout.rows[layout.rowCount - 1], c.lastRow);
  }
}

// The offset is compared before the row's width is added, so the sixth check finds the blob at 20,
// right after the fixed fields.
TEST(LayoutStructure, TransListRowsLieAtTheirOffsets) {
  const std::uint32_t expectedOffsets[6] = {0, 8, 12, 14, 16, 20};
  std::uint32_t offset = 0;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(offset, expectedOffsets[i]) << "row " << i;
    offset += fixedFieldWidth(kTransListLayoutRows[i].type, kTransListLayoutRows[i].length);
  }
  EXPECT_EQ(kTransListLayoutRows[5].type, kBlob);
}

}  // namespace
}  // namespace schema
