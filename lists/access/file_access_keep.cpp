// The records a sort will read by identifier, kept ahead by one batch walk
// of index 1 instead of a find each, and the records of a key walk read at
// the positions it found.
#include <cstring>

#include "codec/byte_order.h"
#include "datamanager/interface/dm_entry.h"
#include "lists/access/file_access.h"
#include "lists/records/record_view.h"
#include "schema/member_file_table.h"
#include "schema/member_files.h"

namespace {

constexpr std::int16_t kIdentifierIndex = 1;
// Below this many records the walk's start and end cost more than it saves.
constexpr std::size_t kFewestWalked = 32;

}  // namespace

bool FileAccess::IsFixedLengthMember(std::int16_t file) {
  return file >= 1 && file <= schema::kMemberFileCount &&
         (schema::gMEMFCBInitList[file].fFileMode & kFileModeVariable) == 0;
}

bool FileAccess::ViewRecordOfKey(std::int16_t file, int index, const void* storedKey, std::int32_t position,
                                 RecordView& view) const {
  std::uint8_t* const bytes = view.Fill(file);
  if (!IsFixedLengthMember(file) || storedKey == nullptr) return false;
  std::uint32_t length = 0;
  if (!DMViewRecordOfKey(fHandle, file, static_cast<std::int16_t>(index), storedKey, position, bytes, &length)) {
    SyncDMError();
    return false;
  }
  // A read that answers leaves no current error: DMGetError would answer 0.
  fDMError = 0;
  view.Filled(static_cast<std::int32_t>(length));
  std::memcpy(view.Key(), storedKey, kFAKeyMatchLength);
  if (fRecords.KeepsWalks()) fRecords.Keep(file, bytes, view.GetSize());
  return true;
}

void FileAccess::PrefetchRecordsAt(std::int16_t file, const std::int32_t* positions, std::size_t count) const {
  if (count > 0 && IsFixedLengthMember(file)) DMPrefetchRecords(fHandle, file, positions, count);
}

void FileAccess::ReserveKeptRecords(std::size_t count) const {
  if (fRecords.KeepsWalks()) fRecords.Reserve(count);
}

void FileAccess::KeepRecords(std::int16_t file, std::span<std::int32_t const> ids) const {
  if (!fRecords.Active() || ids.size() < kFewestWalked || !IsFixedLengthMember(file)) return;
  std::uint8_t const* kept = nullptr;
  std::int32_t length = 0;
  std::size_t missing = 0;
  std::int32_t first = 0;
  std::int32_t last = 0;
  for (std::int32_t const id : ids) {
    if (id < 1 || fRecords.Find(file, id, kept, length)) continue;
    if (missing++ == 0) first = id;
    last = id;
  }
  // A step of the batch costs about half a find: below one wanted record
  // in two identifiers of the range the finds cost less.
  if (missing < kFewestWalked || static_cast<std::uint64_t>(missing) * 2 <
                                     static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) + 1) {
    return;
  }
  int const error = fError;
  int const dmError = fDMError;
  // The batch moves the connection's place in index 1, which finds by
  // identifier leave: a walk of index 1 the client began goes on from it.
  std::int32_t place = 0;
  if (!DMGetCurrentPosition(fHandle, file, kIdentifierIndex, &place)) return;
  if (DMStartIndexBatch(fHandle, file, kIdentifierIndex)) {
    fRecords.Reserve(missing);
    std::uint8_t key[kFAKeyMatchLength] = {};
    codec::store_be32(key, static_cast<std::uint32_t>(first));
    std::size_t next = 0;
    // The batch's records are read into one view, not held: there is
    // nothing to give back, and the bytes are those a held read gives.
    RecordView record;
    FindRecordType step = kFindGreaterOrEqual;
    for (;;) {
      std::uint32_t got = 0;
      if (!DMViewRecordBatch(fHandle, file, kIdentifierIndex, step == kFindNext ? nullptr : key, step, 4,
                             record.Fill(file), &got)) {
        break;
      }
      record.Filled(static_cast<std::int32_t>(got));
      step = kFindNext;
      std::int32_t const id = record.GetRecordId();
      if (id > last || id < 1) break;
      while (next < ids.size() && ids[next] < id) ++next;
      if (next < ids.size() && ids[next] == id) fRecords.Keep(file, record.GetBytes(), record.GetSize());
    }
    DMEndIndexBatch(fHandle, file, kIdentifierIndex);
    DMSetCurrentPosition(fHandle, file, kIdentifierIndex, place);
  }
  fError = error;
  fDMError = dmError;
}
