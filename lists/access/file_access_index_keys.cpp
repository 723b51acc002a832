// Index facts of FileAccess, answered from the schema's own index table so
// that the list engine and the engine can never disagree about a key, and
// the key walks that take several steps in one Data Manager call, which
// lean on those facts to know a step's key without asking.
#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "datamanager/interface/dm_entry.h"
#include "foundation/handles.h"
#include "foundation/system_log.h"
#include "lists/access/file_access.h"
#include "lists/records/member_file_numbers.h"
#include "schema/member_files.h"
#include "schema/member_indexes.h"

namespace {

// Member file 20, index 2 carries the text at 34 twice: each copy is the
// text up to its terminator, zero-padded, whatever lies behind it.
constexpr int kTextKeyIndex = 2;
constexpr std::uint16_t kTextKeyOffset = 34;

// Indexes whose keys end with the record identifier but which the list
// builders must never search by key alone.
bool isForcedWithoutIdPosition(std::int16_t file, int index) {
  return (file == 7 && (index == 20 || index == 21)) || (file == 16 && index == 8) || (file == 22 && index == 7);
}

const schema::IndexDefinition* definitionOf(std::int16_t file, int index) { return schema::memberIndex(file, index); }

// Where the record identifier sits in the key, as GetRecordIDOffset
// answers it.
int recordIdOffsetOf(std::int16_t file, int index) {
  return isForcedWithoutIdPosition(file, index) ? -1 : schema::recordIdInKey(file, index);
}

// The stored key length and the identifier's place of every pair, made
// once from the schema's table: a key walk asks for them at every step.
// A length of 0 is a pair the schema does not define (the slow road then
// reports it).
constexpr int kFactFiles = 64;
constexpr int kFactIndexes = 32;
struct IndexFacts {
  std::uint16_t storedLength[kFactFiles][kFactIndexes] = {};
  std::int16_t idOffset[kFactFiles][kFactIndexes] = {};
};
IndexFacts makeIndexFacts() {
  IndexFacts t;
  for (int file = 0; file < kFactFiles; ++file) {
    for (int index = 0; index < kFactIndexes; ++index) {
      const auto f = static_cast<std::int16_t>(file);
      const schema::IndexDefinition* d = schema::memberIndex(f, index);
      if (d != nullptr && d->keyContentLength() > 0) t.storedLength[file][index] = d->storedKeyLength();
      t.idOffset[file][index] = static_cast<std::int16_t>(recordIdOffsetOf(f, index));
    }
  }
  return t;
}
const IndexFacts* indexFacts(std::int16_t file, int index) {
  static const IndexFacts facts = makeIndexFacts();
  if (file < 0 || file >= kFactFiles || index < 0 || index >= kFactIndexes) return nullptr;
  return &facts;
}

// How a run of steps' keys ended for the walk.
enum class StepsEnd : std::uint8_t { kWalkEnded, kStepsFailed, kMore };

// Runs `count` steps' keys (`stored` bytes apart) through NextKeyMatch's
// equal walk (upTo false) or its walk up to the stop (upTo): a key before
// the s stop bytes is passed over by the equal walk, one after them ends
// either, and take(i, key) gets every other one, false to end the walk on
// it.
template <typename Take>
StepsEnd matchWalk(const std::uint8_t* keys, int count, int stored, const std::uint8_t* stop, int s, bool upTo,
                   bool answered, Take take) {
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* key = keys + static_cast<std::size_t>(i) * stored;
    const int order = s == 0 ? 0 : std::memcmp(key, stop, static_cast<std::size_t>(s));
    if (order > 0) return StepsEnd::kWalkEnded;
    if (order < 0 && !upTo) continue;
    if (!take(i, key)) return StepsEnd::kWalkEnded;
  }
  return answered ? StepsEnd::kMore : StepsEnd::kStepsFailed;
}

}  // namespace

bool FileAccess::KeyStepsBatchable(std::int16_t file, int index, std::uint16_t flags, int s, int* stored) const {
  const IndexFacts* facts = indexFacts(file, index);
  *stored = facts != nullptr ? facts->storedLength[file][index] : 0;
  // Where a step's key is not the whole comparison, or is converted back
  // after it, the one-step matchers answer (and report a pair the schema
  // lacks, as they always have).
  return *stored > 0 && s <= std::min(*stored, static_cast<int>(kIsamWorkKeySize)) &&
         (flags & (kFAKeyValueOut | kFAKeyValueOutAlt)) == 0;
}

FileAccess::KeySteps FileAccess::TakeKeySteps(std::int16_t file, int index, std::uint16_t flags, const void* search,
                                              int s, int idAt, int stored, std::uint8_t* keys, int steps,
                                              std::uint8_t (&buffer)[kFAKeyMatchLength],
                                              std::int32_t* positions) const {
  KeySteps taken;
  taken.stop = static_cast<const std::uint8_t*>(search);
  if (s > 0 && (flags & kFAKeyValueIn) != 0) taken.stop = StepSearchKey(file, index, search, s, 0x00, buffer);
  std::int16_t got = 0;
  taken.answered = DMNextKeys(fHandle, file, static_cast<std::int16_t>(index), 0, taken.stop,
                              static_cast<std::int16_t>(s), static_cast<std::int16_t>(idAt), keys,
                              static_cast<std::int16_t>(stored),
                              static_cast<std::int16_t>(std::min(steps, 0x7fff)), &got, positions);
  taken.count = got;
  return taken;
}

int FileAccess::NextKeyMatches(std::int16_t file, int index, std::uint16_t flags, const void* search,
                               int searchLength, CmprType cmpr, std::uint8_t* keys, int steps, int* length,
                               bool* more, std::int32_t* positions) const {
  *more = false;
  const int s = search == nullptr || searchLength < 1 ? 0 : std::min(searchLength, kFAKeyMatchLength);
  int stored = 0;
  if (steps < 1 || (cmpr != kCmprEQ && cmpr != kCmprLE) || !KeyStepsBatchable(file, index, flags, s, &stored)) {
    *length = kFAKeyMatchLength;
    *more = NextKeyMatch(file, index, flags, search, searchLength, cmpr, keys, length, positions);
    return *more ? 1 : 0;
  }
  std::uint8_t buffer[kFAKeyMatchLength];
  const KeySteps taken = TakeKeySteps(file, index, flags, search, s, -1, stored, keys, steps, buffer, positions);
  *length = stored;
  int matched = 0;
  const StepsEnd end = matchWalk(keys, taken.count, stored, taken.stop, s, cmpr == kCmprLE, taken.answered,
                                 [&](int i, const std::uint8_t* key) {
                                   if (matched != i) {
                                     std::memmove(keys + static_cast<std::size_t>(matched) * stored, key,
                                                  static_cast<std::size_t>(stored));
                                     if (positions != nullptr) positions[matched] = positions[i];
                                   }
                                   ++matched;
                                   return true;
                                 });
  *more = EndKeySteps(end == StepsEnd::kStepsFailed, end == StepsEnd::kMore);
  return matched;
}

int FileAccess::NextKeyMatchIDs(std::int16_t file, int index, const void* search, int searchLength, std::int32_t* ids,
                                int steps, bool* more, std::int32_t* positions) const {
  *more = false;
  const int at = GetRecordIDOffset(file, index);
  const int s = search == nullptr || searchLength < 1 ? 0 : std::min(searchLength, kFAKeyMatchLength);
  int stored = 0;
  if (at < 0 || steps < 1 || !KeyStepsBatchable(file, index, kFAKeyValueIn, s, &stored) || stored < at + 4) {
    ids[0] = NextKeyMatchID(file, index, search, searchLength, kCmprEQ);
    if (positions != nullptr) positions[0] = 0;
    *more = ids[0] != 0;
    return *more ? 1 : 0;
  }
  std::uint8_t keys[kKeyStepsAtMost * kFAKeyMatchLength];
  std::uint8_t buffer[kFAKeyMatchLength];
  const KeySteps taken = TakeKeySteps(file, index, kFAKeyValueIn, search, s, at, stored, keys,
                                      std::min(steps, kKeyStepsAtMost), buffer, positions);
  // The steps end on a 0 identifier as the one-step walk ends on it.
  int found = 0;
  const StepsEnd end = matchWalk(keys, taken.count, stored, taken.stop, s, false, taken.answered,
                                 [&](int i, const std::uint8_t* key) {
                                   const auto id = static_cast<std::int32_t>(codec::load_be32(key + at));
                                   if (id != 0) {
                                     if (positions != nullptr) positions[found] = positions[i];
                                     ids[found++] = id;
                                   }
                                   return id != 0;
                                 });
  *more = EndKeySteps(end == StepsEnd::kStepsFailed, end == StepsEnd::kMore);
  return found;
}

bool FileAccess::EndKeySteps(bool failed, bool more) const {
  // A step that answers a key records no error: only a failed one is asked.
  if (failed) {
    SyncDMError();
  } else {
    fDMError = 0;
  }
  return more && !failed;
}

int FileAccess::GetKeyLength(std::int16_t file, int index) const {
  if (const schema::IndexDefinition* d = definitionOf(file, index)) return d->keyContentLength();
  SetError(kFANoKeyLength);
  // Member 45 has only its identifier index and was never reported.
  if (file == 45) return 0;
  if (schema::memberIndexCount(file) > 1) {
    SystemLog("FileAccess::GetKeyLength - File %d missing case for index %d", file, index);
  } else {
    SystemLog("FileAccess::GetKeyLength - File %d missing case for all indexes", file);
  }
  return 0;
}

int FileAccess::GetStoredKeyLength(std::int16_t file, int index) const {
  if (const IndexFacts* facts = indexFacts(file, index); facts != nullptr && facts->storedLength[file][index] > 0) {
    return facts->storedLength[file][index];
  }
  // GetKeyLength sets the error and logs a pair the schema lacks.
  if (GetKeyLength(file, index) == 0) return 0;
  return definitionOf(file, index)->storedKeyLength();
}

int FileAccess::GetRecordIDOffset(std::int16_t file, int index) const {
  if (const IndexFacts* facts = indexFacts(file, index)) return facts->idOffset[file][index];
  return recordIdOffsetOf(file, index);
}

std::int32_t FileAccess::GetRecordIdFromKey(std::int16_t file, int index, const void* key) const {
  const int at = key == nullptr ? -1 : GetRecordIDOffset(file, index);
  if (at < 0) return 0;
  return static_cast<std::int32_t>(codec::load_be32(static_cast<const std::uint8_t*>(key) + at));
}

void FileAccess::SetKeyFromRecord(std::int16_t file, int index, char** record, void* key, int* length,
                                  int fill) const {
  if (record == nullptr || *record == nullptr || key == nullptr) return;
  const int n = GetKeyLength(file, index);
  if (n == 0) return;
  auto* out = static_cast<std::uint8_t*>(key);
  std::memset(out, static_cast<std::uint8_t>(fill), static_cast<std::size_t>(n));
  // Every segment lies inside the member's record size, but a handle may be
  // shorter than that (a damaged or cut record): bytes past its end are not
  // read, and the key keeps the fill there.
  const auto size = static_cast<std::uint32_t>(std::max<std::int32_t>(0, muHandleSize(record)));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(*record);
  int at = 0;
  for (const schema::KeySegment& s : definitionOf(file, index)->segmentList()) {
    std::uint8_t* dest = out + at;
    const std::uint32_t inside = s.offset >= size ? 0 : std::min<std::uint32_t>(s.length, size - s.offset);
    if (file == kTextKeyFile && index == kTextKeyIndex && s.offset == kTextKeyOffset) {
      std::memset(dest, 0, s.length);
      const auto* text = bytes + s.offset;
      const void* end = std::memchr(text, 0, inside);
      const std::size_t textLength = end != nullptr ? static_cast<const std::uint8_t*>(end) - text : inside;
      std::memcpy(dest, text, textLength);
    } else {
      std::memcpy(dest, bytes + s.offset, inside);
    }
    at += s.length;
  }
  if (length != nullptr && *length > n) *length = n;
}

bool FileAccess::BuildKeyFromRecord(std::int16_t file, int index, char** record, void* key) const {
  if (record == nullptr || key == nullptr) return false;
  int length = kFARecordMatchLength;
  SetKeyFromRecord(file, index, record, key, &length, 0);
  DMTransformKey(fHandle, file, static_cast<std::int16_t>(index), key, length);
  SyncDMError();
  return true;
}
