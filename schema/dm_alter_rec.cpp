#include "schema/dm_alter_rec.h"

#include <cstdint>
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

}  // namespace

DMError DMAlterRecToHost(std::int16_t member, std::uint32_t recordId, std::uint8_t* record, std::uint32_t* length) {
  if (recordId == 0) return alterRecError(kNoRecord);
  if (record == nullptr || length == nullptr) return alterRecError(kCannotConvert);
  std::span<std::uint8_t> bytes(record, *length);
  schema::RecordPlan plan;
  const bool planned = member >= 1 && member <= schema::kLastPlannedMember;
  if (planned && !schema::selectRecordPlan(member, bytes, false, plan)) return alterRecError(kCannotConvert);
  if (planned) schema::convertBitFields(bytes, plan, false);
  if (const int text = schema::textStart(member); text >= 0) {
    bytes = bytes.first(bytes.size() - schema::removeLineFeeds(bytes, text));
  }
  if (planned && schema::isMultiKindFile(member)) schema::swapTailNumbers(bytes, plan);
  *length = static_cast<std::uint32_t>(bytes.size());
  return {};
}

DMError DMAlterRec(RECCTL* slot, bool toFile) {
  if (slot == nullptr || slot->fRecordID == 0) return alterRecError(kNoRecord);
  char** h = slot->fData;
  if (h == nullptr) return alterRecError(kCannotConvert);
  const int member = slot->fMemberFile;
  if (!toFile) {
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

  std::span<std::uint8_t> record = recordBytes(h);
  // A record shorter than its plan is refused before anything changes.
  schema::RecordPlan plan;
  const bool planned = member >= 1 && member <= schema::kLastPlannedMember;
  if (planned && !schema::selectRecordPlan(member, record, true, plan)) return alterRecError(kCannotConvert);

  // Toward file layout the record grows before any conversion, so a refused
  // growth leaves it wholly in host layout.
  const int text = schema::textStart(member);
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

  if (planned) schema::convertBitFields(record, plan, true);
  if (lineFeeds > 0) schema::insertLineFeeds(record, length, text);
  slot->fSize = length + lineFeeds;

  if (planned && schema::isMultiKindFile(member)) schema::swapTailNumbers(record, plan);
  return {};
}
