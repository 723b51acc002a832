/*
 * Describes the fields of every numbered member file as data and answers three lookups on it: how
 * a layout ends, which runs of equal rows it holds, and how many bytes those rows declare. The
 * runs of all members sit in one table, checked at compile time and cut there into one slice per
 * member, so a lookup is plain indexing with no search. The byte count is built on the run lookup,
 * while the layout class comes from a separate table indexed directly by member number. A change
 * to a member's fields is an edit to its runs; the slices follow by themselves, but the class
 * table has to be kept in step by hand. All tables are constant, so calls may come in any order.
 */
#include "schema/member_layouts.h"

#include "schema/field_types.h"
#include "schema/member_files.h"
#include "schema/member_slices.h"

namespace schema {
namespace {

// Own fields of every member file, after the record header, in row order.
// Columns: member file number, field type, length (bytes for kBytes and
// kChars, else 0), repeat count.
constexpr LayoutRun kLayoutRuns[] = {
    // 1 "misc"
    { 1, kU32,       0,  1},
    { 1, kU16,       0,  2},
    // 2 "alpha"
    { 2, kU32,       0,  1},
    { 2, kU16,       0,  1},
    { 2, kCString,   0, 26},
    // 3 "memo"
    { 3, kU32,       0,  1},
    { 3, kU16,       0,  1},
    { 3, kCString,   0, 16},
    // 4 "chacc"
    { 4, kF64,       0, 58},
    { 4, kU32,       0,  2},
    { 4, kDate,      0,  1},
    { 4, kU32,       0,  1},
    { 4, kBytes,     4,  1},
    { 4, kU16,       0,  5},
    { 4, kChars,    32,  1},
    { 4, kU16,       0,  1},
    { 4, kU32,       0,  2},
    { 4, kU16,       0,  2},
    { 4, kU32,       0,  2},
    { 4, kU16,       0,  1},
    // 5 "items"
    { 5, kF64,       0,  9},
    { 5, kU32,       0,  6},
    { 5, kBytes,     4,  1},
    { 5, kU16,       0,  5},
    { 5, kChars,     6,  2},
    { 5, kChars,    32,  2},
    { 5, kU16,       0,  1},
    { 5, kU32,       0,  3},
    { 5, kF64,       0, 35},
    { 5, kU32,       0,  1},
    { 5, kU16,       0,  2},
    { 5, kU32,       0,  2},
    { 5, kF64,       0,  4},
    { 5, kU16,       0,  1},
    // 6 "ihist"
    { 6, kF64,       0, 39},
    { 6, kU32,       0,  1},
    { 6, kU16,       0,  1},
    // 7 "ctran"
    { 7, kF64,       0,  3},
    { 7, kU32,       0, 11},
    { 7, kDate,      0,  2},
    { 7, kTime,      0,  1},
    { 7, kBytes,     4,  1},
    { 7, kU16,       0,  6},
    { 7, kChars,    10,  1},
    { 7, kU16,       0,  1},
    { 7, kDate,      0,  1},
    { 7, kU32,       0,  1},
    { 7, kU16,       0,  2},
    { 7, kU32,       0,  2},
    { 7, kU16,       0,  2},
    { 7, kDate,      0,  1},
    { 7, kU32,       0,  3},
    { 7, kDate,      0,  1},
    { 7, kF64,       0,  1},
    { 7, kU32,       0,  4},
    { 7, kU16,       0,  2},
    { 7, kU32,       0,  1},
    // 8 "rcash"
    { 8, kF64,       0,  2},
    { 8, kU32,       0,  8},
    { 8, kDate,      0,  3},
    { 8, kBytes,     4,  1},
    { 8, kU16,       0,  4},
    { 8, kChars,    32,  1},
    { 8, kU32,       0,  1},
    { 8, kF64,       0,  1},
    { 8, kU32,       0,  4},
    { 8, kDate,      0,  2},
    { 8, kU16,       0,  4},
    { 8, kU32,       0,  2},
    { 8, kChars,    10,  1},
    { 8, kU16,       0,  2},
    // 9 "jcash"
    { 9, kF64,       0,  1},
    { 9, kU32,       0,  3},
    { 9, kBytes,     4,  1},
    { 9, kU16,       0,  2},
    { 9, kDate,      0,  1},
    { 9, kU32,       0,  1},
    { 9, kU16,       0,  2},
    { 9, kChars,    10,  1},
    { 9, kU16,       0,  1},
    // 10 "cal"
    {10, kU32,       0,  1},
    {10, kU16,       0,  1},
    {10, kBytes,    46,  1},
    // 11 "cards"
    {11, kChars,    52,  1},
    {11, kChars,    54,  1},
    {11, kChars,    16,  1},
    {11, kU16,       0,  1},
    {11, kU32,       0,  9},
    {11, kBytes,     4,  2},
    {11, kU32,       0,  8},
    {11, kF64,       0,  2},
    {11, kU32,       0,  2},
    {11, kU16,       0,  3},
    // 12 "shist"
    {12, kU32,       0,  1},
    {12, kU16,       0,  1},
    // 13 "job"
    {13, kF64,       0, 93},
    {13, kDate,      0,  2},
    {13, kU32,       0,  3},
    {13, kBytes,     4,  1},
    {13, kU16,       0,  2},
    {13, kChars,    16,  1},
    {13, kU16,       0,  1},
    // 14 "log"
    {14, kU32,       0,  2},
    {14, kDate,      0,  3},
    {14, kBytes,     4,  1},
    // 15 "inv"
    {15, kF64,       0,  9},
    {15, kU32,       0,  7},
    {15, kDate,      0,  2},
    {15, kBytes,     4,  1},
    {15, kU16,       0,  6},
    {15, kChars,    10,  1},
    {15, kChars,    22,  1},
    {15, kU32,       0,  2},
    {15, kF64,       0,  1},
    {15, kU32,       0,  1},
    {15, kU16,       0,  2},
    {15, kU32,       0,  1},
    // 16 "iline"
    {16, kF64,       0,  5},
    {16, kU32,       0,  7},
    {16, kDate,      0,  1},
    {16, kBytes,     4,  1},
    {16, kU16,       0,  2},
    {16, kF64,       0,  5},
    {16, kU32,       0,  2},
    // 17 "auto"
    {17, kF64,       0,  1},
    {17, kU32,       0,  3},
    // 18 "addr"
    {18, kU32,       0,  1},
    {18, kU16,       0,  1},
    {18, kCString,   0, 16},
    // 19 "tax"
    {19, kF64,       0,  5},
    {19, kU32,       0,  3},
    {19, kBytes,     4,  1},
    // 20 "cmnt"
    {20, kU32,       0,  3},
    {20, kBytes,     4,  1},
    {20, kU16,       0,  1},
    {20, kChars,    31,  1},
    {20, kCString,   0,  1},
    // 21 "rinv"
    {21, kF64,       0,  2},
    {21, kU32,       0,  8},
    {21, kDate,      0,  3},
    {21, kBytes,     4,  1},
    {21, kU16,       0,  4},
    {21, kChars,    32,  1},
    {21, kU32,       0,  1},
    {21, kDate,      0,  2},
    {21, kU32,       0,  2},
    {21, kU16,       0,  6},
    {21, kChars,    10,  1},
    // 22 "ril"
    {22, kF64,       0,  4},
    {22, kU32,       0,  7},
    {22, kDate,      0,  1},
    {22, kBytes,     4,  1},
    {22, kU16,       0,  2},
    {22, kF64,       0,  3},
    {22, kU32,       0,  1},
    // 23 "prtax"
    {23, kU32,       0,  1},
    {23, kU16,       0,  2},
    {23, kDate,      0,  1},
    // 24 "prcat"
    {24, kBytes,     4,  1},
    {24, kU32,       0,  3},
    {24, kChars,    32,  1},
    {24, kU16,       0,  2},
    // 25 "prlst"
    {25, kU32,       0,  2},
    {25, kU16,       0,  1},
    {25, kBytes,     2,  1},
    {25, kU32,       0, 20},
    // 26 "prhst"
    {26, kU32,       0,  2},
    {26, kBytes,     4,  1},
    {26, kU16,       0,  2},
    {26, kDate,      0,  1},
    {26, kU16,       0,  1},
    // 27 "iptxt"
    {27, kU32,       0,  1},
    {27, kU16,       0,  1},
    {27, kCString,   0,  6},
    // 28 "jhist"
    {28, kF64,       0, 31},
    {28, kU32,       0,  2},
    {28, kBytes,     4,  1},
    // 29 "terms"
    {29, kF64,       0,  2},
    {29, kU16,       0,  3},
    // 30 "txcod"
    {30, kF64,       0,  3},
    {30, kU32,       0,  3},
    {30, kBytes,     4,  1},
    {30, kU16,       0,  1},
    {30, kChars,     4,  1},
    {30, kChars,    32,  1},
    // 31 "prtbl"
    {31, kF64,       0,  5},
    {31, kU32,       0,  1},
    {31, kU16,       0,  2},
    {31, kDate,      0,  1},
    // 32 "slips"
    {32, kF64,       0,  7},
    {32, kU32,       0,  8},
    {32, kDate,      0,  1},
    {32, kU16,       0,  3},
    {32, kChars,    10,  1},
    {32, kBytes,     4,  1},
    {32, kU32,       0,  3},
    // 33 "slpiv"
    {33, kF64,       0,  2},
    {33, kU32,       0,  2},
    {33, kU16,       0,  1},
    // 34 "curcy"
    {34, kF64,       0,  1},
    {34, kU32,       0, 18},
    {34, kBytes,     4,  1},
    {34, kU16,       0,  5},
    {34, kChars,     2,  1},
    {34, kChars,     4,  1},
    {34, kChars,    32,  1},
    {34, kChars,     8,  1},
    {34, kChars,     2,  1},
    // 35 "curtg"
    {35, kF64,       0,  1},
    {35, kU32,       0,  2},
    {35, kU16,       0,  1},
    // 36 "contc"
    {36, kU32,       0,  3},
    // 37 "prmsc"
    {37, kU32,       0,  2},
    {37, kF64,       0,  4},
    {37, kBytes,     4,  1},
    // 38 "preoy"
    {38, kU32,       0,  2},
    {38, kBytes,     4,  1},
    // 39 "atalp"
    {39, kU32,       0,  1},
    {39, kU16,       0,  1},
    {39, kCString,   0,  1},
    // 40 "atent"
    {40, kDate,      0,  2},
    {40, kU32,       0,  2},
    {40, kBytes,     4,  1},
    {40, kChars,    32,  1},
    {40, kU32,       0,  1},
    // 41 "locn"
    {41, kChars,    11,  1},
    {41, kChars,    31,  1},
    {41, kU32,       0,  1},
    {41, kBytes,     4,  1},
    {41, kU32,       0,  1},
    // 42 "stock"
    {42, kU32,       0,  2},
    {42, kF64,       0,  3},
    // 43 "negin"
    {43, kF64,       0,  2},
    {43, kU32,       0,  3},
    {43, kBytes,     4,  1},
    {43, kU32,       0,  1},
    {43, kU16,       0,  2},
    {43, kF64,       0,  4},
    {43, kDate,      0,  1},
    // 44 "ibox"
    {44, kU32,       0,  1},
    {44, kBlob,      0,  1},
    // 45 "leave"
    {45, kU32,       0,  4},
    {45, kDate,      0,  2},
    {45, kF64,       0,  1},
    // 46 "ical"
    {46, kU32,       0,  2},
    {46, kU16,       0,  1},
    {46, kChars,    38,  2},
    // 47 "shcut"
    {47, kU32,       0,  4},
    {47, kChars,    60,  1},
};

using enum LayoutClass;

// Columns: layout class, then the member file it belongs to.
constexpr LayoutClass kLayoutClasses[kMemberFileCount + 1] = {
    kOneLayout,     //  0 no member
    kSeveralKinds,  //  1 "misc"
    kVariable,      //  2 "alpha"
    kVariable,      //  3 "memo"
    kOneLayout,     //  4 "chacc"
    kOneLayout,     //  5 "items"
    kOneLayout,     //  6 "ihist"
    kOneLayout,     //  7 "ctran"
    kOneLayout,     //  8 "rcash"
    kOneLayout,     //  9 "jcash"
    kOneLayout,     // 10 "cal"
    kSeveralKinds,  // 11 "cards"
    kSeveralKinds,  // 12 "shist"
    kOneLayout,     // 13 "job"
    kOneLayout,     // 14 "log"
    kOneLayout,     // 15 "inv"
    kOneLayout,     // 16 "iline"
    kOneLayout,     // 17 "auto"
    kVariable,      // 18 "addr"
    kOneLayout,     // 19 "tax"
    kVariable,      // 20 "cmnt"
    kOneLayout,     // 21 "rinv"
    kOneLayout,     // 22 "ril"
    kSeveralKinds,  // 23 "prtax"
    kSeveralKinds,  // 24 "prcat"
    kOneLayout,     // 25 "prlst"
    kSeveralKinds,  // 26 "prhst"
    kVariable,      // 27 "iptxt"
    kOneLayout,     // 28 "jhist"
    kOneLayout,     // 29 "terms"
    kOneLayout,     // 30 "txcod"
    kOneLayout,     // 31 "prtbl"
    kOneLayout,     // 32 "slips"
    kOneLayout,     // 33 "slpiv"
    kOneLayout,     // 34 "curcy"
    kOneLayout,     // 35 "curtg"
    kOneLayout,     // 36 "contc"
    kSeveralKinds,  // 37 "prmsc"
    kSeveralKinds,  // 38 "preoy"
    kVariable,      // 39 "atalp"
    kOneLayout,     // 40 "atent"
    kOneLayout,     // 41 "locn"
    kOneLayout,     // 42 "stock"
    kOneLayout,     // 43 "negin"
    kVariable,      // 44 "ibox"
    kOneLayout,     // 45 "leave"
    kOneLayout,     // 46 "ical"
    kOneLayout,     // 47 "shcut"
};

// The slicing below stops at the first row whose number is not below the member it looks for, so
// one stray row would shift its neighbours. With rows for members 4, 6, 5 in that order, member 5
// would get an empty slice and member 6 would get both its own row and that of 5. Equal
// neighbouring numbers pass, since a member usually needs several runs. The order of runs within
// one member is not covered here: it is the field order of the record and must be kept by hand.
static_assert(rowsGroupedByMember(kLayoutRuns), "layout runs must be grouped by member file in number order");

// A run with repeat 0 would stand in the table like a field and yet yield no row and add nothing
// to the byte count, so the layout would silently lose it. The upper end needs no test: repeat is
// an 8-bit value, and a constant above 255 in the braces does not compile.
constexpr bool everyRunRepeats() {
  for (const LayoutRun& run : kLayoutRuns)
    if (run.repeat == 0) return false;
  return true;
}
// Evaluated by the compiler, so a bad entry stops the build and costs nothing at run time. It
// looks at repeat alone; the length of a kBytes or kChars run still has to be entered with care.
static_assert(everyRunRepeats(), "a layout run has at least one row");

// Row positions are derived here, so adding or removing a run needs no count changed elsewhere.
// Member 1 has two runs and member 2 has three, which gives first[1] = 0, first[2] = 2 and
// first[3] = 5. The entry after the last member holds the total number of runs and closes that
// member's slice.
constexpr MemberSlices kRunSlices = sliceByMember(kLayoutRuns);

}  // namespace

// A number outside the range is turned into entry 0, which keeps the index within the table but
// reads as kOneLayout, so a caller cannot tell it from a real answer and has to check the number
// first. The table is positional: a class left out in the middle would move every later member to
// the wrong class.
LayoutClass memberLayoutClass(int n) { return kLayoutClasses[isMemberFileNumber(n) ? n : 0]; }

// The span points into the constant table, so it stays valid for the whole program and nothing is
// copied. Its size counts runs, not rows: member 1 gives two runs that stand for three rows, one
// kU32 and two kU16. A caller that builds a full layout has to expand repeat, put the header rows
// in front and add the trailing row its layout class calls for.
std::span<const LayoutRun> memberLayoutRuns(int n) { return memberRows(kLayoutRuns, kRunSlices, n); }

std::uint32_t declaredLayoutBytes(int n) {
  // Starting from the header size is also what yields the result for an invalid number, because
  // the run list is then empty and the loop adds nothing.
  std::uint32_t bytes = kRecordHeaderSize;
  // The width is widened to 32 bits before it is multiplied by the repeat count. Member 46 gives
  // 16 for the header, 2 * 4 for kU32, 2 for kU16 and 2 * 38 for kChars, 102 in all, which equals
  // its base record length. For a variable member, text and blob runs must have width 0 if the sum
  // is to be the fixed part: member 2 comes to 16 + 4 + 2 = 22.
  for (const LayoutRun& run : memberLayoutRuns(n))
    bytes += static_cast<std::uint32_t>(fixedFieldWidth(run.type, run.length)) * run.repeat;
  // The sum is not rounded and leaves out any trailing row, so it is where that row starts. Member
  // 46 declares 102 bytes in a record of 112, leaving 10 for the filler; member 12 declares 22 in
  // a record of 304, leaving 282 for the tail that depends on the record kind.
  return bytes;
}

}  // namespace schema
