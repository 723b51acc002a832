// FileAccess's thin wrappers over the Data Manager's key, record, position
// and batch entries: one call each, the DM error recorded after it, the
// object's own error only where its contract names one.
#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "datamanager/interface/dm_entry.h"
#include "foundation/handles.h"
#include "lists/access/file_access.h"
#include "schema/member_files.h"

namespace {

using KeyEntry = bool (*)(DMHandle, std::int16_t, std::int16_t, std::uint16_t, void*, std::int16_t, std::int32_t*);
using RecordEntry = char** (*)(DMHandle, std::int16_t, std::int16_t, std::int32_t*);
using RecordKeyEntry = char** (*)(DMHandle, std::int16_t, std::int16_t, void*, std::int32_t*);
using BatchKeyEntry = char** (*)(DMHandle, std::int16_t, std::int16_t, void*, std::int32_t*, std::int16_t);

// Narrows to the 16-bit index number the Data Manager's entries take, in one place, so that the
// calls below need no casts of their own for it. An index number has to fit in 16 bits to reach
// the Data Manager unchanged.
std::int16_t index16(int index) { return static_cast<std::int16_t>(index); }

}  // namespace

// ---- Keys ---------------------------------------------------------------------

bool FileAccess::KeyCall(KeyStart start, int bufferError, std::int16_t file, int index, std::uint16_t flags,
                         void* key, int* length, std::int32_t* position) const {
  const int stored = GetStoredKeyLength(file, index);
  // *length goes in as the size of the caller's buffer and comes out as the stored key length, so
  // it must be set again before a buffer is reused for another index. With a stored length of 12,
  // a *length of 10 is refused with the caller's bufferError before the finder is called, and 20
  // is accepted and becomes 12. The null test of length has to stand before the test that
  // dereferences it.
  if (key == nullptr || length == nullptr || *length < stored) {
    SetError(bufferError);
    return false;
  }
  *length = stored;
  KeyEntry entry = nullptr;
  // The finders share the KeyEntry signature, so picking one here leaves a single call below with
  // the same buffer check and error handling for each direction. A new KeyStart value needs its
  // own case, since entry starts out null.
  switch (start) {
    case KeyStart::kFirst: entry = DMFirstKey; break;
    case KeyStart::kLast: entry = DMLastKey; break;
    case KeyStart::kNext: entry = DMNextKey; break;
    case KeyStart::kPrev: entry = DMPrevKey; break;
    case KeyStart::kGTE: entry = DMGTEKey; break;
    case KeyStart::kGT: entry = DMGTKey; break;
    case KeyStart::kLTE: entry = DMLTEKey; break;
    case KeyStart::kLT: entry = DMLTGetKey; break;
  }
  // A key finder that answers true has recorded success on the connection
  // (its frame leaves no current error behind), so DMGetError would answer
  // 0 and change nothing: only a failed step asks for its code.
  if (entry(fHandle, file, index16(index), flags, key, static_cast<std::int16_t>(stored), position)) {
    // Set by hand because SyncDMError is skipped on success; without this the code of an earlier
    // failed call would still stand in fDMError.
    fDMError = 0;
    return true;
  }
  // Unlike a buffer refusal, a failed step sets no error of the object's own here. The caller gets
  // false and looks in fDMError to tell a missing key from a real failure.
  SyncDMError();
  return false;
}

bool FileAccess::FirstKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length,
                          std::int32_t* position) const {
  return KeyCall(KeyStart::kFirst, kFAFirstKeyBuffer, file, index, flags, key, length, position);
}
bool FileAccess::LastKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length,
                         std::int32_t* position) const {
  return KeyCall(KeyStart::kLast, kFALastKeyBuffer, file, index, flags, key, length, position);
}
bool FileAccess::NextKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length,
                         std::int32_t* position) const {
  return KeyCall(KeyStart::kNext, kFANextKeyBuffer, file, index, flags, key, length, position);
}
bool FileAccess::PrevKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length,
                         std::int32_t* position) const {
  return KeyCall(KeyStart::kPrev, kFAPrevKeyBuffer, file, index, flags, key, length, position);
}
bool FileAccess::GTEKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length,
                        std::int32_t* position) const {
  return KeyCall(KeyStart::kGTE, kFAGTEKeyBuffer, file, index, flags, key, length, position);
}
bool FileAccess::GTKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length,
                       std::int32_t* position) const {
  return KeyCall(KeyStart::kGT, kFAGTKeyBuffer, file, index, flags, key, length, position);
}
bool FileAccess::LTEKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length,
                        std::int32_t* position) const {
  return KeyCall(KeyStart::kLTE, kFALTEKeyBuffer, file, index, flags, key, length, position);
}
bool FileAccess::LTKey(std::int16_t file, int index, std::uint16_t flags, void* key, int* length,
                       std::int32_t* position) const {
  return KeyCall(KeyStart::kLT, kFALTKeyBuffer, file, index, flags, key, length, position);
}

// Gets a record's identifier from the index key alone, without reading the record. The whole key
// is fetched in value form and the four big-endian bytes at the index's identifier offset are
// loaded: with an offset of 4, bytes 4 to 7 holding 00 00 01 2C give 300. The answer is 0 when the
// index has no such offset, which also sets noPositionError, and when KeyCall fails.
std::int32_t FileAccess::KeyID(KeyStart start, int noPositionError, std::int16_t file, int index) const {
  const int at = GetRecordIDOffset(file, index);
  if (at < 0) {
    SetError(noPositionError);
    return 0;
  }
  std::uint8_t key[kFAKeyMatchLength] = {};
  int length = sizeof key;
  // The flag asks for the key's value only: no starting key and no position are handed in. Next
  // and previous steps therefore depend on where the Data Manager stands in the index.
  if (!KeyCall(start, 0, file, index, kFAKeyValueOut, key, &length, nullptr)) return 0;
  return static_cast<std::int32_t>(codec::load_be32(key + at));
}

std::int32_t FileAccess::FirstKeyID(std::int16_t file, int index) const {
  return KeyID(KeyStart::kFirst, kFAFirstKeyIDNoPosition, file, index);
}
std::int32_t FileAccess::LastKeyID(std::int16_t file, int index) const {
  return KeyID(KeyStart::kLast, kFALastKeyIDNoPosition, file, index);
}
std::int32_t FileAccess::NextKeyID(std::int16_t file, int index) const {
  return KeyID(KeyStart::kNext, kFANextKeyIDNoPosition, file, index);
}
std::int32_t FileAccess::PrevKeyID(std::int16_t file, int index) const {
  return KeyID(KeyStart::kPrev, kFAPrevKeyIDNoPosition, file, index);
}

bool FileAccess::TransformIXKey(std::int16_t file, int index, void* key, int length) const {
  // The Data Manager call is Synced's argument, so it has finished before the DM error is
  // recorded, and the recorded code belongs to this call. The wrappers below rely on the same
  // order.
  return Synced(DMTransformKey(fHandle, file, index16(index), key, length));
}

bool FileAccess::UntransformIXKey(std::int16_t file, int index, std::uint16_t flags, void* key, int length) const {
  // Nothing to convert counts as success. The Data Manager isn't called, so fDMError keeps the
  // code of whatever ran before.
  if (key == nullptr || length == 0) return true;
  return Synced(DMUntransformKey(fHandle, file, index16(index), flags, key, length));
}

bool FileAccess::UntransformIXKeys(std::int16_t file, int index, std::uint16_t flags, void* keys, int length,
                                   int count) const {
  if (keys == nullptr || length == 0 || count <= 0) return true;
  // Unlike the single conversion above, this one leaves fDMError as it found it, so a caller can
  // convert a batch of keys and still see the code of the read that fetched them. A refusal shows
  // in the returned value only.
  const int dmError = fDMError;
  const bool converted = DMUntransformKeys(fHandle, file, index16(index), flags, keys, length, count);
  // A refusal is taken as read, as every single conversion's would be by the step after it.
  if (!converted) DMGetError(fHandle);
  fDMError = dmError;
  return converted;
}

bool FileAccess::BuildIXKey(std::int16_t file, int index, std::int32_t id, void* key) const {
  // The answer is true whatever happens here, so a failed build shows in fDMError alone. With a
  // null key or an id of 0 nothing is called, and both the key buffer and fDMError stay as they
  // were.
  if (key != nullptr && id != 0) Synced(DMBuildKey(fHandle, file, index16(index), id, key));
  return true;
}

bool FileAccess::AreDuplicatesAllowed(std::int16_t file, int index) const {
  return Synced(DMGetIndexDupsAllowed(fHandle, file, index16(index)));
}

// ---- Index positions ------------------------------------------------------------

std::int32_t FileAccess::GetCurrentIndexPosition(std::int16_t file, int index) const {
  std::int32_t position = 0;
  if (Synced(DMGetCurrentPosition(fHandle, file, index16(index), &position))) return position;
  // The returned 0 doesn't mark a failure by itself; the object's error does. Any refusal sets it,
  // with no exception for "not found".
  SetError(kFAGetPositionFailed);
  return 0;
}

bool FileAccess::SetCurrentIndexPosition(std::int16_t file, int index, std::int32_t position) const {
  if (Synced(DMSetCurrentPosition(fHandle, file, index16(index), position))) return true;
  SetError(kFASetPositionFailed);
  return false;
}

// Looks the identifier up in index 1 of the file and applies the position found there to the index
// asked for. The search key is the identifier as four big-endian bytes, so 300 goes in as 00 00 01
// 2C. An identifier that isn't found answers 0 and leaves the index unmoved; otherwise the answer
// is the DM error of the positioning, which is 0 on success too.
int FileAccess::SetIndexPositionToRecordId(std::int16_t file, int index, std::int32_t id) const {
  std::uint8_t key[4];
  codec::store_be32(key, static_cast<std::uint32_t>(id));
  std::int32_t position = 0;
  if (!FirstKeyMatch(file, 1, kFAKeyValueIn, key, sizeof key, kCmprEQ, nullptr, nullptr, &position)) return 0;
  // The bool can be dropped because the call leaves its DM code in fDMError, which is returned
  // next.
  SetCurrentIndexPosition(file, index, position);
  return fDMError;
}

// ---- Records ----------------------------------------------------------------------
// No position goes to the record finders: the Data Manager then keeps the
// index's position itself, and a next or previous continues from it.

char** FileAccess::FirstRecord(std::int16_t file, int index) const {
  // A null result sets no error of the object's own here; fDMError holds the reason. A record that
  // does come back is the caller's to give back through ReleaseRecord, as ReleasedId does for the
  // identifier-only forms below.
  return Synced(DMFirstRecord(fHandle, file, index16(index), nullptr));
}
char** FileAccess::LastRecord(std::int16_t file, int index) const {
  return Synced(DMLastRecord(fHandle, file, index16(index), nullptr));
}
char** FileAccess::NextRecord(std::int16_t file, int index) const {
  return Synced(DMNextRecord(fHandle, file, index16(index), nullptr));
}
char** FileAccess::PrevRecord(std::int16_t file, int index) const {
  return Synced(DMPrevRecord(fHandle, file, index16(index), nullptr));
}

char** FileAccess::RecordByKey(FindRecordType find, int error, std::int16_t file, int index, const void* key,
                               int length) const {
  // The engine's record finders convert the key they are given to stored
  // form themselves: it goes in value form, padded to a whole key. A key
  // converted here first would be converted twice, and a negative signed
  // field would then position after the positive ones.
  std::uint8_t value[kFAKeyMatchLength] = {};
  // Clamping keeps the copy inside the buffer: a negative length copies nothing and one above
  // kFAKeyMatchLength is cut to it. A 6-byte key fills bytes 0 to 5 and the rest stay zero. A null
  // key leaves the buffer all zero.
  if (key != nullptr) std::memcpy(value, key, static_cast<std::size_t>(std::clamp(length, 0, kFAKeyMatchLength)));
  // Greater-or-equal is the starting choice, so kFindGreaterOrEqual and any value without a case
  // below end up with it.
  RecordKeyEntry entry = DMGTERecord;
  switch (find) {
    case kFindGreater: entry = DMGTRecord; break;
    case kFindLessOrEqual: entry = DMLTERecord; break;
    case kFindLess: entry = DMLTRecord; break;
    default: break;
  }
  char** record = Synced(entry(fHandle, file, index16(index), value, nullptr));
  // Must follow the Synced call directly, since finding no record is told from a failure by the DM
  // error just recorded. Running past the end of an index is thus an ordinary null, and only other
  // failures set the object's error.
  if (record == nullptr) SetErrorUnlessNotFound(error);
  return record;
}

char** FileAccess::GTERecord(std::int16_t file, int index, const void* key) const {
  // No length comes from the caller: GetKeyLength decides how many bytes are read from key, up to
  // kFAKeyMatchLength. The key must therefore be a whole one for this index, and a shorter prefix
  // would be read past its end. The three finders below ask the same.
  return RecordByKey(kFindGreaterOrEqual, kFAGTEPositionFailed, file, index, key, GetKeyLength(file, index));
}
char** FileAccess::GTRecord(std::int16_t file, int index, const void* key) const {
  return RecordByKey(kFindGreater, kFAGTPositionFailed, file, index, key, GetKeyLength(file, index));
}
char** FileAccess::LTERecord(std::int16_t file, int index, const void* key) const {
  return RecordByKey(kFindLessOrEqual, kFALTEPositionFailed, file, index, key, GetKeyLength(file, index));
}
char** FileAccess::LTRecord(std::int16_t file, int index, const void* key) const {
  return RecordByKey(kFindLess, kFALTPositionFailed, file, index, key, GetKeyLength(file, index));
}

char** FileAccess::UseRecord(std::int16_t file, std::int32_t id) const {
  // Identifiers start at 1. Anything lower answers null without a call, so fDMError then still
  // belongs to an earlier one.
  if (id < 1) return nullptr;
  return Synced(DMUseRecord(fHandle, file, id));
}

bool FileAccess::ReleaseRecord(std::int16_t file, std::int32_t id) const {
  return Synced(DMReleaseRecord(fHandle, file, id));
}

bool FileAccess::ReleaseRecord(std::int16_t file, char** record) const {
  // The handle is tested before it is dereferenced, and its size must reach four bytes past
  // kRecordIdOffset because load_be32 reads that many. A record failing any test answers false,
  // and no release is made.
  if (record == nullptr || *record == nullptr || muHandleSize(record) < schema::kRecordIdOffset + 4) return false;
  const auto id = codec::load_be32(reinterpret_cast<const std::uint8_t*>(*record) + schema::kRecordIdOffset);
  return ReleaseRecord(file, static_cast<std::int32_t>(id));
}

// Turns a held record into its identifier and gives the record back, so the caller has nothing to
// release. A null or too short record answers 0 and leaves fDMError as the search set it, which
// lets the caller tell "none" from a failure.
std::int32_t FileAccess::ReleasedId(std::int16_t file, char** record) const {
  if (record == nullptr || *record == nullptr || muHandleSize(record) < schema::kRecordIdOffset + 4) return 0;
  // Loaded before the release, because the record's memory can't be counted on once it has been
  // given back.
  const auto id = codec::load_be32(reinterpret_cast<const std::uint8_t*>(*record) + schema::kRecordIdOffset);
  // The caller's DM error is that of the read, not of the release.
  const int read = fDMError;
  ReleaseRecord(file, static_cast<std::int32_t>(id));
  fDMError = read;
  return static_cast<std::int32_t>(id);
}

bool FileAccess::DeleteRecord(std::int16_t file, std::int32_t id) const {
  if (id < 1) return false;
  // What fRecords keeps is dropped before the file changes, and whether or not the delete then
  // succeeds, so later reads don't rest on records kept from before it.
  fRecords.Forget();
  return Synced(DMDeleteRecord(fHandle, file, id));
}

std::int32_t FileAccess::NewRecord(std::int16_t file, std::int16_t kind) const {
  std::int32_t id = 0;
  // A new record can also outdate a kept search that found nothing, so creating one forgets just
  // as deleting does.
  fRecords.Forget();
  // On failure the answer is 0 whatever the Data Manager may have left in id.
  return Synced(DMNewRecord(fHandle, file, kind, &id)) ? id : 0;
}

// A walk over identifiers starts here and goes on with NextRecordID on the same file and index
// until 0. Each record is released before the next step, which doesn't disturb the walk since the
// position belongs to the index. As 0 also stands for a failure, fDMError has to be looked at
// after the loop.
std::int32_t FileAccess::FirstRecordID(std::int16_t file, int index) const {
  return ReleasedId(file, FirstRecord(file, index));
}
std::int32_t FileAccess::LastRecordID(std::int16_t file, int index) const {
  return ReleasedId(file, LastRecord(file, index));
}
std::int32_t FileAccess::NextRecordID(std::int16_t file, int index) const {
  return ReleasedId(file, NextRecord(file, index));
}
std::int32_t FileAccess::PrevRecordID(std::int16_t file, int index) const {
  return ReleasedId(file, PrevRecord(file, index));
}

std::int32_t FileAccess::GetRecordCount(std::int16_t file) const { return Synced(DMGetRecordCount(fHandle, file)); }

std::int32_t FileAccess::GetRecordPosition(std::int16_t file, std::int32_t id) const {
  if (id == 0) return 0;
  const std::int32_t position = Synced(DMGetRecordPosition(fHandle, file, id));
  // The DM error is tested, not the position, so the returned number is passed on as it came. A
  // record that isn't found sets no error of the object's own.
  if (fDMError != 0) SetErrorUnlessNotFound(kFARecordPositionFailed);
  return position;
}

// ---- Batches ------------------------------------------------------------------------

bool FileAccess::StartIndexBatch(std::int16_t file, int index) const {
  if (Synced(DMStartIndexBatch(fHandle, file, index16(index)))) return true;
  // A refusal that carries no DM error still answers false but isn't raised as the object's error.
  // EndIndexBatch below follows the same rule.
  if (fDMError != 0) SetError(kFAIndexBatchFailed);
  return false;
}

bool FileAccess::EndIndexBatch(std::int16_t file, int index) const {
  if (Synced(DMEndIndexBatch(fHandle, file, index16(index)))) return true;
  if (fDMError != 0) SetError(kFAIndexBatchFailed);
  return false;
}

char** FileAccess::FirstRecordBatch(std::int16_t file, int index) const {
  char** record = Synced(DMFirstRecordBatch(fHandle, file, index16(index), nullptr));
  // A null batch with "not found" just means the index has nothing to give; NextRecordBatch treats
  // the end of its walk the same way.
  if (record == nullptr) SetErrorUnlessNotFound(kFAFirstBatchFailed);
  return record;
}

char** FileAccess::NextRecordBatch(std::int16_t file, int index) const {
  char** record = Synced(DMNextRecordBatch(fHandle, file, index16(index), nullptr));
  if (record == nullptr) SetErrorUnlessNotFound(kFANextBatchFailed);
  return record;
}

char** FileAccess::BatchByKey(bool equal, std::int16_t file, int index, const void* key, int length,
                              int significantLength) const {
  // Limited to the size of the value buffer, which also makes the narrowing to 16 bits below
  // harmless. This count travels beside the key, so that the Data Manager is told how many bytes
  // were meant: a 4-byte key goes as a zero-padded buffer with a count of 4.
  const int significant = std::clamp(significantLength, 0, kFAKeyMatchLength);
  // Value form, as for the record finders above.
  std::uint8_t value[kFAKeyMatchLength] = {};
  if (key != nullptr) std::memcpy(value, key, static_cast<std::size_t>(std::clamp(length, 0, kFAKeyMatchLength)));
  const BatchKeyEntry entry = equal ? DMEQLRecordBatch : DMGTERecordBatch;
  char** record = Synced(entry(fHandle, file, index16(index), value, nullptr, static_cast<std::int16_t>(significant)));
  // Both the equal and the greater-or-equal search report a failure under this one code, so the
  // error doesn't tell which of them ran.
  if (record == nullptr) SetErrorUnlessNotFound(kFAGTEPositionFailed);
  return record;
}

char** FileAccess::EQLRecordBatch(std::int16_t file, int index, const void* key, int length) const {
  // The key's length serves twice, as the bytes to copy and as the significant count, so a key may
  // be shorter than the index's own. GTERecordBatch does the same, unlike GTERecord, which takes a
  // whole key.
  return BatchByKey(true, file, index, key, length, length);
}

char** FileAccess::GTERecordBatch(std::int16_t file, int index, const void* key, int length) const {
  return BatchByKey(false, file, index, key, length, length);
}
