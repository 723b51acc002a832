/*
 * Defines the keys of the member files as compile-time data and answers lookups by member and
 * index number. The rows for indexes 2 onward lie in one flat array grouped by member;
 * kIndexSlices says where each group starts, and index 1 is shared and kept apart. Static
 * assertions check the grouping and numbering that the lookup arithmetic relies on, so a misplaced
 * row stops the build. memberIndexCount bounds the other two lookups: memberIndex hands out the
 * definition, and recordIdInKey reads a parallel array computed from the same rows.
 */
#include "schema/member_indexes.h"

#include <array>
#include <initializer_list>

#include "schema/member_files.h"
#include "schema/member_slices.h"

namespace schema {
namespace {

// An index with more segments than the engine takes does not compile.
constexpr IndexDefinition ix(int member, int index, int flags, std::initializer_list<KeySegment> segments) {
  // Runs during compilation for each table row and for the two definitions after the table,
  // because all of them are constexpr. Segments are appended in the order written, which is the
  // key order, so swapping two entries of a row gives a different index even though the key length
  // stays the same.
  IndexDefinition def;
  def.member = static_cast<std::uint8_t>(member);
  def.index = static_cast<std::uint8_t>(index);
  def.flags = static_cast<std::uint8_t>(flags);
  // A throw reached while a constant is being evaluated makes the expression non-constant, which
  // is how a row that is too long becomes a compile error. The test comes before the loop so that
  // the segment array is not written past its end.
  if (segments.size() > kMaxSegmentsPerIndex) throw "too many key segments";
  // segmentCount is both the next free slot and the final count. A text field listed twice, as in
  // {510, 32, kAltUpper}, {510, 32, kAlt}, takes two slots and adds its 32 bytes to the key each
  // time.
  for (const KeySegment& s : segments) def.segments[def.segmentCount++] = s;
  return def;
}

// Indexes 2 onward of every member file; index 1 is kRecordIdIndex.
// Columns: member file number, index number, flags, key segments
// {offset, length, mode (kUnsigned when not given)} in key order.
constexpr IndexDefinition kMemberIndexes[] = {
    ix( 1,  2, 0,                   {{12, 2}, {16, 4}, {22, 2}, {20, 2}, {8, 4}}),
    ix( 1,  3, 0,                   {{12, 2}, {528, 26, kAltUpper}, {8, 4}}),
    ix( 4,  2, 0,                   {{502, 2}, {484, 4}, {500, 2}, {544, 4}, {552, 2}, {8, 4}}),
    ix( 4,  3, 0,                   {{510, 32, kAltUpper}, {510, 32, kAlt}, {502, 2}, {484, 4}, {544, 4}, {552, 2}, {8, 4}}),
    ix( 4,  4, 0,                   {{504, 2}, {502, 2}, {484, 4}, {552, 2}, {8, 4}}),
    ix( 4,  5, 0,                   {{506, 2}, {502, 2}, {484, 4}, {544, 4}, {552, 2}, {8, 4}}),
    ix( 4,  6, 0,                   {{506, 2}, {510, 32, kAltUpper}, {510, 32, kAlt}, {544, 4}, {552, 2}, {8, 4}}),
    ix( 4,  7, 0,                   {{508, 2}, {502, 2}, {484, 4}, {544, 4}, {552, 2}, {8, 4}}),
    ix( 4,  8, 0,                   {{508, 2}, {510, 32, kAltUpper}, {510, 32, kAlt}, {544, 4}, {552, 2}, {8, 4}}),
    ix( 4,  9, 0,                   {{480, 4}, {502, 2}, {484, 4}, {8, 4}}),
    ix( 4, 10, 0,                   {{544, 4}, {8, 4}}),
    ix( 4, 11, 0,                   {{544, 4}, {508, 2}, {502, 2}, {484, 4}, {8, 4}}),
    ix( 4, 12, 0,                   {{548, 4}, {8, 4}}),
    ix( 4, 13, kDup | kNullKey,     {{556, 4}, {8, 4}}),
    ix( 4, 14, 0,                   {{502, 2}, {510, 32, kAltUpper}, {510, 32, kAlt}, {484, 4}, {500, 2}, {544, 4}, {552, 2}, {506, 2}, {508, 2}, {8, 4}}),
    ix( 5,  2, 0,                   {{12, 2}, {138, 32, kAltUpper}, {138, 32, kAlt}, {544, 2}, {8, 4}}),
    ix( 5,  3, 0,                   {{12, 2}, {170, 32, kAltUpper}, {170, 32, kAlt}, {138, 32, kAltUpper}, {138, 32, kAlt}, {544, 2}, {8, 4}}),
    ix( 5,  4, 0,                   {{12, 2}, {116, 2}, {138, 32, kAltUpper}, {138, 32, kAlt}, {544, 2}, {8, 4}}),
    ix( 5,  5, 0,                   {{12, 2}, {116, 2}, {170, 32, kAltUpper}, {170, 32, kAlt}, {138, 32, kAltUpper}, {138, 32, kAlt}, {544, 2}, {8, 4}}),
    ix( 5,  6, 0,                   {{12, 2}, {118, 2}, {138, 32, kAltUpper}, {138, 32, kAlt}, {544, 2}, {8, 4}}),
    ix( 5,  7, 0,                   {{12, 2}, {118, 2}, {170, 32, kAltUpper}, {170, 32, kAlt}, {138, 32, kAltUpper}, {138, 32, kAlt}, {544, 2}, {8, 4}}),
    ix( 5,  8, 0,                   {{12, 2}, {120, 2}, {138, 32, kAltUpper}, {138, 32, kAlt}, {544, 2}, {8, 4}}),
    ix( 5,  9, 0,                   {{12, 2}, {120, 2}, {170, 32, kAltUpper}, {170, 32, kAlt}, {138, 32, kAltUpper}, {138, 32, kAlt}, {544, 2}, {8, 4}}),
    ix( 5, 10, kDup | kNullKey,     {{88, 4}}),
    ix( 5, 11, kDup | kNullKey,     {{92, 4}}),
    ix( 5, 12, kDup | kNullKey,     {{96, 4}}),
    ix( 5, 13, kDup | kNullKey,     {{100, 4}}),
    ix( 5, 14, kDup | kNullKey,     {{104, 4}}),
    ix( 5, 15, kDup | kNullKey,     {{108, 4}}),
    ix( 5, 16, kDup | kNullKey,     {{204, 4}}),
    ix( 5, 17, kDup | kNullKey,     {{208, 4}}),
    ix( 5, 18, kDup | kNullKey,     {{212, 4}}),
    ix( 5, 19, 0,                   {{12, 2}, {500, 2}, {138, 32, kAltUpper}, {138, 32, kAlt}, {544, 2}, {8, 4}}),
    ix( 5, 20, 0,                   {{12, 2}, {500, 2}, {170, 32, kAltUpper}, {170, 32, kAlt}, {138, 32, kAltUpper}, {138, 32, kAlt}, {544, 2}, {8, 4}}),
    ix( 5, 21, 0,                   {{116, 2}, {138, 32, kAltUpper}, {138, 32, kAlt}, {544, 2}, {8, 4}}),
    ix( 6,  2, 0,                   {{12, 2}, {328, 4}, {332, 2}, {8, 4}}),
    ix( 7,  2, 0,                   {{68, 4}, {72, 4}}),
    ix( 7,  3, 0,                   {{76, 4}, {88, 4}, {92, 4}, {68, 4}, {72, 4}, {8, 4}}),
    ix( 7,  4, 0,                   {{100, 2}, {104, 2, kSigned}, {102, 2}, {84, 4}, {112, 10, kAltUpper}, {112, 10, kAlt}, {68, 4}, {72, 4}, {8, 4}}),
    ix( 7,  5, 0,                   {{40, 4}, {104, 2, kSigned}, {102, 2}, {84, 4}, {100, 2}, {112, 10, kAltUpper}, {112, 10, kAlt}, {68, 4}, {72, 4}, {8, 4}}),
    ix( 7,  6, 0,                   {{44, 4}, {104, 2, kSigned}, {102, 2}, {84, 4}, {100, 2}, {112, 10, kAltUpper}, {112, 10, kAlt}, {68, 4}, {72, 4}, {8, 4}}),
    ix( 7,  7, 0,                   {{52, 4}, {104, 2, kSigned}, {102, 2}, {84, 4}, {100, 2}, {112, 10, kAltUpper}, {112, 10, kAlt}, {68, 4}, {72, 4}, {8, 4}}),
    ix( 7,  8, 0,                   {{56, 4}, {104, 2, kSigned}, {102, 2}, {84, 4}, {100, 2}, {112, 10, kAltUpper}, {112, 10, kAlt}, {68, 4}, {72, 4}, {8, 4}}),
    ix( 7,  9, 0,                   {{60, 4}, {104, 2, kSigned}, {102, 2}, {84, 4}, {100, 2}, {112, 10, kAltUpper}, {112, 10, kAlt}, {68, 4}, {72, 4}, {8, 4}}),
    ix( 7, 10, 0,                   {{40, 4}, {110, 2}, {112, 10, kAltUpper}, {112, 10, kAlt}, {8, 4}}),
    ix( 7, 11, kDup | kNullKey,     {{48, 4}}),
    ix( 7, 12, kDup | kNullKey,     {{80, 4}}),
    ix( 7, 13, 0,                   {{128, 4}, {8, 4}}),
    ix( 7, 14, kDup,                {{40, 4}, {132, 2}, {124, 4}}),
    ix( 7, 15, kDup | kNullKey,     {{136, 4}}),
    ix( 7, 16, kDup | kNullKey,     {{140, 4}}),
    ix( 7, 17, 0,                   {{40, 4}, {144, 2}, {104, 2, kSigned}, {102, 2}, {84, 4}, {136, 4}, {8, 4}}),
    ix( 7, 18, 0,                   {{112, 10, kAltUpper}, {112, 10, kAlt}, {8, 4}}),
    ix( 7, 19, 0,                   {{152, 4}, {104, 2, kSigned}, {102, 2}, {84, 4}, {100, 2}, {112, 10, kAltUpper}, {112, 10, kAlt}, {68, 4}, {72, 4}, {8, 4}}),
    ix( 7, 20, 0,                   {{180, 4}, {8, 4}}),
    ix( 7, 21, 0,                   {{184, 4}, {8, 4}}),
    ix( 8,  2, 0,                   {{52, 4}, {56, 4}}),
    ix( 8,  3, 0,                   {{88, 32, kAltUpper}, {88, 32, kAlt}, {52, 4}, {56, 4}, {8, 4}}),
    ix( 8,  4, 0,                   {{82, 2}, {88, 32, kAltUpper}, {88, 32, kAlt}, {52, 4}, {56, 4}, {8, 4}}),
    ix( 8,  5, 0,                   {{68, 4}, {88, 32, kAltUpper}, {88, 32, kAlt}, {52, 4}, {56, 4}, {8, 4}}),
    ix( 8,  6, kDup,                {{32, 4}}),
    ix( 8,  7, kDup | kNullKey,     {{36, 4}}),
    ix( 8,  8, kDup | kNullKey,     {{48, 4}}),
    ix( 8,  9, kDup | kNullKey,     {{44, 4}}),
    ix( 8, 10, kDup,                {{32, 4}, {86, 2}}),
    ix( 8, 11, kDup | kNullKey,     {{60, 4}}),
    ix( 8, 12, 0,                   {{120, 4}, {8, 4}}),
    ix( 8, 13, kDup | kNullKey,     {{132, 4}}),
    ix( 8, 14, kDup | kNullKey,     {{136, 4}}),
    ix( 8, 15, kDup | kNullKey,     {{164, 4}}),
    ix( 9,  2, 0,                   {{12, 2}, {24, 4}, {28, 4}, {8, 4}}),
    ix( 9,  3, kDup | kNullKey,     {{32, 4}}),
    ix( 9,  4, kDup,                {{40, 2}, {42, 2}, {28, 4}}),
    ix( 9,  5, 0,                   {{28, 4}, {54, 2, kSigned}, {52, 2}, {44, 4}, {66, 2}, {56, 10, kAltUpper}, {56, 10, kAlt}, {48, 4}, {24, 4}, {8, 4}}),
    ix( 9,  6, 0,                   {{48, 4}, {54, 2, kSigned}, {52, 2}, {44, 4}, {66, 2}, {56, 10, kAltUpper}, {56, 10, kAlt}, {28, 4}, {24, 4}, {8, 4}}),
    ix( 9,  7, 0,                   {{48, 4}, {28, 4}, {54, 2, kSigned}, {52, 2}, {44, 4}, {66, 2}, {56, 10, kAltUpper}, {56, 10, kAlt}, {24, 4}, {8, 4}}),
    ix(10,  2, 0,                   {{20, 2}}),
    ix(11,  2, 0,                   {{68, 54, kAltUpper}, {68, 54, kAlt}, {212, 4}, {138, 2}, {8, 4}}),
    ix(11,  3, 0,                   {{122, 16, kAltUpper}, {122, 16, kAlt}, {212, 4}, {138, 2}, {8, 4}}),
    ix(11,  4, 0,                   {{12, 2}, {68, 54, kAltUpper}, {68, 54, kAlt}, {212, 4}, {138, 2}, {8, 4}}),
    ix(11,  5, 0,                   {{12, 2}, {122, 16, kAltUpper}, {122, 16, kAlt}, {212, 4}, {138, 2}, {8, 4}}),
    ix(11,  6, kDup | kNullKey,     {{164, 4}}),
    ix(11,  7, kDup | kNullKey,     {{168, 4}}),
    ix(11,  8, kDup | kNullKey,     {{172, 4}}),
    ix(11,  9, kDup | kNullKey,     {{184, 4}}),
    ix(11, 10, kDup | kNullKey,     {{188, 4}}),
    ix(11, 11, kDup | kNullKey,     {{192, 4}}),
    ix(11, 12, kDup | kNullKey,     {{196, 4}}),
    ix(11, 13, kDup | kNullKey,     {{200, 4}}),
    ix(11, 14, kDup | kNullKey,     {{204, 4}}),
    ix(11, 15, kDup | kNullKey,     {{208, 4}}),
    ix(11, 16, 0,                   {{244, 2}, {68, 54, kAltUpper}, {68, 54, kAlt}, {138, 2}, {8, 4}}),
    ix(11, 17, 0,                   {{244, 2}, {122, 16, kAltUpper}, {122, 16, kAlt}, {138, 2}, {8, 4}}),
    ix(11, 18, 0,                   {{212, 4}, {12, 2}, {8, 4}}),
    ix(11, 19, kDup | kNullKey,     {{232, 4}}),
    ix(12,  2, 0,                   {{12, 2}, {16, 4}, {20, 2}, {8, 4}}),
    ix(13,  2, 0,                   {{788, 16, kAltUpper}, {788, 16, kAlt}, {784, 2}, {804, 2}, {8, 4}}),
    ix(13,  3, 0,                   {{786, 2}, {788, 16, kAltUpper}, {788, 16, kAlt}, {804, 2}, {8, 4}}),
    ix(13,  4, 0,                   {{772, 4}, {788, 16, kAltUpper}, {788, 16, kAlt}, {784, 2}, {8, 4}}),
    ix(13,  5, 0,                   {{768, 4}, {788, 16, kAltUpper}, {788, 16, kAlt}, {8, 4}}),
    ix(13,  6, 0,                   {{788, 16, kAltUpper}, {788, 16, kAlt}, {804, 2}, {8, 4}}),
    ix(14,  2, 0,                   {{16, 4}, {24, 4}, {32, 4}, {8, 4}}),
    ix(14,  3, kDup | kNullKey,     {{32, 4}}),
    ix(15,  2, 0,                   {{12, 2}, {140, 10, kAltUpper}, {140, 10, kAlt}, {132, 2, kSigned}, {134, 2}, {120, 4}, {8, 4}}),
    ix(15,  3, 0,                   {{12, 2}, {136, 2}, {132, 2, kSigned}, {134, 2}, {120, 4}, {140, 10, kAltUpper}, {140, 10, kAlt}, {8, 4}}),
    ix(15,  4, 0,                   {{88, 4}, {136, 2}, {132, 2, kSigned}, {134, 2}, {120, 4}, {140, 10, kAltUpper}, {140, 10, kAlt}, {8, 4}}),
    ix(15,  5, kDup | kNullKey,     {{92, 4}}),
    ix(15,  6, 0,                   {{104, 4}, {136, 2}, {8, 4}}),
    ix(15,  7, kDup,                {{108, 4}}),
    ix(15,  8, kDup | kNullKey,     {{112, 4}}),
    ix(15,  9, kDup | kNullKey,     {{100, 4}}),
    ix(15, 10, 0,                   {{12, 2}, {150, 22, kAltUpper}, {150, 22, kAlt}, {8, 4}}),
    ix(15, 11, kDup | kNullKey,     {{176, 4}}),
    ix(15, 12, kDup | kNullKey,     {{188, 4}}),
    ix(16,  2, 0,                   {{56, 4}, {80, 4}, {8, 4}}),
    ix(16,  3, 0,                   {{60, 4}, {12, 2}, {8, 4}}),
    ix(16,  4, kDup | kNullKey,     {{72, 4}}),
    ix(16,  5, kDup | kNullKey,     {{64, 4}}),
    ix(16,  6, kDup | kNullKey,     {{76, 4}}),
    ix(16,  7, kNullKey,            {{56, 4}, {80, 4}, {8, 4}}),
    ix(16,  8, 0,                   {{136, 4}, {8, 4}}),
    ix(17,  2, 0,                   {{24, 4}, {32, 4}, {8, 4}}),
    ix(17,  3, kDup | kNullKey,     {{28, 4}}),
    ix(18,  2, 0,                   {{16, 4}, {8, 4}}),
    ix(19,  2, 0,                   {{12, 2}, {56, 4}, {60, 4}, {8, 4}}),
    ix(19,  3, kDup,                {{60, 4}}),
    ix(19,  4, kDup,                {{64, 4}}),
    ix(19,  5, 0,                   {{12, 2}, {56, 4}, {8, 4}}),
    ix(20,  2, 0,                   {{12, 2}, {34, 32, kAltUpper}, {34, 32, kAlt}, {8, 4}}),
    ix(21,  2, kDup | kNullKey,     {{48, 4}}),
    ix(21,  3, 0,                   {{12, 2}, {88, 32, kAltUpper}, {88, 32, kAlt}, {8, 4}}),
    ix(21,  4, kDup,                {{32, 4}}),
    ix(21,  5, kDup | kNullKey,     {{36, 4}}),
    ix(21,  6, kDup | kNullKey,     {{44, 4}}),
    ix(21,  7, kDup,                {{52, 4}}),
    ix(21,  8, 0,                   {{56, 4}, {8, 4}}),
    ix(21,  9, kDup | kNullKey,     {{60, 4}}),
    ix(21, 10, kDup | kNullKey,     {{120, 4}}),
    ix(21, 11, kDup | kNullKey,     {{132, 4}}),
    ix(22,  2, 0,                   {{48, 4}, {72, 4}}),
    ix(22,  3, kDup,                {{52, 4}, {12, 2}}),
    ix(22,  4, kDup | kNullKey,     {{56, 4}}),
    ix(22,  5, kDup | kNullKey,     {{64, 4}}),
    ix(22,  6, kDup | kNullKey,     {{68, 4}}),
    ix(22,  7, 0,                   {{112, 4}, {8, 4}}),
    ix(23,  2, 0,                   {{12, 2}, {28, 6, kAltUpper}, {28, 6, kAlt}, {8, 4}}),
    ix(23,  3, 0,                   {{20, 2}, {28, 6, kAltUpper}, {28, 6, kAlt}, {8, 4}}),
    ix(23,  4, 0,                   {{22, 2}, {28, 6, kAltUpper}, {28, 6, kAlt}, {8, 4}}),
    ix(23,  5, kNullKey,            {{16, 4}}),
    ix(23,  6, kNullKey,            {{28, 6, kAltUpper}, {28, 6, kAlt}, {24, 4}, {8, 4}}),
    ix(24,  2, 0,                   {{12, 2}, {64, 2}, {66, 2}, {32, 32, kAltUpper}, {32, 32, kAlt}, {8, 4}}),
    ix(24,  3, kDup | kNullKey,     {{20, 4}}),
    ix(24,  4, kDup | kNullKey,     {{24, 4}}),
    ix(25,  2, 0,                   {{24, 2}, {16, 4}, {12, 2}, {20, 4}}),
    ix(26,  2, 0,                   {{16, 4}, {20, 4}, {28, 2}, {8, 4}}),
    ix(26,  3, 0,                   {{20, 4}, {16, 4}, {28, 2}, {8, 4}}),
    ix(26,  4, 0,                   {{20, 4}, {32, 4}, {36, 2}, {30, 2}, {12, 2}, {8, 4}}),
    ix(26,  5, 0,                   {{20, 4}, {8, 4}}),
    ix(28,  2, 0,                   {{12, 2}, {264, 4}, {268, 4}, {8, 4}}),
    ix(28,  3, 0,                   {{268, 4}, {264, 4}, {8, 4}}),
    ix(29,  2, 0,                   {{32, 2}, {36, 2}, {34, 2}, {16, 8, kFloat}, {24, 8, kFloat}, {8, 4}}),
    ix(30,  2, 0,                   {{58, 4, kAltUpper}, {58, 4, kAlt}, {8, 4}}),
    ix(30,  3, kDup | kNullKey,     {{40, 4}}),
    ix(30,  4, kDup | kNullKey,     {{44, 4}}),
    ix(30,  5, kDup | kNullKey,     {{48, 4}}),
    ix(30,  6, 0,                   {{56, 2}, {58, 4, kAltUpper}, {58, 4, kAlt}, {8, 4}}),
    ix(31,  2, 0,                   {{12, 2}, {56, 4}, {64, 4}, {60, 2}, {62, 2}, {16, 8, kFloat}, {8, 4}}),
    ix(32,  2, 0,                   {{112, 2}, {76, 4}, {72, 4}, {104, 4}, {80, 4}, {84, 4}, {8, 4}}),
    ix(32,  3, kNullKey,            {{112, 2}, {72, 4}, {76, 4}, {104, 4}, {8, 4}}),
    ix(32,  4, 0,                   {{112, 2}, {104, 4}, {8, 4}}),
    ix(32,  5, 0,                   {{12, 2}, {72, 4}, {104, 4}, {88, 4}, {8, 4}}),
    ix(32,  6, kDup,                {{76, 4}, {72, 4}, {104, 4}}),
    ix(32,  7, 0,                   {{72, 4}, {76, 4}, {104, 4}, {8, 4}}),
    ix(32,  8, kDup,                {{76, 4}, {104, 4}}),
    ix(32,  9, 0,                   {{12, 2}, {104, 4}, {76, 4}, {8, 4}}),
    ix(32, 10, kDup,                {{72, 4}, {104, 4}}),
    ix(32, 11, 0,                   {{114, 10, kAltUpper}, {114, 10, kAlt}, {8, 4}}),
    ix(32, 12, 0,                   {{112, 2}, {76, 4}, {104, 4}, {80, 4}, {72, 4}, {84, 4}, {8, 4}}),
    ix(32, 13, 0,                   {{80, 4}, {8, 4}}),
    ix(32, 14, 0,                   {{112, 2}, {76, 4}, {84, 4}, {104, 4}, {80, 4}, {72, 4}, {8, 4}}),
    ix(32, 15, 0,                   {{112, 2}, {76, 4}, {72, 4}, {84, 4}, {104, 4}, {80, 4}, {8, 4}}),
    ix(32, 16, kDup | kNullKey,     {{84, 4}}),
    ix(32, 17, kDup | kNullKey,     {{132, 4}}),
    ix(32, 18, kDup | kNullKey,     {{128, 4}, {72, 4}}),
    ix(32, 19, kDup | kNullKey,     {{72, 4}, {128, 4}, {80, 4}, {84, 4}, {76, 4}}),
    ix(32, 20, 0,                   {{136, 4}, {8, 4}}),
    ix(33,  2, 0,                   {{32, 4}, {40, 2}, {8, 4}}),
    ix(33,  3, 0,                   {{36, 4}, {40, 2}, {8, 4}}),
    ix(34,  2, 0,                   {{112, 4, kAlt}, {8, 4}}),
    ix(34,  3, 0,                   {{116, 32, kAltUpper}, {116, 32, kAlt}, {112, 4, kAlt}, {8, 4}}),
    ix(34,  4, kDup | kNullKey,     {{24, 4}}),
    ix(34,  5, kDup | kNullKey,     {{28, 4}}),
    ix(34,  6, kDup | kNullKey,     {{32, 4}}),
    ix(34,  7, kDup | kNullKey,     {{36, 4}}),
    ix(34,  8, kDup | kNullKey,     {{40, 4}}),
    ix(34,  9, kDup | kNullKey,     {{44, 4}}),
    ix(34, 10, kDup | kNullKey,     {{48, 4}}),
    ix(34, 11, kDup | kNullKey,     {{52, 4}}),
    ix(34, 12, kDup | kNullKey,     {{56, 4}}),
    ix(34, 13, kDup | kNullKey,     {{60, 4}}),
    ix(34, 14, kDup | kNullKey,     {{64, 4}}),
    ix(34, 15, kDup | kNullKey,     {{68, 4}}),
    ix(34, 16, kDup | kNullKey,     {{72, 4}}),
    ix(35,  2, 0,                   {{24, 4}, {32, 2}, {28, 4}, {8, 4}}),
    ix(35,  3, 0,                   {{32, 2}, {28, 4}, {24, 4}, {8, 4}}),
    ix(36,  2, 0,                   {{16, 4}, {24, 4}, {20, 4}, {8, 4}}),
    ix(36,  3, kDup | kNullKey,     {{20, 4}}),
    ix(37,  2, kNullKey,            {{12, 2}, {16, 4}, {20, 4}, {8, 4}}),
    ix(37,  3, kNullKey,            {{12, 2}, {16, 4}, {8, 4}}),
    ix(37,  4, kNullKey,            {{12, 2}, {20, 4}, {16, 4}, {8, 4}}),
    ix(38,  2, kNullKey,            {{16, 4}, {8, 4}}),
    ix(38,  3, kNullKey | kAltAttached, {{20, 4}, {16, 4}, {8, 4}}),
    ix(40,  2, kNullKey,            {{16, 4}, {24, 4}, {12, 2}, {36, 32, kAltUpper}, {36, 32, kAlt}, {8, 4}}),
    ix(40,  3, kNullKey,            {{24, 4}, {16, 4}, {12, 2}, {36, 32, kAltUpper}, {36, 32, kAlt}, {8, 4}}),
    ix(40,  4, kNullKey,            {{68, 4}, {8, 4}}),
    ix(41,  2, kNullKey,            {{16, 11, kAltUpper}, {16, 11, kAlt}, {8, 4}}),
    ix(42,  2, kNullKey,            {{16, 4}, {20, 4}, {8, 4}}),
    ix(42,  3, kNullKey,            {{20, 4}, {16, 4}, {8, 4}}),
    ix(43,  2, kNullKey,            {{32, 4}, {36, 4}, {40, 4}, {52, 2}, {48, 4}, {8, 4}}),
    ix(43,  3, kNullKey,            {{32, 4}, {36, 4}, {48, 4}, {40, 4}, {8, 4}}),
    ix(43,  4, kNullKey,            {{32, 4}, {40, 4}, {52, 2}, {48, 4}, {8, 4}}),
    ix(43,  5, kNullKey,            {{32, 4}, {48, 4}, {40, 4}, {8, 4}}),
    ix(46,  2, kDup,                {{12, 2}, {20, 4}}),
    ix(46,  3, 0,                   {{24, 2}, {16, 4}, {26, 38, kAltUpper}, {26, 38, kAlt}, {8, 4}}),
    ix(47,  2, kNullKey,            {{16, 4}, {20, 4}, {32, 60, kAltUpper}, {32, 60, kAlt}, {8, 4}}),
};

constexpr int kTableSize = static_cast<int>(sizeof kMemberIndexes / sizeof kMemberIndexes[0]);

// Grouping is what lets two numbers, a member's start and the next member's start, describe all
// its indexes. Were a row of member 4 placed after those of member 5, no single range would cover
// member 4, and a lookup could reach a neighbour's definition.
static_assert(rowsGroupedByMember(kMemberIndexes), "indexes must be grouped by member file in number order");

// Walks the rows once and compares each with the one before it. Row 0 is member 1's index 2 and
// row 1 its index 3; row 2 belongs to member 4, so the expected number falls back to 2.
constexpr bool indexesNumberedFromTwo() {
  for (int i = 0; i < kTableSize; ++i) {
    const IndexDefinition& def = kMemberIndexes[i];
    // `i == 0` is tested first so that row -1 is not read, which would make the whole check fail
    // to compile.
    const bool firstOfMember = i == 0 || kMemberIndexes[i - 1].member != def.member;
    // memberIndex finds a row by adding k - 2 to the start of the group, so a skipped or repeated
    // number would make it return a definition with a different index number. Row 14 must carry 13
    // + 1 = 14, still in member 4, and row 15 must carry 2, as it opens member 5.
    if (def.index != (firstOfMember ? 2 : kMemberIndexes[i - 1].index + 1)) return false;
    // An index with no segments would have no key content: appendIndex would give it a key length
    // of zero, or of the record position alone when it allows duplicates.
    if (def.segmentCount == 0) return false;
  }
  return true;
}
// Members with index 1 alone, such as 2, 3 and 27, have no rows and play no part in the check.
// Neither assertion compares the rows with gMEMFCBInitList, so an index added here needs its count
// and content length entered there as well.
static_assert(indexesNumberedFromTwo(), "a member's indexes are numbered from 2 without gaps, each with segments");

// first[n] is the row where member n begins and first[n + 1] the row after its last, so member 4
// has first[4] = 2 and first[5] = 15. A member without rows has an empty range: first[2] and
// first[3] are both 2. Member 47 reads first[48], so the array must reach one past the last
// member.
constexpr MemberSlices kIndexSlices = sliceByMember(kMemberIndexes);

// Where each row's key holds the record's identifier, -1 where it holds
// none: list walks ask for it on every record they read.
constexpr auto kRecordIdAt = [] {
  // One entry per table row, in the same order, so the row number that finds a definition also
  // finds its entry here. Computing the array at compile time spares each recordIdInKey call a
  // walk over the segments.
  std::array<std::int16_t, kTableSize> at{};
  for (int i = 0; i < kTableSize; ++i) {
    const IndexDefinition& d = kMemberIndexes[i];
    const std::span<const KeySegment> segments = d.segmentList();
    // Only the last segment counts, judged by offset and length and not by mode. The empty test
    // comes first because back() on an empty span is undefined. Member 25's index 2 ends in {20,
    // 4}, so it gets -1.
    const bool last = !segments.empty() && segments.back().offset == kRecordIdOffset && segments.back().length == kRecordIdLength;
    // The identifier takes the final 4 bytes of the key content, so it starts at the content
    // length less 4. Member 1's index 2 has 2 + 4 + 2 + 2 + 4 = 14 bytes and gets 10; member 4's
    // index 3, whose 32-byte text counts twice, has 80 and gets 76.
    at[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(last ? d.keyContentLength() - kRecordIdLength : -1);
  }
  return at;
}();

}  // namespace

// Member number 0 stands for no particular file, since the members share this one definition. It
// is not in kMemberIndexes, which is why the numbering there begins at 2 and the lookups treat k
// == 1 separately.
constexpr IndexDefinition kRecordIdIndex = ix(0, 1, 0, {{kRecordIdOffset, kRecordIdLength}});
// Covers the same bytes as kRecordIdIndex but in the kSerial mode. No member number leads to it:
// memberIndex never returns it, and buildTransListDefinition names it directly.
constexpr IndexDefinition kTransListIndex = ix(0, 1, 0, {{kRecordIdOffset, kRecordIdLength, kSerial}});

// Counts the rows between two starts and adds one for the shared index: member 4 gives 1 + 15 - 2
// = 14, and member 2, with no rows, gives 1.
int memberIndexCount(int n) {
  // Has to come before the subscripts, since a number such as -1 would read outside the slices.
  // The answer 0 also leaves no valid k, so the two lookups below need no test of n themselves.
  if (!isMemberFileNumber(n)) return 0;
  return 1 + kIndexSlices.first[n + 1] - kIndexSlices.first[n];
}

// The pointer leads to a constant that lives as long as the program and is not the caller's to
// free. For index 1, different members get the same address, so the definition does not tell which
// file was asked for.
const IndexDefinition* memberIndex(int n, int k) {
  // An n outside 1..47 has a count of 0, so a k of 1 or more exceeds it and a smaller k fails the
  // first test: null either way.
  if (k < 1 || k > memberIndexCount(n)) return nullptr;
  if (k == 1) return &kRecordIdIndex;
  // The first row of a group is index 2, hence the - 2. For member 4 and k = 9 the row is 2 + 9 -
  // 2 = 9, which holds ix(4, 9).
  return &kMemberIndexes[kIndexSlices.first[n] + k - 2];
}

// Gives the byte offset of the record's identifier within the key of index k. The result -1 covers
// two cases that the caller cannot tell apart: no such index, and an index whose key does not end
// in the identifier.
int recordIdInKey(int n, int k) {
  if (k < 1 || k > memberIndexCount(n)) return -1;
  // The key of index 1 is the identifier and nothing else, so it starts at byte 0. That index has
  // no entry in kRecordIdAt, and for member 1 the formula below would give row -1.
  if (k == 1) return 0;
  // The row arithmetic must stay the same as in memberIndex, or the offset would belong to another
  // index. Member 4 with k = 9 reads entry 9: its content is 4 + 2 + 4 + 4 = 14 bytes, so the
  // answer is 10.
  return kRecordIdAt[static_cast<std::size_t>(kIndexSlices.first[n] + k - 2)];
}

}  // namespace schema
