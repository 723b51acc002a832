#include "schema/dm_alter_rec.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "foundation/handles.h"
#include "schema/record_fixup.h"
#include "schema/record_plans.h"

namespace {

constexpr std::int16_t kNoRecord = -9999;
constexpr std::int16_t kCannotConvert = -1;

DMError alterRecError(std::int16_t code) { return {code, kDMAlterRecFunction, 0, 0}; }

// The block moves when the Handle is resized, so callers take a new view
// after every resize.
std::span<std::uint8_t> recordBytes(char** h) {
  if (*h == nullptr) return {};
  return {reinterpret_cast<std::uint8_t*>(*h), static_cast<std::size_t>(muHandleSize(h))};
}

// What of a member's fix-up is the same for every record: whether it has a
// plan at all, whether the plan depends on the record (its kind or layout
// flag), the plan itself where it does not, and its text start.
struct MemberFixup {
  bool planned = false;
  bool perRecord = false;
  bool bitFields = false;  // the fixed plan converts some bits
  bool multiKind = false;
  int text = -1;
  schema::RecordPlan plan;
  // Toward host layout nothing of the record changes: no bit fields, no
  // text, no kind tails, a plan the same for every record. Only the plan's
  // reach is checked.
  bool hostAsRead = false;
};

constexpr int kMemberSlots = schema::kLastPlannedMember + 1;
// Longer than any plan reaches.
constexpr std::size_t kPlanProbeSize = 65536;

std::array<MemberFixup, kMemberSlots> makeFixups() {
  std::array<MemberFixup, kMemberSlots> fixups{};
  for (int member = 1; member < kMemberSlots; ++member) {
    MemberFixup& f = fixups[static_cast<std::size_t>(member)];
    f.planned = true;
    f.multiKind = schema::isMultiKindFile(member);
    f.perRecord = f.multiKind || member == schema::kLayoutFlagMember;
    f.text = schema::textStart(member);
    if (f.perRecord) continue;
    // Neither kind nor layout flag is read: any bytes long enough select
    // the plan, and the record's own length is checked against its reach.
    static const std::array<std::uint8_t, kPlanProbeSize> probe{};
    if (!schema::selectRecordPlan(member, probe, false, f.plan)) {
      f.perRecord = true;
      continue;
    }
    for (const schema::BitAreaRow& row : f.plan.areas) f.bitFields = f.bitFields || f.plan.applies(row.kind);
    for (const schema::MultiBitFieldRow& row : f.plan.fields) f.bitFields = f.bitFields || f.plan.applies(row);
    f.hostAsRead = !f.bitFields && f.text < 0 && !f.multiKind;
  }
  return fixups;
}

// The member's fix-up; an unplanned one for every number outside 1..43.
const MemberFixup& fixupOf(int member) {
  static const std::array<MemberFixup, kMemberSlots> fixups = makeFixups();
  static const MemberFixup unplanned = [] {
    MemberFixup f;
    f.hostAsRead = true;
    return f;
  }();
  if (member < 1 || member >= kMemberSlots) return unplanned;
  return fixups[static_cast<std::size_t>(member)];
}

// The record's plan as selectRecordPlan gives it, the one made once for
// the member where it does not depend on the record; false as it does.
bool planOf(const MemberFixup& fixup, int member, std::span<const std::uint8_t> record, bool toFile,
            schema::RecordPlan& plan) {
  if (fixup.perRecord) return schema::selectRecordPlan(member, record, toFile, plan);
  plan = fixup.plan;
  return record.size() >= plan.reach;
}

}  // namespace

DMError DMAlterRecToHost(std::int16_t member, std::uint32_t recordId, std::uint8_t* record, std::uint32_t* length) {
  if (recordId == 0) return alterRecError(kNoRecord);
  if (record == nullptr || length == nullptr) return alterRecError(kCannotConvert);
  std::span<std::uint8_t> bytes(record, *length);
  const MemberFixup& fixup = fixupOf(member);
  schema::RecordPlan plan;
  if (fixup.planned && !planOf(fixup, member, bytes, false, plan)) return alterRecError(kCannotConvert);
  if (fixup.planned && (fixup.perRecord || fixup.bitFields)) schema::convertBitFields(bytes, plan, false);
  if (fixup.text >= 0) bytes = bytes.first(bytes.size() - schema::removeLineFeeds(bytes, fixup.text));
  if (fixup.planned && fixup.multiKind) schema::swapTailNumbers(bytes, plan);
  *length = static_cast<std::uint32_t>(bytes.size());
  return {};
}

namespace {

bool leavesRanges(std::int16_t member, std::uint32_t recordLength, const std::uint32_t* ranges, std::size_t count) {
  const MemberFixup& fixup = fixupOf(member);
  if (fixup.perRecord || (fixup.planned && recordLength < fixup.plan.reach)) return false;
  const auto touches = [&](std::uint32_t from, std::uint32_t to) {
    for (std::size_t k = 0; k < count; ++k) {
      if (from < ranges[2 * k] + ranges[2 * k + 1] && to > ranges[2 * k]) return true;
    }
    return false;
  };
  // Line ends come out of the text part, which moves every byte after it.
  if (fixup.text >= 0 && touches(static_cast<std::uint32_t>(fixup.text), UINT32_MAX)) return false;
  for (const schema::BitAreaRow& row : schema::bitAreaRows(member)) {
    if (touches(row.start, std::uint32_t{row.start} + row.length)) return false;
  }
  for (const schema::MultiBitFieldRow& row : schema::multiBitFieldRows(member)) {
    if (touches(row.word, std::uint32_t{row.word} + 4)) return false;
  }
  for (const schema::SwapRunRow& row : schema::swapRunRows(member)) {
    if (touches(row.start, row.end())) return false;
  }
  return true;
}

}  // namespace

bool DMAlterRecLeavesRanges(std::int16_t member, std::uint32_t recordLength, const std::uint32_t* ranges,
                            std::size_t count) {
  // A reader asks the same of record after record; the rows never change.
  constexpr std::size_t kKeptRanges = 16;
  thread_local struct {
    bool valid = false;
    bool leaves = false;
    std::int16_t member = 0;
    std::uint32_t length = 0;
    std::size_t count = 0;
    std::uint32_t ranges[2 * kKeptRanges] = {};
  } kept;
  if (kept.valid && kept.member == member && kept.length == recordLength && kept.count == count &&
      std::memcmp(kept.ranges, ranges, 2 * count * sizeof ranges[0]) == 0) {
    return kept.leaves;
  }
  const bool leaves = leavesRanges(member, recordLength, ranges, count);
  if (count <= kKeptRanges) {
    kept.valid = true;
    kept.leaves = leaves;
    kept.member = member;
    kept.length = recordLength;
    kept.count = count;
    std::memcpy(kept.ranges, ranges, 2 * count * sizeof ranges[0]);
  }
  return leaves;
}

namespace {

// DMAlterRec toward host layout, for a member that converts something. Out
// of line, as alterToFile: their frames would widen DMAlterRec's for every
// record held.
[[gnu::noinline]] DMError alterToHost(RECCTL* slot, char** h, int member) {
  // Toward host layout the record only shrinks: converted in place, then
  // the Handle cut to the record's end.
  std::span<std::uint8_t> const record = recordBytes(h);
  auto length = static_cast<std::uint32_t>(record.size());
  if (const DMError altered = DMAlterRecToHost(static_cast<std::int16_t>(member), slot->fRecordID, record.data(),
                                               &length);
      altered.fErrorCode != 0) {
    return altered;
  }
  // A heap that refuses even to shrink leaves stale bytes past the
  // record; the size still tells the writer where it ends.
  if (length < record.size()) muSetHandleSize(&h, static_cast<std::int32_t>(length));
  slot->fSize = length;
  return {};
}

// DMAlterRec toward file layout.
[[gnu::noinline]] DMError alterToFile(RECCTL* slot, char** h, int member) {
  std::span<std::uint8_t> record = recordBytes(h);
  // A record shorter than its plan is refused before anything changes.
  const MemberFixup& fixup = fixupOf(member);
  schema::RecordPlan plan;
  if (fixup.planned && !planOf(fixup, member, record, true, plan)) return alterRecError(kCannotConvert);

  // Toward file layout the record grows before any conversion, so a refused
  // growth leaves it wholly in host layout.
  const int text = fixup.text;
  const auto length = static_cast<std::uint32_t>(record.size());
  std::uint32_t lineFeeds = 0;
  if (text >= 0) {
    lineFeeds = schema::countCarriageReturns(record, text);
    if (lineFeeds > 0) {
      const std::uint64_t grown = std::uint64_t{length} + lineFeeds;
      if (grown > INT32_MAX || !muSetHandleSize(&h, static_cast<std::int32_t>(grown)))
        return alterRecError(kCannotConvert);
      record = recordBytes(h);
    }
  }

  if (fixup.planned && (fixup.perRecord || fixup.bitFields)) schema::convertBitFields(record, plan, true);
  if (lineFeeds > 0) schema::insertLineFeeds(record, length, text);
  slot->fSize = length + lineFeeds;

  if (fixup.planned && fixup.multiKind) schema::swapTailNumbers(record, plan);
  return {};
}

}  // namespace

DMError DMAlterRec(RECCTL* slot, bool toFile) {
  if (slot == nullptr || slot->fRecordID == 0) return alterRecError(kNoRecord);
  char** h = slot->fData;
  if (h == nullptr) return alterRecError(kCannotConvert);
  const int member = slot->fMemberFile;
  if (toFile) return alterToFile(slot, h, member);
  // Most members convert nothing toward host layout, and every record read
  // is held through here: only the full conversion's check is made.
  if (const MemberFixup& fixup = fixupOf(member); fixup.hostAsRead && *h != nullptr) {
    const auto size = static_cast<std::uint32_t>(muHandleSize(h));
    if (size < fixup.plan.reach) return alterRecError(kCannotConvert);
    slot->fSize = size;
    return {};
  }
  return alterToHost(slot, h, member);
}
