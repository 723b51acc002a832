/*
 * Checks the key definitions of all members, looked up by member and index number, both counted
 * from 1. Some tests compare lengths and totals with fixed figures; others enforce rules that hold
 * across the tables, such as where the record ID may stand and which text segments belong
 * together. One rebuilds each member's field offsets from its layout rows and holds the key
 * segments against them, so a change to a layout can fail here although no index was touched.
 */
#include "schema/member_indexes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "schema/field_types.h"
#include "schema/layout_structure.h"
#include "schema/member_files.h"
#include "schema/member_record_sizes.h"
#include "schema/tests/support/expected_members.h"

namespace schema {
namespace {

// Offset, length and mode must all match; a segment over the same bytes with another mode doesn't
// count as the record ID.
bool isRecordIdSegment(const KeySegment& s) {
  return s.offset == kRecordIdOffset && s.length == kRecordIdLength && s.mode == kUnsigned;
}

// Lookups outside 1 to the index count give a null pointer, and unknown members have a count of 0.
// The loops in the other tests rely on this when they dereference the result unchecked.
TEST(MemberIndexes, EveryMemberHasItsIndexesAndKeyLengths) {
  for (const ExpectedMember& m : kExpectedMembers) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(memberIndexCount(m.number), m.indexCount);
    for (int k = 1; k <= m.indexCount; ++k) {
      const IndexDefinition* def = memberIndex(m.number, k);
      ASSERT_NE(def, nullptr) << "index " << k;
      EXPECT_EQ(def->index, k);
      EXPECT_EQ(def->keyContentLength(), m.keyContentLengths[k - 1]) << "index " << k;
    }
    EXPECT_EQ(memberIndex(m.number, 0), nullptr);
    EXPECT_EQ(memberIndex(m.number, m.indexCount + 1), nullptr);
  }
  EXPECT_EQ(memberIndexCount(0), 0);
  EXPECT_EQ(memberIndexCount(48), 0);
}

// Counts flags and segment modes over all the indexes. The three flag counters exclude one
// another, so 75 + 14 + 20 = 109 indexes carry a flag and the other 163 carry none.
TEST(MemberIndexes, TotalsOverAllMembers) {
  int indexes = 0, segments = 0, withoutRecordId = 0, withAltSequence = 0;
  int dupAndNull = 0, dupOnly = 0, nullOnly = 0;
  int longest = 0;
  std::map<int, int> segmentsPerMode;
  for (int n = 1; n <= kMemberFileCount; ++n) {
    for (int k = 1; k <= memberIndexCount(n); ++k) {
      const IndexDefinition& def = *memberIndex(n, k);
      ++indexes;
      bool hasRecordId = false;
      for (const KeySegment& s : def.segmentList()) {
        ++segments;
        ++segmentsPerMode[s.mode];
        hasRecordId = hasRecordId || isRecordIdSegment(s);
      }
      withoutRecordId += hasRecordId ? 0 : 1;
      withAltSequence += def.usesAlternateSequence() ? 1 : 0;
      dupAndNull += def.allowsDuplicates() && def.hasNullKeyFlag();
      dupOnly += def.allowsDuplicates() && !def.hasNullKeyFlag();
      nullOnly += !def.allowsDuplicates() && def.hasNullKeyFlag();
      longest = std::max<int>(longest, def.keyContentLength());
    }
  }
  EXPECT_EQ(indexes, 272);
  EXPECT_EQ(segments, 809);
  // Six of these are the unique keys listed further down, which leaves 88 of the 89 indexes that
  // allow duplicates. One such index therefore holds the record ID as well.
  EXPECT_EQ(withoutRecordId, 94);
  EXPECT_EQ(withAltSequence, 64);
  EXPECT_EQ(dupAndNull, 75);
  EXPECT_EQ(dupOnly, 14);
  EXPECT_EQ(nullOnly, 20);
  EXPECT_EQ(longest, 138);
  EXPECT_EQ(memberIndex(5, 9)->keyContentLength(), 138);
  // The modes add up to the 809 segments. The text modes, 68 + 67, consist of 66 pairs and three
  // segments that stand alone.
  const std::map<int, int> expectedModes = {{kUnsigned, 657}, {kSigned, 14}, {kFloat, 3},
                                            {kAlt, 68}, {kAltUpper, 67}};
  EXPECT_EQ(segmentsPerMode, expectedModes);
}

// The inner loop stops before the last segment: the record ID may stand there or be absent, but
// anywhere earlier it would break the lookup by key tail that recordIdInKey offers.
TEST(MemberIndexes, RecordIdIsIndexOneAndAlwaysTheLastSegment) {
  for (int n = 1; n <= kMemberFileCount; ++n) {
    SCOPED_TRACE(n);
    const IndexDefinition* first = memberIndex(n, 1);
    ASSERT_EQ(first->segmentCount, 1);
    EXPECT_TRUE(isRecordIdSegment(first->segments[0]));
    EXPECT_EQ(first->flags, 0);
    EXPECT_FALSE(first->usesAlternateSequence());
    for (int k = 2; k <= memberIndexCount(n); ++k) {
      const IndexDefinition& def = *memberIndex(n, k);
      for (int s = 0; s + 1 < def.segmentCount; ++s)
        EXPECT_FALSE(isRecordIdSegment(def.segments[s])) << "index " << k << " segment " << s;
    }
  }
}

// Where a key holds its record's identifier: its last 4 bytes when the
// record ID is its last segment, the whole key of index 1, none otherwise.
TEST(MemberIndexes, RecordIdInKeyIsWhereTheLastSegmentPutsIt) {
  const struct {
    int member, index, at;
  } cases[] = {
      {7, 1, 0},       // the record ID alone
      {7, 2, -1},      // set and line: unique without it
      {7, 3, 20},      // five 4-byte segments before it
      {7, 4, 38},      // 2 + 2 + 2 + 4 + 10 + 10 + 4 + 4 bytes before it
      {7, 11, -1},     // duplicates, the position instead
      {7, 0, -1},      // no index 0
      {0, 1, -1},      // no member 0
      {48, 1, -1},     // past the last member
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recordIdInKey(c.member, c.index), c.at) << c.member << "/" << c.index;
  }
  // One past the last index must give -1 for each member, not a position read from a neighbouring
  // definition.
  for (int n = 1; n <= kMemberFileCount; ++n) {
    EXPECT_EQ(recordIdInKey(n, memberIndexCount(n) + 1), -1) << n;
  }
}

// Comparing whole sets catches both directions: a new unique key without the record ID, and a
// known one that gained the ID or began to allow duplicates. Index 1 is left out because it is the
// record ID itself.
TEST(MemberIndexes, UniqueKeysWithoutRecordIdAreTheSixKnownOnes) {
  // These refuse a second record with an equal key; any other unique index
  // must end with the record ID.
  const std::set<std::pair<int, int>> expected = {{7, 2}, {8, 2}, {10, 2}, {22, 2}, {23, 5}, {25, 2}};
  std::set<std::pair<int, int>> found;
  for (int n = 1; n <= kMemberFileCount; ++n)
    for (int k = 2; k <= memberIndexCount(n); ++k) {
      const IndexDefinition& def = *memberIndex(n, k);
      if (!def.allowsDuplicates() && !isRecordIdSegment(def.segments[def.segmentCount - 1]))
        found.insert({n, k});
    }
  EXPECT_EQ(found, expected);
}

// chacc's indexes 12 and 13 both have 8 bytes of content; 13 allows duplicates and grows by the
// 4-byte position to 12, while 12 stays at 8.
TEST(MemberIndexes, StoredKeyLengthAddsThePositionForDuplicates) {
  const IndexDefinition& chacc13 = *memberIndex(4, 13);
  EXPECT_EQ(chacc13.keyContentLength(), 8);
  EXPECT_EQ(chacc13.storedKeyLength(), 12);
  const IndexDefinition& chacc12 = *memberIndex(4, 12);
  EXPECT_EQ(chacc12.storedKeyLength(), 8);

  // With the 4 bytes the data manager allows on top, the longest stored key
  // is its 142-byte key limit.
  int longestStored = 0;
  for (int n = 1; n <= kMemberFileCount; ++n)
    for (int k = 1; k <= memberIndexCount(n); ++k)
      longestStored = std::max<int>(longestStored, memberIndex(n, k)->storedKeyLength());
  // The longest stored key is 138 bytes, so the limit is used up to the last byte: lengthening
  // that key, or letting it take duplicates, would exceed 142.
  EXPECT_EQ(longestStored + 4, 142);
}

// The sequence is a property of the index and can't be inferred from its segments: preoy's index 3
// asks for it although its segments are all unsigned numbers.
TEST(MemberIndexes, AlternateSequenceWithoutTextSegment) {
  const IndexDefinition& preoy3 = *memberIndex(38, 3);
  EXPECT_TRUE(preoy3.usesAlternateSequence());
  for (const KeySegment& s : preoy3.segmentList()) EXPECT_EQ(s.mode, kUnsigned);
  EXPECT_TRUE(memberIndex(1, 3)->usesAlternateSequence());
  EXPECT_FALSE(memberIndex(1, 2)->usesAlternateSequence());
}

// Field starts of a member's layout with their type and width.
std::map<std::uint32_t, LayoutRow> fieldStarts(int n) {
  LayoutStructure layout;
  buildLayoutRows(n, defaultRecordLength(n), true, layout);
  std::map<std::uint32_t, LayoutRow> starts;
  std::uint32_t offset = 0;
  for (int i = 0; i < layout.rowCount; ++i) {
    const std::uint16_t width = fixedFieldWidth(layout.rows[i].type, layout.rows[i].length);
    // Keeps the computed width in place of the row's own length, which is 0 for types of fixed
    // size, so that segments can be compared with it directly.
    starts[offset] = {layout.rows[i].type, width};
    offset += width;
  }
  return starts;
}

// A segment that starts off a field boundary or has the wrong width would build keys from parts of
// neighbouring fields. Numeric segments must match their field exactly, while text segments may
// cover just its beginning.
TEST(MemberIndexes, SegmentsLieOnTheirFields) {
  for (int n = 1; n <= kMemberFileCount; ++n) {
    SCOPED_TRACE(n);
    const auto starts = fieldStarts(n);
    const std::uint32_t recordSize = defaultRecordLength(n);
    for (int k = 1; k <= memberIndexCount(n); ++k) {
      for (const KeySegment& s : memberIndex(n, k)->segmentList()) {
        SCOPED_TRACE(testing::Message() << "index " << k << " segment " << s.offset << ":" << s.length);
        EXPECT_LE(s.offset + s.length, recordSize);
        // The misc tail is one row of 760 bytes from offset 24, so a key part at 528 lies inside
        // it and has no field start to match. The check against the record size still applies to
        // it.
        const bool insideMiscTail = n == 1 && s.offset == 528;
        const auto field = starts.find(s.offset);
        if (insideMiscTail) continue;
        ASSERT_NE(field, starts.end()) << "not at a field boundary";
        const LayoutRow f = field->second;  // {type, width}
        switch (s.mode) {
          case kUnsigned:
          case kSigned:
            EXPECT_TRUE(isNumericFieldType(f.type) && f.type != kF64);
            EXPECT_EQ(f.length, s.length);
            break;
          case kFloat:
            EXPECT_EQ(f.type, kF64);
            EXPECT_EQ(s.length, 8);
            break;
          case kAlt:
          case kAltUpper: {
            // Text keys cover a character field or, in the multi-kind files,
            // the kind-dependent tail; "cmnt" also takes the first text byte.
            EXPECT_TRUE(f.type == kChars || f.type == kBytes) << "type " << f.type;
            // The character field at 34 is 31 bytes wide and ends at 65. The key takes 32 bytes
            // and so reaches 66, the end of the fixed record, including the first byte of the
            // text.
            const bool cmntText = n == 20 && s.offset == 34;
            if (cmntText) {
              EXPECT_EQ(s.length, f.length + 1);
            } else {
              EXPECT_LE(s.length, f.length);
            }
            break;
          }
          // Serial mode also lands here, since it belongs to the trans list's index and not to any
          // member's.
          default:
            ADD_FAILURE() << "mode " << int(s.mode);
        }
      }
    }
  }
}

// Text is keyed twice over the same bytes, first folded and then exact, so names that differ in
// case sort next to each other and still have a fixed order. The three indexes in standAlone hold
// one unpaired text segment each.
TEST(MemberIndexes, TextSegmentsComeInCaseFoldedThenExactPairs) {
  const std::set<std::pair<int, int>> standAlone = {{1, 3}, {34, 2}, {34, 3}};
  for (int n = 1; n <= kMemberFileCount; ++n)
    for (int k = 2; k <= memberIndexCount(n); ++k) {
      const IndexDefinition& def = *memberIndex(n, k);
      int alone = 0;
      for (int s = 0; s < def.segmentCount; ++s) {
        const KeySegment& seg = def.segments[s];
        // The bound is tested before the next segment is read. A pair needs the same offset and
        // length in both halves; a folded segment followed by an exact one over other bytes counts
        // as two alone.
        if (seg.mode == kAltUpper && s + 1 < def.segmentCount && def.segments[s + 1].mode == kAlt &&
            def.segments[s + 1].offset == seg.offset && def.segments[s + 1].length == seg.length) {
          // Steps over the exact half, and the loop's own increment then moves past the pair;
          // without this the second half would be counted as alone.
          ++s;
          continue;
        }
        if (seg.mode == kAlt || seg.mode == kAltUpper) ++alone;
      }
      EXPECT_EQ(alone, standAlone.count({n, k}) ? 1 : 0) << "member " << n << " index " << k;
    }
}

// Its key lies where the members have their record ID, 4 bytes at offset 8, but in serial mode.
// With no flags set, the stored length equals the content length.
TEST(MemberIndexes, TransListIndexIsTheSerialNumber) {
  ASSERT_EQ(kTransListIndex.segmentCount, 1);
  EXPECT_EQ(kTransListIndex.segments[0].offset, 8);
  EXPECT_EQ(kTransListIndex.segments[0].length, 4);
  EXPECT_EQ(kTransListIndex.segments[0].mode, kSerial);
  EXPECT_EQ(kTransListIndex.flags, 0);
  EXPECT_EQ(kTransListIndex.storedKeyLength(), 4);
}

}  // namespace
}  // namespace schema
