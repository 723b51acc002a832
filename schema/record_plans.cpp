#include "schema/record_plans.h"

#include <algorithm>

#include "codec/byte_order.h"
#include "schema/member_layouts.h"
#include "schema/member_slices.h"

namespace schema {
namespace {

constexpr std::int16_t kAny = kEveryKind;
constexpr BitFieldVariant kAlways = BitFieldVariant::kAlways;
constexpr BitFieldVariant kFlagClear = BitFieldVariant::kLayoutFlagClear;

// Columns: member file number, record kind, first byte, byte count.
constexpr BitAreaRow kBitAreas[] = {
    { 1,    2,  24, 36},  // "misc" company preferences: nine words
    { 1,    2, 378,  1},
    { 1,   52,  24, 32},
    { 1,  126,  72,  4},
    { 1,  129,  24,  4},
    { 1,  206,  24, 64},  // per-user set of refused windows and more
    { 4, kAny, 496,  4},  // "chacc"
    { 5, kAny, 112,  4},  // "items"
    { 7, kAny,  96,  4},  // "ctran"
    { 8, kAny,  76,  4},  // "rcash"
    { 9, kAny,  36,  4},  // "jcash"
    {10, kAny,  22, 46},  // "cal"
    {11, kAny, 176,  4},  // "cards"
    {11, kAny, 180,  4},
    {12,   44, 168,  4},  // "shist"
    {12,   47, 268,  4},
    {12,   64, 268,  4},
    {12,   63, 276,  4},
    {13, kAny, 780,  4},  // "job"
    {14, kAny,  36,  4},  // "log"
    {15, kAny, 124,  4},  // "inv"
    {16, kAny,  88,  4},  // "iline"
    {19, kAny,  68,  4},  // "tax"
    {20, kAny,  28,  4},  // "cmnt"
    {21, kAny,  76,  4},  // "rinv"
    {22, kAny,  80,  4},  // "ril"
    {23,   34,  68,  4},  // "prtax"
    {24, kAny,  16,  4},  // "prcat"
    {26, kAny,  24,  4},  // "prhst"
    {28, kAny, 272,  4},  // "jhist"
    {30, kAny,  52,  4},  // "txcod"
    {32, kAny, 124,  4},  // "slips"
    {34, kAny,  96,  4},  // "curcy"
    {37, kAny,  56,  4},  // "prmsc"
    {38, kAny,  24,  4},  // "preoy"
    {40, kAny,  32,  4},  // "atent"
    {41, kAny,  62,  4},  // "locn"
    {43, kAny,  44,  4},  // "negin"
};

// Columns: member file number, record kind, variant, word's first byte,
// first bit, width in bits.
constexpr MultiBitFieldRow kMultiBitFields[] = {
    { 1,    2, kAlways,    48,  0, 4},  // "misc"
    { 1,    2, kAlways,    48,  4, 2},
    { 1,    2, kAlways,    48, 12, 3},
    { 1,    2, kAlways,    48, 16, 2},
    { 1,    2, kAlways,    48, 18, 2},
    { 1,    2, kAlways,    48, 20, 2},
    { 1,    2, kAlways,    48, 22, 2},
    { 1,    2, kAlways,    48, 27, 2},
    { 1,    2, kAlways,    48, 29, 2},
    { 1,   52, kAlways,    48,  0, 4},
    { 1,   52, kAlways,    48,  4, 2},
    { 1,   52, kAlways,    48, 12, 3},
    { 1,   52, kAlways,    48, 16, 2},
    { 1,   52, kAlways,    48, 18, 2},
    { 1,   52, kAlways,    48, 20, 2},
    { 1,   52, kAlways,    48, 22, 2},
    { 1,   52, kAlways,    48, 27, 2},
    { 1,   52, kAlways,    48, 29, 2},
    { 4, kAny, kAlways,   496,  9, 2},  // "chacc"
    { 7, kAny, kAlways,    96,  2, 2},  // "ctran"
    { 7, kAny, kAlways,    96,  4, 4},
    { 7, kAny, kAlways,    96, 20, 2},
    { 8, kAny, kAlways,    76,  0, 2},  // "rcash"
    { 8, kAny, kAlways,    76, 10, 2},
    {11, kAny, kAlways,   176, 19, 2},  // "cards"
    {19, kAny, kAlways,    68,  1, 2},  // "tax"
    {19, kAny, kAlways,    68,  3, 2},
    {23,   34, kAlways,    68,  0, 2},  // "prtax"
    {23,   34, kAlways,    68,  2, 4},
    {23,   34, kAlways,    68,  9, 4},
    {24, kAny, kFlagClear, 16,  3, 2},  // "prcat"
    {24, kAny, kFlagClear, 16,  6, 2},
    {24, kAny, kFlagClear, 16,  8, 2},
    {24, kAny, kFlagClear, 16, 10, 3},
    {24, kAny, kFlagClear, 16, 13, 2},
    {24, kAny, kFlagClear, 16, 16, 4},
    {24, kAny, kFlagClear, 16, 25, 3},
    {24, kAny, kFlagClear, 16, 29, 2},
    {30, kAny, kAlways,    52,  0, 2},  // "txcod"
    {32, kAny, kAlways,   124,  0, 4},  // "slips"
};

// Numbers of the kind-dependent tails of the multi-kind files.
// Columns: member file number, record kind, first byte, count, width.
constexpr SwapRunRow kSwapRuns[] = {
    { 1,    2,  60,   1, 4},  // "misc" company preferences
    { 1,    2,  68,   2, 8},
    { 1,    2,  84,  62, 4},
    { 1,    2, 332,  11, 2},
    { 1,    2, 422,   1, 2},
    { 1,    2, 424,   4, 4},
    { 1,    2, 440,   6, 2},
    { 1,    2, 452,   5, 4},
    { 1,    2, 472,   2, 2},
    { 1,    2, 476,  14, 4},
    { 1,    2, 532,   3, 8},
    { 1,    2, 556,   4, 2},
    { 1,    2, 564,  15, 4},
    { 1,    2, 628,   3, 4},
    { 1,    2, 640,   4, 2},
    { 1,    2, 706,   6, 4},
    { 1,    2, 730,   5, 8},
    { 1,    2, 770,   1, 2},
    { 1,    5,  24,   1, 2},
    { 1,   48,  24,   1, 2},
    { 1,   52,  56, 114, 2},
    { 1,   52, 284,   1, 4},
    { 1,   52, 288, 112, 2},
    { 1,   52, 512,   1, 4},
    { 1,   52, 516,   6, 2},
    { 1,   52, 674,  15, 2},
    { 1,  126,  24,   6, 8},
    { 1,  126,  76,  10, 2},
    { 1,  129,  28,   2, 4},
    { 1,  129,  36,   3, 2},
    { 1,  150,  24,  36, 4},
    { 1,  206,  88,  64, 2},
    { 1,  207,  24, 301, 2},
    { 1,  208,  24,   2, 2},
    {11,   15, 246,   1, 2},  // "cards"
    {11,   15, 248,   6, 8},
    {11,   15, 296,   5, 4},
    {11,   15, 316,   2, 2},
    {11,   16, 246,   1, 2},
    {11,   16, 248,   6, 8},
    {11,   16, 296,   5, 4},
    {11,   16, 316,   2, 2},
    {11,   16, 320,   1, 8},
    {11,   16, 328,   1, 4},
    {11,   16, 332,   1, 2},
    {11,   17, 246,   1, 2},
    {11,   17, 248,   7, 8},
    {11,   17, 304,   8, 4},
    {11,   17, 336,   4, 2},
    {11,   17, 344,   1, 4},
    {11,   17, 348,   2, 2},
    {11,   17, 352,   4, 8},
    {11,   17, 384,   4, 2},
    {11,   17, 392,   2, 4},
    {11,   17, 400,   2, 8},
    {11,   17, 416,   2, 4},
    {11,   17, 424,   4, 2},
    {11,   17, 432,   1, 4},
    {12,   19,  24,  13, 8},  // "shist"
    {12,   44,  24,  18, 8},
    {12,   44, 220,   1, 4},
    {12,   47,  24,  30, 8},
    {12,   47, 264,   1, 4},
    {12,   64,  24,  30, 8},
    {12,   64, 264,   1, 4},
    {12,   63,  22,   1, 2},
    {12,   63,  24,  31, 8},
    {12,   63, 272,   1, 4},
    {12,   63, 280,   1, 8},
    {12,   63, 288,   1, 4},
    {23,   37,  68,   2, 4},  // "prtax"
    {23,   61,  28,   2, 4},
    {23,   62,  28,   3, 4},
    {23,   62,  40,   1, 8},
    {23,   62,  48,   2, 4},
    {23,   62,  56,   2, 2},
    {23,  148,  34,   1, 2},
    {23,  148,  36,   1, 4},
    {24,   38,  68,   2, 8},  // "prcat"
    {24,   38,  84,   2, 2},
    {24,   39,  68,   4, 8},
    {24,   39, 100,   2, 4},
    {24,   39, 108,   2, 2},
    {24,   39, 112,   1, 4},
    {24,   39, 116,   1, 2},
    {24,   40,  68,   1, 4},
    {24,   41,  68,   4, 8},
    {24,   41, 100,   2, 4},
    {24,   41, 108,   2, 2},
    {24,   41, 112,   1, 4},
    {24,   41, 116,   2, 8},
    {24,   41, 132,   1, 4},
    {24,   50,  68,   4, 8},
    {24,   50, 100,   2, 4},
    {24,   50, 108,   2, 2},
    {24,   50, 112,   1, 4},
    {24,  205,  68,   4, 8},
    {24,  205, 100,   2, 4},
    {24,  205, 108,   2, 2},
    {24,  205, 112,   1, 4},
    {24,  205, 116,   2, 8},
    {26,   42,  40,   1, 4},  // "prhst"
    {26,   42,  48,  28, 8},
    {26,   67,  38,   1, 2},
    {26,   67,  40,   1, 4},
    {26,   67,  44,   1, 2},
    {26,   67,  48,  28, 8},
    {26,   68,  40,  10, 8},
    {37,  149,  60,   2, 2},  // "prmsc"
    {37,  149,  64,   3, 8},
    {37,  149,  88,   1, 4},
    {37,  201,  60,   2, 2},
    {37,  201,  64,   1, 8},
    {37,  202,  60,   4, 4},
    {37,  210,  60,   1, 4},
    {37,  210,  64,   6, 8},
    {37,  210, 112,   1, 4},
    {37,  210, 116,   4, 2},
    {38,  216,  28,   4, 4},  // "preoy"
    {38,  216,  44,   2, 2},
    {38,  216,  48,  14, 8},
    {38,  216, 160,  12, 2},
    {38,  217,  28,   2, 4},
    {38,  217,  40,  24, 8},
    {38,  217, 232,   2, 4},
    {38,  217, 240,   7, 8},
    {38,  217, 296,   1, 4},
    {38,  217, 300,   1, 2},
};

// Columns: member file number, first byte of the text part.
struct TextStartRow {
  std::uint8_t member;
  std::uint16_t start;
};
constexpr TextStartRow kTextStarts[] = {
    { 2, 22},  // "alpha"
    { 3, 22},  // "memo"
    {18, 22},  // "addr"
    {20, 34},  // "cmnt": the fixed text field, then the variable text
    {27, 22},  // "iptxt"
    {39, 22},  // "atalp"
};

template <typename Row, std::size_t N>
constexpr bool rowsWithinPlannedFiles(const Row (&rows)[N]) {
  if (!rowsGroupedByMember(rows)) return false;
  for (const Row& row : rows)
    if (row.member > kLastPlannedMember || (row.kind < 0 && row.kind != kEveryKind)) return false;
  return true;
}
static_assert(rowsWithinPlannedFiles(kBitAreas), "bit areas grouped by planned member file");
static_assert(rowsWithinPlannedFiles(kMultiBitFields), "multi-bit fields grouped by planned member file");
static_assert(rowsWithinPlannedFiles(kSwapRuns), "swap runs grouped by planned member file");

constexpr bool multiBitFieldsFitTheirWord() {
  for (const MultiBitFieldRow& row : kMultiBitFields)
    if (row.width < 2 || row.firstBit + row.width > 32) return false;
  return true;
}
static_assert(multiBitFieldsFitTheirWord(), "a multi-bit field lies inside its 32-bit word");

constexpr bool swapWidthsAreNumbers() {
  for (const SwapRunRow& row : kSwapRuns)
    if ((row.width != 2 && row.width != 4 && row.width != 8) || row.count == 0) return false;
  return true;
}
static_assert(swapWidthsAreNumbers(), "swapped numbers are 2, 4 or 8 bytes wide");

constexpr MemberSlices kAreaSlices = sliceByMember(kBitAreas);
constexpr MemberSlices kFieldSlices = sliceByMember(kMultiBitFields);
constexpr MemberSlices kSwapSlices = sliceByMember(kSwapRuns);

constexpr std::uint32_t kWordBytes = 4;

void widenReach(std::uint32_t& reach, std::uint32_t end) { reach = std::max(reach, end); }

}  // namespace

std::span<const BitAreaRow> bitAreaRows(int n) { return memberRows(kBitAreas, kAreaSlices, n); }
std::span<const MultiBitFieldRow> multiBitFieldRows(int n) {
  return memberRows(kMultiBitFields, kFieldSlices, n);
}
std::span<const SwapRunRow> swapRunRows(int n) { return memberRows(kSwapRuns, kSwapSlices, n); }

std::span<const BitAreaRow> allBitAreaRows() { return kBitAreas; }
std::span<const MultiBitFieldRow> allMultiBitFieldRows() { return kMultiBitFields; }
std::span<const SwapRunRow> allSwapRunRows() { return kSwapRuns; }

bool isMultiKindFile(int n) {
  return isMemberFileNumber(n) && memberLayoutClass(n) == LayoutClass::kSeveralKinds;
}

int textStart(int n) {
  for (const TextStartRow& row : kTextStarts)
    if (row.member == n) return row.start;
  return -1;
}

namespace {

// The rows of `rows` from the first to the last that apply to `plan`; those
// outside apply to none of its records, so the plan converts the same bytes
// without stepping over them.
template <typename Row>
std::span<const Row> applyingRows(std::span<const Row> rows, const RecordPlan& plan) {
  std::size_t first = 0;
  while (first < rows.size() && !plan.applies(rows[first])) ++first;
  std::size_t end = rows.size();
  while (end > first && !plan.applies(rows[end - 1])) --end;
  return rows.subspan(first, end - first);
}

// Narrows the rows of `plan` (member n's) to those that apply to its kind
// and layout flag, and answers the bytes they reach. The rows never change,
// so both are a function of member, kind and flag: a reader asks them for
// record after record of the same kind, and they are worked out again only
// when one of the three differs from the last asked on this thread.
std::uint32_t narrowRows(int n, RecordPlan& plan) {
  thread_local struct {
    int member = -1;
    std::int16_t kind = kEveryKind;
    bool layoutFlagSet = false;
    RecordPlan plan;
  } last;
  if (last.member != n || last.kind != plan.kind || last.layoutFlagSet != plan.layoutFlagSet) {
    RecordPlan narrowed = plan;
    narrowed.areas = applyingRows(plan.areas, plan);
    narrowed.fields = applyingRows(plan.fields, plan);
    narrowed.swaps = applyingRows(plan.swaps, plan);
    std::uint32_t reach = 0;
    for (const BitAreaRow& row : narrowed.areas)
      if (plan.applies(row)) widenReach(reach, std::uint32_t{row.start} + row.length);
    for (const MultiBitFieldRow& row : narrowed.fields)
      if (plan.applies(row)) widenReach(reach, row.word + kWordBytes);
    for (const SwapRunRow& row : narrowed.swaps)
      if (plan.applies(row)) widenReach(reach, row.end());
    narrowed.reach = reach;
    last = {n, plan.kind, plan.layoutFlagSet, narrowed};
  }
  plan.areas = last.plan.areas;
  plan.fields = last.plan.fields;
  plan.swaps = last.plan.swaps;
  return last.plan.reach;
}

}  // namespace

bool selectRecordPlan(int n, std::span<const std::uint8_t> record, bool toFile, RecordPlan& out) {
  out = RecordPlan{bitAreaRows(n), multiBitFieldRows(n), swapRunRows(n)};
  std::uint32_t reach = 0;
  if (isMultiKindFile(n)) {
    widenReach(reach, kRecordKindOffset + 2u);
    if (record.size() < reach) return false;
    out.kind = static_cast<std::int16_t>(codec::load_be16(record.data() + kRecordKindOffset));
  }
  if (n == kLayoutFlagMember) {
    widenReach(reach, kLayoutFlagByte + 1u);
    if (record.size() < reach) return false;
    const std::uint8_t flagMask = toFile ? 0x80 : 0x01;
    out.layoutFlagSet = (record[kLayoutFlagByte] & flagMask) != 0;
  }
  widenReach(reach, narrowRows(n, out));
  out.reach = reach;
  return record.size() >= reach;
}

}  // namespace schema
