// The records a sort will read by identifier, kept ahead by one key walk
// of index 1 instead of a find each, and the records of a key walk read at
// the positions it found.
#include <algorithm>
#include <cstring>
#include <utility>

#include "codec/byte_order.h"
#include "datamanager/interface/dm_entry.h"
#include "lists/access/file_access.h"
#include "lists/records/record_view.h"
#include "schema/member_file_table.h"
#include "schema/member_files.h"

namespace {

constexpr std::int16_t kIdentifierIndex = 1;
// Index 1's stored key: the record's identifier as the record holds it.
constexpr int kIdentifierLength = 4;
// Below this many records the walk's start and end cost more than it saves.
constexpr std::size_t kFewestWalked = 32;

}  // namespace

bool FileAccess::IsFixedLengthMember(std::int16_t file) {
  return file >= 1 && file <= schema::kMemberFileCount &&
         (schema::gMEMFCBInitList[file].fFileMode & kFileModeVariable) == 0;
}

bool FileAccess::ViewRecordOfKey(std::int16_t file, int index, const void* storedKey, std::int32_t position,
                                 RecordView& view, std::size_t storedLength) const {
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
  view.SetKey(static_cast<const std::uint8_t*>(storedKey), storedLength);
  return true;
}

void FileAccess::KeepViewed(RecordView const& view) const {
  if (fRecords.KeepsWalks()) fRecords.Keep(view.GetFile(), view.GetBytes(), view.GetSize());
}

void FileAccess::PrefetchRecordsAt(std::int16_t file, const std::int32_t* positions, std::size_t count) const {
  if (count > 0 && IsFixedLengthMember(file)) DMPrefetchRecords(fHandle, file, positions, count);
}

void FileAccess::ReserveKeptRecords(std::size_t count) const {
  if (fRecords.KeepsWalks()) fRecords.Reserve(count);
}

// The keys of index 1 from `first` to `last` come several to a Data Manager
// call, each with its record's position: a key names its record by the
// identifier it is, so the records asked for and not kept yet are read at
// their positions, loaded ahead a batch at a time, and the others are
// passed over unread.
void FileAccess::KeepWalkedIdentifiers(std::int16_t file, std::span<std::int32_t const> ids, std::int32_t first,
                                       std::int32_t last) const {
  std::uint8_t from[kIdentifierLength];
  std::uint8_t to[kIdentifierLength];
  codec::store_be32(from, static_cast<std::uint32_t>(first));
  codec::store_be32(to, static_cast<std::uint32_t>(last));
  constexpr int kSteps = kKeyStepsAtMost;
  std::uint8_t keys[kSteps * kFAKeyMatchLength];
  std::int32_t at[kSteps];
  int length = kFAKeyMatchLength;
  if (!FirstKeyMatch(file, kIdentifierIndex, kFAKeyValueIn, from, kIdentifierLength, kCmprGE, keys, &length, at)) {
    return;
  }
  // Read ahead of the wanted records a batch at a time: the keys come in
  // identifier order, which for most members is the order of the file.
  constexpr std::size_t kBatch = 256;
  std::int32_t wantedAt[kBatch];
  std::uint8_t wantedKeys[kBatch][kIdentifierLength];
  std::size_t wanted = 0;
  std::size_t next = 0;
  RecordView record;
  auto const readWanted = [&]() {
    if (std::is_sorted(wantedAt, wantedAt + wanted, [](std::int32_t a, std::int32_t b) {
          return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
        })) {
      PrefetchRecordsAt(file, wantedAt, wanted);
    }
    std::uint8_t key[kFAKeyMatchLength] = {};
    std::size_t const count = std::exchange(wanted, 0);
    for (std::size_t w = 0; w < count; ++w) {
      std::memcpy(key, wantedKeys[w], kIdentifierLength);
      std::uint32_t got = 0;
      if (!DMViewRecordOfKey(fHandle, file, kIdentifierIndex, key, wantedAt[w], record.Fill(file), &got)) return false;
      record.Filled(static_cast<std::int32_t>(got));
      fRecords.Keep(file, record.GetBytes(), record.GetSize());
    }
    return true;
  };
  // False once past `last`, every identifier asked for passed, or a read refused.
  auto const take = [&](std::uint8_t const* key, std::int32_t position) {
    std::int32_t const id = static_cast<std::int32_t>(codec::load_be32(key));
    if (id > last) return false;
    while (next < ids.size() && ids[next] < id) ++next;
    if (next == ids.size()) return false;
    std::uint8_t const* kept = nullptr;
    std::int32_t keptLength = 0;
    if (ids[next] != id || fRecords.Find(file, id, kept, keptLength)) return true;
    std::memcpy(wantedKeys[wanted], key, kIdentifierLength);
    wantedAt[wanted++] = position;
    return wanted < kBatch || readWanted();
  };
  bool going = length == kIdentifierLength && take(keys, at[0]);
  for (bool more = going; more && going;) {
    int const n = NextKeyMatches(file, kIdentifierIndex, kFAKeyValueIn, to, kIdentifierLength, kCmprLE, keys, kSteps,
                                 &length, &more, at);
    if (length != kIdentifierLength) break;
    for (int i = 0; i < n && going; ++i) going = take(keys + static_cast<std::size_t>(i) * kIdentifierLength, at[i]);
  }
  if (wanted > 0) readWanted();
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
  // A step of the walk costs about half a find: below one wanted record
  // in two identifiers of the range the finds cost less.
  if (missing < kFewestWalked || static_cast<std::uint64_t>(missing) * 2 <
                                     static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) + 1) {
    return;
  }
  int const error = fError;
  int const dmError = fDMError;
  // The key walk moves the connection's place in index 1, which finds by
  // identifier leave: a walk of index 1 the client began goes on from it.
  std::int32_t place = 0;
  if (!DMGetCurrentPosition(fHandle, file, kIdentifierIndex, &place)) return;
  if (GetStoredKeyLength(file, kIdentifierIndex) == kIdentifierLength) {
    fRecords.Reserve(missing);
    KeepWalkedIdentifiers(file, ids, first, last);
  }
  DMSetCurrentPosition(fHandle, file, kIdentifierIndex, place);
  fError = error;
  fDMError = dmError;
}
