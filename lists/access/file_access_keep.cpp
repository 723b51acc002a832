// The records a sort will read by identifier, read by one key walk of
// index 1 instead of a find each, and the records of a key walk read at
// the positions it found.
#include <algorithm>
#include <cstring>
#include <new>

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

// The keys of index 1 come several to a Data Manager call, each with its
// record's position: a key names its record by the identifier it is, so
// the records asked for are read at their positions, loaded ahead a batch
// at a time, and the others are passed over unread.
bool FileAccess::WalkIdentifierBatch() const {
  IdentifierWalk& walk = *fWalk;
  walk.count = 0;
  walk.next = 0;
  if (walk.unwalked >= walk.ids.size()) return false;
  int const error = fError;
  int const dmError = fDMError;
  // Finds by identifier leave the connection's place in index 1 as it is,
  // and so does this walk: a walk of index 1 the client began goes on.
  std::int32_t place = 0;
  if (!DMGetCurrentPosition(fHandle, walk.file, kIdentifierIndex, &place)) return false;
  std::uint8_t from[kIdentifierLength];
  std::uint8_t to[kIdentifierLength];
  codec::store_be32(from, static_cast<std::uint32_t>(walk.ids[walk.unwalked]));
  codec::store_be32(to, static_cast<std::uint32_t>(walk.ids.back()));
  constexpr int kSteps = kKeyStepsAtMost;
  std::uint8_t keys[kSteps * kFAKeyMatchLength];
  std::int32_t at[kSteps];
  // False once the batch is full or every identifier asked for passed.
  auto const take = [&](std::uint8_t const* key, std::int32_t position) {
    std::int32_t const id = static_cast<std::int32_t>(codec::load_be32(key));
    while (walk.unwalked < walk.ids.size() && walk.ids[walk.unwalked] < id) ++walk.unwalked;
    if (walk.unwalked == walk.ids.size()) return false;
    if (walk.ids[walk.unwalked] != id) return true;
    ++walk.unwalked;
    walk.ids_walked[walk.count] = id;
    walk.positions[walk.count++] = position;
    return walk.count < IdentifierWalk::kBatch;
  };
  int length = kFAKeyMatchLength;
  if (FirstKeyMatch(walk.file, kIdentifierIndex, kFAKeyValueIn, from, kIdentifierLength, kCmprGE, keys, &length,
                    at)) {
    bool going = length == kIdentifierLength && take(keys, at[0]);
    for (bool more = going; more && going;) {
      int const n = NextKeyMatches(walk.file, kIdentifierIndex, kFAKeyValueIn, to, kIdentifierLength, kCmprLE, keys,
                                   kSteps, &length, &more, at);
      if (length != kIdentifierLength) break;
      for (int i = 0; i < n && going; ++i) going = take(keys + static_cast<std::size_t>(i) * kIdentifierLength, at[i]);
    }
  }
  // A walk that found none of those left has nothing more to give.
  if (walk.count == 0) walk.unwalked = walk.ids.size();
  // The keys come in identifier order, which for most members is the
  // order of the file.
  if (std::is_sorted(walk.positions, walk.positions + walk.count, [](std::int32_t a, std::int32_t b) {
        return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
      })) {
    PrefetchRecordsAt(walk.file, walk.positions, walk.count);
  }
  DMSetCurrentPosition(fHandle, walk.file, kIdentifierIndex, place);
  fError = error;
  fDMError = dmError;
  return walk.count > 0;
}

bool FileAccess::PinWalkedRecord(std::int16_t file, std::int32_t id) const {
  IdentifierWalk& walk = *fWalk;
  if (!walk.on || walk.file != file || walk.generation != fRecords.Generation()) return false;
  while (true) {
    while (walk.next < walk.count && walk.ids_walked[walk.next] < id) ++walk.next;
    if (walk.next < walk.count) break;
    // Past the batch: the next one is walked only for an identifier it may hold.
    if (walk.unwalked >= walk.ids.size() || walk.ids[walk.unwalked] > id) return false;
    if (!WalkIdentifierBatch()) {
      walk.on = false;
      return false;
    }
  }
  if (walk.ids_walked[walk.next] != id) return false;
  Pinned& pinned = *fPinned;
  std::uint8_t key[kFAKeyMatchLength] = {};
  codec::store_be32(key, static_cast<std::uint32_t>(id));
  std::uint32_t got = 0;
  pinned.valid = DMViewRecordOfKey(fHandle, file, kIdentifierIndex, key, walk.positions[walk.next],
                                   pinned.view.Fill(file), &got);
  if (!pinned.valid) {
    walk.on = false;
    return false;
  }
  pinned.view.Filled(static_cast<std::int32_t>(got));
  pinned.valid = pinned.view.IsValid();
  pinned.file = file;
  pinned.id = id;
  pinned.generation = fRecords.Generation();
  ++walk.next;
  return pinned.valid;
}

void FileAccess::KeepRecords(std::int16_t file, std::span<std::int32_t const> ids) const {
  fWalk->on = false;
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
  if (GetStoredKeyLength(file, kIdentifierIndex) != kIdentifierLength) return;
  IdentifierWalk& walk = *fWalk;
  try {
    walk.ids.clear();
    walk.ids.reserve(missing);
  } catch (std::bad_alloc const&) {
    return;
  }
  for (std::int32_t const id : ids) {
    if (id >= 1 && !fRecords.Find(file, id, kept, length)) walk.ids.push_back(id);
  }
  walk.on = true;
  walk.file = file;
  walk.generation = fRecords.Generation();
  walk.unwalked = 0;
  walk.count = 0;
  walk.next = 0;
}
