// Index facts of FileAccess, answered from the schema's own index table so
// that the list engine and the engine can never disagree about a key.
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
  const schema::IndexDefinition* d = definitionOf(file, index);
  if (d == nullptr || isForcedWithoutIdPosition(file, index)) return -1;
  if (index == 1) return 0;
  const std::span<const schema::KeySegment> segments = d->segmentList();
  if (segments.empty()) return -1;
  const schema::KeySegment& last = segments.back();
  if (last.offset != schema::kRecordIdOffset || last.length != 4) return -1;
  return d->keyContentLength() - 4;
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

}  // namespace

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
