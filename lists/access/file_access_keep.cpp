// The records a sort will read by identifier, read by one key walk of
// index 1 instead of a find each, every record of a member kept by one such
// walk, and the records of a key walk read at the positions it found.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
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
// How far ahead of a find of kept records, in records, their slots are
// asked for: enough finds to cover a wait for memory.
constexpr std::size_t kFindsAhead = 16;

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

template <typename Body>
void FileAccess::WalkIdentifiersInPlace(std::int16_t file, Body walk) const {
  int const error = fError;
  int const dmError = fDMError;
  // The key walk moves the connection's place in index 1, which finds by
  // identifier leave: a walk of index 1 the client began goes on from it.
  std::int32_t place = 0;
  if (!DMGetCurrentPosition(fHandle, file, kIdentifierIndex, &place)) return;
  if (GetStoredKeyLength(file, kIdentifierIndex) == kIdentifierLength) walk();
  DMSetCurrentPosition(fHandle, file, kIdentifierIndex, place);
  fError = error;
  fDMError = dmError;
}

// The keys of index 1 come several to a Data Manager call, each with its
// record's position: a key names its record by the identifier it is, so a
// walk reads the records it wants at their positions and passes over the
// others unread.
template <typename Take>
void FileAccess::WalkIdentifierKeys(std::int16_t file, std::int32_t first, std::int32_t last, Take take) const {
  std::uint8_t from[kIdentifierLength];
  std::uint8_t to[kIdentifierLength];
  codec::store_be32(from, static_cast<std::uint32_t>(first));
  codec::store_be32(to, static_cast<std::uint32_t>(last));
  constexpr int kSteps = kKeyStepsAtMost;
  std::uint8_t keys[kSteps * kFAKeyMatchLength];
  std::int32_t at[kSteps];
  auto const id_of = [&](int i) {
    return static_cast<std::int32_t>(codec::load_be32(keys + static_cast<std::size_t>(i) * kIdentifierLength));
  };
  int length = kFAKeyMatchLength;
  if (!FirstKeyMatch(file, kIdentifierIndex, kFAKeyValueIn, from, kIdentifierLength, kCmprGE, keys, &length, at)) {
    return;
  }
  bool going = length == kIdentifierLength && id_of(0) <= last && take(id_of(0), at[0]);
  for (bool more = going; more && going;) {
    int const n = NextKeyMatches(file, kIdentifierIndex, kFAKeyValueIn, to, kIdentifierLength, kCmprLE, keys, kSteps,
                                 &length, &more, at);
    if (length != kIdentifierLength) break;
    for (int i = 0; i < n && going; ++i) going = take(id_of(i), at[i]);
  }
}

// The records come in identifier order, which for most members is the
// order of the file: loaded ahead a batch at a time.
void FileAccess::PrefetchInFileOrder(std::int16_t file, const std::int32_t* positions, std::size_t count) const {
  if (std::is_sorted(positions, positions + count, [](std::int32_t a, std::int32_t b) {
        return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
      })) {
    PrefetchRecordsAt(file, positions, count);
  }
}

void FileAccess::KeepWalkedIdentifiers(std::int16_t file) const {
  constexpr std::size_t kBatch = IdentifierWalk::kBatch;
  std::int32_t wantedAt[kBatch];
  std::int32_t wantedIds[kBatch];
  std::size_t wanted = 0;
  RecordView record;
  auto const readWanted = [&]() {
    PrefetchInFileOrder(file, wantedAt, wanted);
    std::uint8_t key[kFAKeyMatchLength] = {};
    std::size_t const count = std::exchange(wanted, 0);
    for (std::size_t w = 0; w < count; ++w) {
      codec::store_be32(key, static_cast<std::uint32_t>(wantedIds[w]));
      std::uint32_t got = 0;
      if (!DMViewRecordOfKey(fHandle, file, kIdentifierIndex, key, wantedAt[w], record.Fill(file), &got)) return false;
      record.Filled(static_cast<std::int32_t>(got));
      // Past the kept records' limit a read keeps nothing: the rest is left to the finds.
      std::size_t const kept = fRecords.Count();
      fRecords.Keep(file, record.GetBytes(), record.GetSize());
      if (fRecords.Count() == kept) return false;
    }
    return true;
  };
  // False once a read is refused or keeps nothing.
  WalkIdentifierKeys(file, 1, std::numeric_limits<std::int32_t>::max(), [&](std::int32_t id, std::int32_t position) {
    std::uint8_t const* kept = nullptr;
    std::int32_t keptLength = 0;
    if (fRecords.Find(file, id, kept, keptLength)) return true;
    wantedIds[wanted] = id;
    wantedAt[wanted++] = position;
    return wanted < kBatch || readWanted();
  });
  if (wanted > 0) readWanted();
}

bool FileAccess::WalkIdentifierBatch() const {
  IdentifierWalk& walk = *fWalk;
  walk.count = 0;
  walk.read_count = 0;
  walk.next = 0;
  if (walk.unwalked >= walk.ids.size()) return false;
  if (walk.from_noted) {
    walk.count = std::min(IdentifierWalk::kNotedBatch, walk.ids.size() - walk.unwalked);
    std::copy_n(walk.ids.begin() + static_cast<std::ptrdiff_t>(walk.unwalked), walk.count, walk.ids_walked);
    std::copy_n(walk.noted_at.begin() + static_cast<std::ptrdiff_t>(walk.unwalked), walk.count, walk.positions);
    std::size_t const first = walk.unwalked;
    walk.unwalked += walk.count;
    // The next batch's records are loaded ahead with this one's reads to
    // come: loaded just before their own reads, the first records of each
    // batch waited for memory. Noted positions ascend, so a batch and the
    // next are one load; the first batch loads with the second.
    std::size_t const from = std::max(first, walk.loaded_ahead);
    std::size_t const to = std::min(walk.unwalked + IdentifierWalk::kNotedBatch, walk.ids.size());
    if (from < to) PrefetchInFileOrder(walk.file, walk.noted_at.data() + from, to - from);
    walk.loaded_ahead = std::max(walk.loaded_ahead, to);
    ReadWalkedBatch();
    return true;
  }
  WalkIdentifiersInPlace(walk.file, [&]() {
    // False once the batch is full or every identifier asked for passed.
    WalkIdentifierKeys(walk.file, walk.ids[walk.unwalked], walk.ids.back(), [&](std::int32_t id, std::int32_t at) {
      while (walk.unwalked < walk.ids.size() && walk.ids[walk.unwalked] < id) ++walk.unwalked;
      if (walk.unwalked == walk.ids.size()) return false;
      if (walk.ids[walk.unwalked] != id) return true;
      ++walk.unwalked;
      walk.ids_walked[walk.count] = id;
      walk.positions[walk.count++] = at;
      return walk.count < IdentifierWalk::kBatch;
    });
    PrefetchInFileOrder(walk.file, walk.positions, walk.count);
  });
  // A walk that found none of those left has nothing more to give.
  if (walk.count == 0) walk.unwalked = walk.ids.size();
  return walk.count > 0;
}

void FileAccess::ReadWalkedBatch() const {
  IdentifierWalk& walk = *fWalk;
  walk.read_count = 0;
  // A record pinned where the batch before was read ahead stays pinned:
  // it moves into the pinned view before its bytes are read over.
  Pinned& pinned = *fPinned;
  if (pinned.valid && pinned.bytes != pinned.view.GetBytes()) {
    std::memcpy(pinned.view.Fill(pinned.file), pinned.bytes, static_cast<std::size_t>(pinned.size));
    pinned.view.Filled(pinned.size);
    pinned.bytes = pinned.view.GetBytes();
  }
  if (walk.range_count > 0 && walk.ranges_file == walk.file) {
    ReadWalkedRanges();
    return;
  }
  std::size_t used = 0;
  for (std::size_t b = 0; b < walk.count; ++b) {
    // Every read has a view's room, as a read into the pinned view has.
    if (walk.read.size() < used + RecordView::kCapacity) {
      try {
        walk.read.resize(used + RecordView::kCapacity);
      } catch (std::bad_alloc const&) {
        return;
      }
    }
    std::uint8_t key[kFAKeyMatchLength] = {};
    codec::store_be32(key, static_cast<std::uint32_t>(walk.ids_walked[b]));
    std::uint32_t got = 0;
    // A refused read is made again by the pin that comes to it, which ends the walk.
    if (!DMViewRecordOfKey(fHandle, walk.file, kIdentifierIndex, key, walk.positions[b], walk.read.data() + used,
                           &got)) {
      return;
    }
    walk.read_at[b] = static_cast<std::uint32_t>(used);
    walk.read_length[b] = got;
    walk.read_partial[b] = false;
    used += got;
    walk.read_count = b + 1;
  }
}

void FileAccess::ReadWalkedRanges() const {
  IdentifierWalk& walk = *fWalk;
  // One entry for the batch: what its reads share is worked out once.
  // Every read has a view's room, as a read into the pinned view has.
  std::size_t const room = walk.count * static_cast<std::size_t>(RecordView::kCapacity);
  if (walk.read.size() < room) {
    try {
      walk.read.resize(room);
    } catch (std::bad_alloc const&) {
      return;
    }
  }
  for (std::size_t b = 0; b < walk.count; ++b) {
    codec::store_be32(walk.read_keys[b], static_cast<std::uint32_t>(walk.ids_walked[b]));
  }
  // A refused read is made again by the pin that comes to it, which ends the walk.
  walk.read_count = DMViewRecordsRangesOfKey(fHandle, walk.file, kIdentifierIndex, &walk.read_keys[0][0],
                                             kFAKeyMatchLength, walk.positions, walk.count, walk.ranges,
                                             walk.range_count, walk.read.data(), walk.read_at, walk.read_length,
                                             walk.read_partial);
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
  RecordView& view = fPinned->view;
  if (walk.next < walk.read_count) {
    // Pinned where it was read ahead: the batch stays until the next one.
    std::uint8_t const* const bytes = walk.read.data() + walk.read_at[walk.next];
    std::int32_t const got = static_cast<std::int32_t>(walk.read_length[walk.next]);
    bool const partial = walk.read_partial[walk.next];
    ++walk.next;
    bool const pinned = PinBytes(file, id, bytes, std::min(got, RecordView::kCapacity));
    fPinned->partial = partial;
    return pinned;
  }
  std::uint8_t key[kFAKeyMatchLength] = {};
  codec::store_be32(key, static_cast<std::uint32_t>(id));
  std::uint32_t got = 0;
  const bool read =
      DMViewRecordOfKey(fHandle, file, kIdentifierIndex, key, walk.positions[walk.next], view.Fill(file), &got);
  if (!read) {
    walk.on = false;
    return PinRead(file, id, false);
  }
  view.Filled(static_cast<std::int32_t>(got));
  ++walk.next;
  return PinRead(file, id, true);
}

void FileAccess::KeepFieldRanges(std::int16_t file, std::uint32_t const* ranges, std::size_t count) const {
  IdentifierWalk& walk = *fWalk;
  // A record pinned with only the ranges read is no record for anyone else.
  if (fPinned->partial) fPinned->valid = false;
  bool const taken = ranges != nullptr && count > 0 && 2 * count <= std::size(walk.ranges);
  walk.range_count = taken ? count : 0;
  walk.ranges_file = file;
  if (taken) std::copy(ranges, ranges + 2 * count, walk.ranges);
}

void FileAccess::NoteKeyPositions(std::int16_t file, const std::int32_t* ids, const std::int32_t* positions,
                                  std::size_t count) const {
  IdentifierWalk& walk = *fWalk;
  if (!fRecords.Active()) return;
  if (walk.noted_file != file || walk.noted_generation != fRecords.Generation()) {
    walk.noted.clear();
    walk.noted_file = file;
    walk.noted_generation = fRecords.Generation();
  }
  try {
    for (std::size_t i = 0; i < count; ++i) {
      if (positions[i] != 0) walk.noted.emplace_back(ids[i], positions[i]);
    }
  } catch (std::bad_alloc const&) {
    walk.noted.clear();
    walk.noted.shrink_to_fit();
  }
}

// The identifiers of walk.ids whose positions a key walk noted, each with its
// position (the lowest, for one noted twice), in walk.ids and walk.noted_at;
// false, the walk as it was, when none was noted or memory runs out.
bool FileAccess::TakeNotedPositions(std::int16_t file) const {
  IdentifierWalk& walk = *fWalk;
  if (walk.noted.empty() || walk.noted_file != file || walk.noted_generation != fRecords.Generation()) return false;
  std::vector<std::int32_t> ids;
  std::vector<std::int32_t> at;
  auto const [low, high] = std::minmax_element(walk.noted.cbegin(), walk.noted.cend());
  std::uint64_t const first = static_cast<std::uint32_t>(low->first);
  std::uint64_t const range = static_cast<std::uint64_t>(static_cast<std::uint32_t>(high->first)) - first + 1;
  // Identifiers as dense as a list's are looked up in a table of their
  // range: a sort of the pairs cost more than the walk it saves.
  bool const dense = range <= 4 * static_cast<std::uint64_t>(walk.noted.size()) + 64;
  try {
    ids.reserve(walk.ids.size());
    walk.noted_at.clear();
    walk.noted_at.reserve(walk.ids.size());
    if (dense) {
      at.assign(range, 0);
    } else {
      std::sort(walk.noted.begin(), walk.noted.end());
    }
  } catch (std::bad_alloc const&) {
    return false;
  }
  if (dense) {
    for (auto const& [id, position] : walk.noted) {
      std::int32_t& slot = at[static_cast<std::uint32_t>(id) - first];
      if (slot == 0 || position < slot) slot = position;
    }
    for (std::int32_t const id : walk.ids) {
      std::uint64_t const i = static_cast<std::uint64_t>(static_cast<std::uint32_t>(id)) - first;
      if (static_cast<std::uint32_t>(id) < first || i >= range || at[i] == 0) continue;
      ids.push_back(id);
      walk.noted_at.push_back(at[i]);
    }
  } else {
    auto noted = walk.noted.cbegin();
    for (std::int32_t const id : walk.ids) {
      while (noted != walk.noted.cend() && noted->first < id) ++noted;
      if (noted == walk.noted.cend()) break;
      if (noted->first != id) continue;
      ids.push_back(id);
      walk.noted_at.push_back(noted->second);
    }
  }
  if (ids.empty()) return false;
  walk.ids = std::move(ids);
  return true;
}

void FileAccess::KeepRecords(std::int16_t file, std::span<std::int32_t const> ids) const {
  fWalk->on = false;
  fWalk->from_noted = false;
  fWalk->asked.clear();
  fWalk->asked_next = 0;
  if (!fRecords.Active() || ids.size() < kFewestWalked || !IsFixedLengthMember(file)) return;
  IdentifierWalk& walk = *fWalk;
  try {
    walk.ids.clear();
    walk.ids.reserve(ids.size());
  } catch (std::bad_alloc const&) {
    return;
  }
  try {
    walk.asked.assign(ids.begin(), ids.end());
    walk.asked_file = file;
  } catch (std::bad_alloc const&) {
    walk.asked.clear();
  }
  std::uint8_t const* kept = nullptr;
  std::int32_t length = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i + kFindsAhead < ids.size()) fRecords.Prefetch(file, ids[i + kFindsAhead]);
    std::int32_t const id = ids[i];
    if (id >= 1 && !fRecords.Find(file, id, kept, length)) walk.ids.push_back(id);
  }
  // Read where a key walk found them, they cost no walk of index 1.
  walk.from_noted = TakeNotedPositions(file);
  std::size_t const missing = walk.ids.size();
  // A step of the walk costs about half a find: below one wanted record
  // in two identifiers of the range the finds cost less.
  if (!walk.from_noted &&
      (missing < kFewestWalked ||
       static_cast<std::uint64_t>(missing) * 2 <
           static_cast<std::uint64_t>(walk.ids.back()) - static_cast<std::uint64_t>(walk.ids.front()) + 1)) {
    return;
  }
  if (GetStoredKeyLength(file, kIdentifierIndex) != kIdentifierLength) {
    walk.from_noted = false;
    return;
  }
  walk.on = true;
  walk.file = file;
  walk.generation = fRecords.Generation();
  walk.unwalked = 0;
  walk.loaded_ahead = 0;
  walk.count = 0;
  walk.read_count = 0;
  walk.next = 0;
}

void FileAccess::PrefetchAsked(std::int16_t file, std::int32_t id) const {
  IdentifierWalk& walk = *fWalk;
  if (walk.asked_next >= walk.asked.size() || walk.asked_file != file || walk.asked[walk.asked_next] != id) return;
  std::size_t const ahead = ++walk.asked_next + kFindsAhead - 1;
  if (ahead < walk.asked.size()) fRecords.Prefetch(file, walk.asked[ahead]);
}

std::size_t FileAccess::KeptRecordCount(std::int16_t file) const { return fRecords.CountOf(file); }

void FileAccess::KeepEveryRecord(std::int16_t file, std::size_t expected) const {
  std::size_t const kept = fRecords.CountOf(file);
  if (!fRecords.Active() || kept == 0 || file < 1 || file > schema::kMemberFileCount) return;
  WalkIdentifiersInPlace(file, [&]() {
    std::int32_t const count = DMGetRecordCount(fHandle, file);
    // A step of the walk and its read cost well below a find: from half
    // the records on, the pass costs less than the finds.
    if (count <= 0 || static_cast<std::size_t>(count) <= kept || expected < static_cast<std::size_t>(count) / 2) {
      return;
    }
    // At the length of those kept so far, the rest must leave half the
    // room: the records a walk keeps for its sort come after these.
    std::size_t const more = static_cast<std::size_t>(count) - kept;
    if (more > fRecords.Room() / 2 / (fRecords.BytesOf(file) / kept + 1)) return;
    fRecords.Reserve(more);
    KeepWalkedIdentifiers(file);
  });
}
