// The company file as a whole: its record-layout field names, its
// conditional-index texts and an estimate of its size, each gathered over
// members 1 to 47 in order.
#include <algorithm>
#include <cstring>
#include <limits>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/state/dm_global.h"
#include "foundation/handles.h"
#include "foundation/mu_array_list.h"

namespace {

// Items of the field-name list: a name and its zero fill.
constexpr short kNameItemSize = 32;
constexpr short kNameListGrowth = 64;
// Every estimate starts from this many bytes, before the first member's share is added.
constexpr std::int32_t kApproxFileBase = 4096;
// The handles of CalculateApproxFileSize: one 16-bit count and one 32-bit
// size per block, 0 to 47, by member number.
constexpr std::int32_t kCountsHandleSize = 2 * (schema::kMemberFileCount + 1);
// With 47 members the counts handle must be 96 bytes and this one 192. Slot 0 takes up room in
// both but is not read, so a member number serves directly as the index.
constexpr std::int32_t kSizesHandleSize = 4 * (schema::kMemberFileCount + 1);

// Null and empty are both refused.
bool isMarker(const char* marker) { return marker != nullptr && marker[0] != '\0'; }

}  // namespace

// Collects fixed 32-byte items first, then packs them into one handle of zero-ended strings. The
// first pass over the items finds the exact size, the second copies. The handle passes to the
// caller, and out stays unwritten on every failure.
DMError DM_GLOBAL::GetLayoutNameList(char**& out, const char* separator, const char* terminator) {
  const DMError refused = dmError(kDMInternal, kDMFnGetLayoutNameList);
  if (fIsamFileNumber < 0 || !isMarker(separator) || !isMarker(terminator)) return refused;
  // At most 31 characters, so that the zero-filled item still ends in a zero after the copy.
  if (std::strlen(terminator) >= static_cast<std::size_t>(kNameItemSize)) return refused;

  MUArrayList names(kNameItemSize, kNameListGrowth);
  for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) {
    if (const DMError e = GetMemFCB(n).AddLayoutNamesToList(names, separator); e.fErrorCode != 0) return e;
  }
  // The rollback names follow those of member 47 and come before the terminator.
  if (const DMError e = fTransController.AddRollbackLayoutNamesToList(names, separator); e.fErrorCode != 0) {
    return e;
  }
  char item[kNameItemSize] = {};
  std::memcpy(item, terminator, std::strlen(terminator));
  if (names.Add(-1, item) < 0) return dmError(kDMNoMemory, kDMFnGetLayoutNameList);

  std::int32_t total = 0;
  for (short i = 0; i < names.GetNumItems(); ++i) {
    names.GetData(i, item, kNameItemSize);
    // Items "ID", "Name" and "*" need 3 + 5 + 2 = 10 bytes. The length is bounded because an item
    // that fills all 32 bytes has no zero of its own; it counts as 33.
    total += static_cast<std::int32_t>(strnlen(item, kNameItemSize)) + 1;
  }
  char** list = muAllocHandle(total);
  if (list == nullptr) return dmError(kDMNoMemory, kDMFnGetLayoutNameList);
  std::int32_t used = 0;
  for (short i = 0; i < names.GetNumItems(); ++i) {
    names.GetData(i, item, kNameItemSize);
    const auto length = static_cast<std::int32_t>(strnlen(item, kNameItemSize));
    // Stops before writing past the handle; the comparison after the loop then turns the short
    // result into a refusal.
    if (used + length + 1 > total) break;
    std::memcpy(*list + used, item, static_cast<std::size_t>(length));
    (*list)[used + length] = '\0';
    used += length + 1;
  }
  if (used != total) {
    muDisposeHandle(list);
    return refused;
  }
  out = list;
  return {};
}

// Builds the text in the state's scratch buffer and copies it to a handle of exactly the used
// size. Unlike the layout list it accepts a null terminator, which counts as empty, and passes the
// separator on unchecked.
DMError DM_GLOBAL::GetConditionalIndexList(char**& out, const char* separator, const char* terminator) {
  const DMError refused = dmError(kDMInternal, kDMFnGetConditionalIndexList);
  if (fIsamFileNumber < 0) return refused;
  const DMScratchBuffer scratch(*this);
  if (scratch.get() == nullptr) return refused;
  char* buffer = scratch.get();
  std::uint32_t used = 0;
  for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) {
    // Goes in as the room left and comes back as the bytes the member added: after 100 bytes, the
    // next member is offered kDMScratchSize - 100 and writes at offset 100.
    std::uint32_t length = kDMScratchSize - used;
    const DMError e = GetMemFCB(n).AddConditionalIndexsToList(buffer + used, length, separator);
    if (e.fErrorCode != 0) return e;
    used += length;
  }
  const std::size_t terminatorLength = terminator != nullptr ? std::strlen(terminator) : 0;
  // The closing zero needs a byte too, so a completely full buffer is refused even without a
  // terminator.
  if (terminatorLength + 1 > kDMScratchSize - used) return refused;
  std::memcpy(buffer + used, terminator != nullptr ? terminator : "", terminatorLength);
  buffer[used + terminatorLength] = '\0';
  used += static_cast<std::uint32_t>(terminatorLength) + 1;

  char** list = muAllocHandle(static_cast<std::int32_t>(used));
  if (list == nullptr) return dmError(kDMNoMemory, kDMFnGetConditionalIndexList);
  std::memcpy(*list, buffer, used);
  out = list;
  return {};
}

// Both handles are optional: without one, each member is asked with -1 in place of that value. The
// result is written only when all members have answered.
DMError DM_GLOBAL::CalculateApproxFileSize(std::int32_t* size, char** counts, char** sizes) {
  const DMError refused = dmError(kDMInternal, kDMFnApproxFileSize);
  if (fIsamFileNumber < 0 || size == nullptr) return refused;
  // The loop reads at fixed offsets without further checks, so the handle must have exactly the
  // expected size.
  if (counts != nullptr && muHandleSize(counts) != kCountsHandleSize) return refused;
  if (sizes != nullptr && muHandleSize(sizes) != kSizesHandleSize) return refused;

  // Summed in 64 bits, since 47 unsigned 32-bit sizes can exceed 32 bits; the result is capped at
  // 2147483647 when stored.
  std::int64_t total = kApproxFileBase;
  for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) {
    // Counts are unsigned: a member with 65535 records is no absent count.
    std::int32_t recordCount = -1;
    std::int32_t size32 = -1;
    if (counts != nullptr) {
      std::uint16_t count16 = 0;
      std::memcpy(&count16, *counts + 2 * n, sizeof count16);
      recordCount = count16;
    }
    // Member 3's count lies at byte 6 and its size at byte 12. Of the sizes read here, -5 is later
    // raised to -1 and 40000 lowered to 32767.
    if (sizes != nullptr) std::memcpy(&size32, *sizes + 4 * n, sizeof size32);
    // The member's estimate takes a 16-bit record length: larger sizes count
    // as the largest it can take rather than wrapping.
    const auto recordLength = static_cast<std::int16_t>(
        std::clamp<std::int32_t>(size32, -1, std::numeric_limits<std::int16_t>::max()));
    std::uint32_t memberSize = 0;
    const DMError e = GetMemFCB(n).CalculateApproxFileSize(&memberSize, true, recordLength, recordCount);
    if (e.fErrorCode != 0) return e;
    total += memberSize;
  }
  *size = static_cast<std::int32_t>(std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max()));
  return {};
}
