#include "schema/record_plans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "codec/byte_order.h"
#include "schema/field_types.h"
#include "schema/member_layouts.h"
#include "schema/member_record_sizes.h"

namespace schema {
namespace {

// Offset of every field of member n's declared layout, with its row.
std::map<std::uint32_t, LayoutRow> layoutFieldsByOffset(int n) {
  std::map<std::uint32_t, LayoutRow> fields;
  std::uint32_t at = 0;
  for (const LayoutRow& row : kRecordHeaderRows) {
    fields[at] = row;
    at += fixedFieldWidth(row.type, row.length);
  }
  for (const LayoutRun& run : memberLayoutRuns(n))
    for (int k = 0; k < run.repeat; ++k) {
      fields[at] = {run.type, run.length};
      at += fixedFieldWidth(run.type, run.length);
    }
  return fields;
}

// The kinds member n's rows name, and kind 0 standing for every other kind.
std::set<std::int16_t> plannedKinds(int n) {
  std::set<std::int16_t> kinds{0};
  for (const BitAreaRow& row : bitAreaRows(n)) kinds.insert(row.kind);
  for (const MultiBitFieldRow& row : multiBitFieldRows(n)) kinds.insert(row.kind);
  for (const SwapRunRow& row : swapRunRows(n)) kinds.insert(row.kind);
  kinds.erase(kEveryKind);
  return kinds;
}

struct Range {
  std::uint32_t begin, end;
  std::string what;
};

// What the fix-up's correctness rests on: in every plan the converted bytes
// are disjoint and inside the record, swapped numbers lie in the tail that
// the engine leaves alone, a bit-field area in the front is a byte-array
// field of the layout, and each multi-bit field's word lies in an area.
TEST(RecordPlans, EveryPlanFitsItsFilesLayout) {
  for (int n = 1; n <= kLastPlannedMember; ++n) {
    const std::uint32_t recordSize = defaultRecordLength(n);
    const std::uint32_t tail = isMultiKindFile(n) ? declaredLayoutBytes(n) : recordSize;
    const auto layout = layoutFieldsByOffset(n);
    for (std::int16_t kind : plannedKinds(n)) {
      for (bool flagSet : {false, true}) {
        SCOPED_TRACE("file " + std::to_string(n) + " kind " + std::to_string(kind) +
                     (flagSet ? " flag set" : ""));
        RecordPlan plan{bitAreaRows(n), multiBitFieldRows(n), swapRunRows(n), kind, flagSet};
        std::vector<Range> ranges;
        for (const BitAreaRow& a : plan.areas) {
          if (!plan.applies(a.kind)) continue;
          ranges.push_back({a.start, std::uint32_t{a.start} + a.length, "area at " + std::to_string(a.start)});
          if (a.start + a.length <= tail) {
            auto field = layout.find(a.start);
            ASSERT_NE(field, layout.end()) << ranges.back().what;
            EXPECT_EQ(field->second, (LayoutRow{kBytes, a.length})) << ranges.back().what;
          } else {
            EXPECT_GE(a.start, tail) << ranges.back().what;
          }
        }
        for (const MultiBitFieldRow& f : plan.fields) {
          if (!plan.applies(f)) continue;
          bool inArea = false;
          for (const BitAreaRow& a : plan.areas)
            inArea |= plan.applies(a.kind) && f.word >= a.start && f.word + 4u <= a.start + a.length;
          EXPECT_TRUE(inArea) << "word at " << f.word;
        }
        for (const SwapRunRow& s : plan.swaps) {
          if (!plan.applies(s.kind)) continue;
          EXPECT_GE(s.start, tail) << "swap at " << s.start;
          for (std::uint32_t at = s.start; at < s.end(); at += s.width)
            ranges.push_back({at, at + s.width, "swap at " + std::to_string(at)});
        }
        std::sort(ranges.begin(), ranges.end(),
                  [](const Range& a, const Range& b) { return a.begin < b.begin; });
        for (std::size_t i = 0; i < ranges.size(); ++i) {
          EXPECT_LE(ranges[i].end, recordSize) << ranges[i].what;
          if (i > 0) {
            EXPECT_LE(ranges[i - 1].end, ranges[i].begin) << ranges[i - 1].what << " / " << ranges[i].what;
          }
        }
      }
    }
  }
}

// The rows of `all` that apply to `plan`, in table order.
template <typename Row, typename Applies>
std::vector<const Row*> applying(std::span<const Row> all, Applies applies) {
  std::vector<const Row*> rows;
  for (const Row& row : all)
    if (applies(row)) rows.push_back(&row);
  return rows;
}

// A selected plan is its file's rows narrowed to the record's kind and
// layout flag, whichever member, kind and flag were selected before it on
// the same thread: every member's kinds and flags are selected in turn,
// twice over, and each plan's applying rows and reach are checked against
// the file's whole rows.
TEST(RecordPlans, ASelectedPlanIsItsRecordsWhateverWasSelectedBefore) {
  std::vector<std::uint8_t> record(4096, 0);
  for (int pass = 0; pass < 2; ++pass) {
    for (int n = 0; n <= kLastPlannedMember + 1; ++n) {
      for (std::int16_t kind : plannedKinds(n)) {
        for (bool flagSet : {false, true}) {
          SCOPED_TRACE("file " + std::to_string(n) + " kind " + std::to_string(kind) + (flagSet ? " flag set" : ""));
          codec::store_be16(record.data() + kRecordKindOffset, static_cast<std::uint16_t>(kind));
          record[kLayoutFlagByte] = flagSet ? 0x01 : 0x00;
          RecordPlan plan;
          ASSERT_TRUE(selectRecordPlan(n, record, false, plan));
          RecordPlan whole{bitAreaRows(n), multiBitFieldRows(n), swapRunRows(n)};
          whole.kind = isMultiKindFile(n) ? kind : kEveryKind;
          whole.layoutFlagSet = n == kLayoutFlagMember && flagSet;
          EXPECT_EQ(plan.kind, whole.kind);
          EXPECT_EQ(plan.layoutFlagSet, whole.layoutFlagSet);
          const auto areaApplies = [&](const BitAreaRow& r) { return whole.applies(r.kind); };
          const auto fieldApplies = [&](const MultiBitFieldRow& r) { return whole.applies(r); };
          const auto swapApplies = [&](const SwapRunRow& r) { return whole.applies(r.kind); };
          EXPECT_EQ(applying(plan.areas, areaApplies), applying(whole.areas, areaApplies));
          EXPECT_EQ(applying(plan.fields, fieldApplies), applying(whole.fields, fieldApplies));
          EXPECT_EQ(applying(plan.swaps, swapApplies), applying(whole.swaps, swapApplies));
          std::uint32_t reach = isMultiKindFile(n) ? kRecordKindOffset + 2u : 0u;
          if (n == kLayoutFlagMember) reach = std::max<std::uint32_t>(reach, kLayoutFlagByte + 1u);
          for (const BitAreaRow* r : applying(whole.areas, areaApplies))
            reach = std::max<std::uint32_t>(reach, r->start + r->length);
          for (const MultiBitFieldRow* r : applying(whole.fields, fieldApplies))
            reach = std::max<std::uint32_t>(reach, r->word + 4u);
          for (const SwapRunRow* r : applying(whole.swaps, swapApplies)) reach = std::max(reach, r->end());
          EXPECT_EQ(plan.reach, reach);
          // One byte short of the reach refuses the record.
          if (reach > 0) {
            EXPECT_FALSE(selectRecordPlan(n, std::span<const std::uint8_t>(record).first(reach - 1), false, plan));
          }
        }
      }
    }
  }
}

// The fix-up takes its multi-kind files from the layouts' classes.
TEST(RecordPlans, MultiKindFilesAreTheEightWithKindDependentTails) {
  const std::set<int> multiKind{1, 11, 12, 23, 24, 26, 37, 38};
  for (int n = -1; n <= 48; ++n) EXPECT_EQ(isMultiKindFile(n), multiKind.count(n) == 1) << n;
}

}  // namespace
}  // namespace schema
