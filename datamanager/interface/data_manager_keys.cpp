// The Data Manager's key operations (key finders, key forms, the stored key
// of a record, index properties) and the batch reads along an index.
//
// A key find moves the engine's current position of the index, which every
// connection on the company file shares; each block keeps its own key
// position per index and the last mover, and a next or previous find goes
// back to its own key first when another connection moved the index since.
#include <algorithm>
#include <cstring>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/data_manager.h"
#include "datamanager/records/dm_member_access.h"
#include "datamanager/records/record_ops.h"
#include "datamanager/state/dm_global.h"
#include "isam/access/batch.h"
#include "isam/access/current_position.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/store/alt_sequence.h"

namespace {

bool isNotFound(const DMError& e) {
  return e.fErrorCode == kDMEngineCallFailed && e.fNativeErrorCode == IX_NO_MORE;
}


// An equal find on an index with duplicates: its stored keys end in the
// record's position, which the engine's exact search takes as 0 and so
// never matches. The first key at or after the target then is the first of
// the equal ones, when its content is the target's.
DMError findEqualWithDuplicates(MEMFCB& block, std::int16_t index, std::uint16_t keyFlags, void* key,
                                std::uint32_t used, std::uint32_t* position) {
  std::uint8_t target[kIsamWorkKeySize] = {};
  std::memcpy(target, key, used);
  if ((keyFlags & kKeyFlagTransformIn) != 0) {
    if (const DMError e = block.TransformIndexKey(index, target, used); e.fErrorCode != 0) return e;
  }
  std::uint8_t found[kIsamWorkKeySize];
  std::memcpy(found, target, sizeof found);
  const DMError e = block.FindKey(kFindGreaterOrEqual, index, 0, found, used, position, false);
  if (e.fErrorCode != 0) return e;
  if (std::memcmp(found, target, block.GetIndexKeyLength(index)) != 0) {
    block.ClearKeyPosForIndex(index);
    *position = 0;
    return dmEngineError(kDMFnFindKey, kIxFnFinders, IX_NO_MORE);
  }
  if ((keyFlags & (kKeyFlagValueOut | kKeyFlagValueOutAlt)) != 0) {
    if (const DMError back = block.UntransformIndexKey(index, keyFlags, found, used); back.fErrorCode != 0) {
      return back;
    }
  }
  std::memcpy(key, found, used);
  return {};
}

DMError findAnyKey(DM_GLOBAL& state, FindRecordType type, std::int16_t file, std::int16_t index,
                   std::uint16_t keyFlags, void* key, std::int16_t keyLength, std::int32_t* position) {
  if (position != nullptr) *position = 0;
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return dmError(kDMFileNotOpen, 0);
  // A negative length would read as the largest: it is shorter than any key.
  if (keyLength < 0) return dmError(kDMBadIndex, kDMFnFindKey);
  const auto length = static_cast<std::uint32_t>(keyLength);
  // Another connection moved the engine on this index since this one did,
  // or this one moved it aside (no last mover: dmCheckRecordPosition).
  const bool reseek = block->GetLastAccessClient(index) != &state;
  bool duplicates = false;
  std::uint32_t at = 0;
  DMError found;
  if (type == kFindEqual && block->GetIndexDupsAllowed(index, duplicates).fErrorCode == 0 && duplicates &&
      key != nullptr && length >= block->GetIndexKeyLength(index)) {
    found = findEqualWithDuplicates(*block, index, keyFlags, key, std::min(length, kIsamWorkKeySize), &at);
  } else {
    found = block->FindKey(type, index, keyFlags, key, length, &at, reseek);
  }
  if (isNotFound(found)) return dmError(kDMNotFound, kDMFnFindAnyKey);
  if (found.fErrorCode == 0 && position != nullptr) *position = static_cast<std::int32_t>(at);
  return found;
}

// `count` keys `keyLength` bytes apart converted back from stored form, as
// `count` calls converting one each would: what refuses a key (the member,
// the index, the length, no key) refuses every one, so the first refusal
// ends the call with every key as it was.
DMError untransformKeys(DM_GLOBAL& state, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, void* keys,
                        std::int32_t keyLength, std::int32_t count) {
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return dmError(kDMFileNotOpen, kDMFnUntransformKey);
  if (keyLength < 0 || count < 0) return dmError(kDMBadIndex, kDMFnUntransformIndexKey);
  auto* key = static_cast<std::uint8_t*>(keys);
  for (std::int32_t i = 0; i < count; ++i) {
    const DMError e = block->UntransformIndexKey(index, keyFlags, key, static_cast<std::uint32_t>(keyLength));
    if (e.fErrorCode != 0) return e;
    key += keyLength;
  }
  return {};
}

DMError nextKeys(DM_GLOBAL& state, std::int16_t file, std::int16_t index, std::uint16_t keyFlags, const void* stop,
                 std::int16_t stopLength, std::int16_t idAt, void* keys, std::int16_t keyLength, std::int16_t capacity,
                 std::int16_t* count, std::int32_t* positions) {
  if (count != nullptr) *count = 0;
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return dmError(kDMFileNotOpen, 0);
  if (keyLength < 0 || stopLength < 0 || capacity < 0 || count == nullptr) return dmError(kDMBadIndex, kDMFnFindKey);
  // As for one step: the first goes back to this connection's own key when
  // another moved the index since; the later ones follow on from it.
  const bool reseek = block->GetLastAccessClient(index) != &state;
  std::uint32_t got = 0;
  const DMError stepped =
      block->NextKeys(index, keyFlags, stop, static_cast<std::uint32_t>(stopLength), idAt, keys,
                      static_cast<std::uint32_t>(keyLength), static_cast<std::uint32_t>(capacity), &got, reseek,
                      reinterpret_cast<std::uint32_t*>(positions));
  if (count != nullptr) *count = static_cast<std::int16_t>(got);
  if (isNotFound(stepped)) return dmError(kDMNotFound, kDMFnFindAnyKey);
  return stepped;
}

DMError buildKey(DM_GLOBAL& state, std::int16_t file, std::int16_t index, std::int32_t recordID, void* key) {
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return dmError(kDMFileNotOpen, 0);
  // Another index number would name another file's key.
  if (index < 1 || index > block->GetIndexCount() || key == nullptr) return dmError(kDMBadIndex, kDMFnBuildKey);
  if (block->GetCurrentRecordID() != static_cast<std::uint32_t>(recordID) || recordID == 0) {
    const DMIDKey id(static_cast<std::uint32_t>(recordID));
    std::uint8_t area[kFixedPartArea];
    std::uint32_t at = 0;
    const DMError found = block->FindFixedRecord(kFindEqual, 1, id.bytes, area, sizeof area, &at);
    if (isNotFound(found)) return dmError(kDMNotFound, kDMFnBuildKey);
    if (found.fErrorCode != 0) return found;
  }
  if (GETCURK(static_cast<std::int16_t>(block->GetFileNumber() + index), key, nullptr) == nullptr) {
    return dmEngineError(kDMFnBuildKey, kIxFnGETCURK, ixerror());
  }
  return {};
}

DMError alternateSequence(DM_GLOBAL& state, std::int16_t file, std::int16_t index, std::int16_t* table) {
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return dmError(kDMFileNotOpen, kDMFnGetAlternateSequence);
  if (index < 1 || index > block->GetIndexCount() || table == nullptr) {
    return dmError(kDMBadIndex, kDMFnGetAlternateSequence);
  }
  const int e = GETALTSEQ(block->GetFileNumber() + index, table);
  if (e == 0) return {};
  if (e == IX_RES_NOT_FOUND || e == IX_DEF_SLOT_EMPTY) return dmError(kDMNoAltSequence, kDMFnGetAlternateSequence);
  if (e == IX_FILNO_NOT_OPEN) return dmError(kDMFileNotOpen, kDMFnGetAlternateSequence);
  return dmEngineError(kDMFnGetAlternateSequence, kIxFnGETALTSEQ, e);
}

DMError endIndexBatch(DM_GLOBAL& state, std::int16_t file, std::int16_t index) {
  MEMFCB& block = state.GetMemFCB(file);
  if (!block.GetIndexIsBatch(index)) return dmError(kDMInternal, kDMFnEndIndexBatch);
  if (block.GetFileNumber() >= 0) {
    const std::int16_t filno = static_cast<std::int16_t>(block.GetFileNumber() + index);
    BATREQ none;
    int e = CHGBAT(filno);
    if (e == 0) e = BATSET(filno, &none, nullptr, 0, IX_BAT_FREE);
    // A batch never started, or read to its end, is no batch to end.
    if (e != 0 && e != IX_BATCH_ABSENT) return dmError(kDMInternal, kDMFnEndIndexBatch);
  }
  block.SetIndexIsBatch(index, false);
  return {};
}

}  // namespace

#define DM_KEY_FINDER(Name, type)                                                                                \
  bool DataManager::Name(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags,      \
                         void* key, std::int16_t keyLength, std::int32_t* position) {                          \
    return RunRecorded(handle, [=](DM_GLOBAL& state) {                                                          \
      return findAnyKey(state, type, file, index, keyFlags, key, keyLength, position);                          \
    });                                                                                                         \
  }

DM_KEY_FINDER(DMGetKey, kFindEqual)
DM_KEY_FINDER(DMGTEKey, kFindGreaterOrEqual)
DM_KEY_FINDER(DMGTKey, kFindGreater)
DM_KEY_FINDER(DMLTEKey, kFindLessOrEqual)
DM_KEY_FINDER(DMLTGetKey, kFindLess)
DM_KEY_FINDER(DMFirstKey, kFindFirst)
DM_KEY_FINDER(DMLastKey, kFindLast)
DM_KEY_FINDER(DMNextKey, kFindNext)
DM_KEY_FINDER(DMPrevKey, kFindPrevious)

#undef DM_KEY_FINDER

bool DataManager::DMNextKeys(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags,
                             const void* stop, std::int16_t stopLength, std::int16_t idAt, void* keys,
                             std::int16_t keyLength, std::int16_t capacity, std::int16_t* count,
                             std::int32_t* positions) {
  static_assert(sizeof(std::int32_t) == sizeof(std::uint32_t));
  return RunRecorded(handle, [=](DM_GLOBAL& state) {
    return nextKeys(state, file, index, keyFlags, stop, stopLength, idAt, keys, keyLength, capacity, count,
                    positions);
  });
}

bool DataManager::DMTransformKey(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                                 std::int32_t keyLength) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) {
    MEMFCB* block = dmOpenMember(state, file);
    if (block == nullptr) return dmError(kDMFileNotOpen, kDMFnTransformKey);
    if (keyLength < 0) return dmError(kDMBadIndex, kDMFnTransformIndexKey);
    return block->TransformIndexKey(index, key, static_cast<std::uint32_t>(keyLength));
  });
}

bool DataManager::DMUntransformKey(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags,
                                   void* key, std::int32_t keyLength) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) {
    return untransformKeys(state, file, index, keyFlags, key, keyLength, 1);
  });
}

bool DataManager::DMUntransformKeys(DMHandle handle, std::int16_t file, std::int16_t index, std::uint16_t keyFlags,
                                    void* keys, std::int32_t keyLength, std::int32_t count) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) {
    return untransformKeys(state, file, index, keyFlags, keys, keyLength, count);
  });
}

bool DataManager::DMBuildKey(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t recordID,
                             void* key) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) { return buildKey(state, file, index, recordID, key); });
}

bool DataManager::DMGetIndexDupsAllowed(DMHandle handle, std::int16_t file, std::int16_t index) {
  bool allowed = false;
  const bool read = RunRecorded(
      handle, [&](DM_GLOBAL& state) { return state.GetMemFCB(file).GetIndexDupsAllowed(index, allowed); });
  return read && allowed;
}

bool DataManager::DMGetAlternateSequence(DMHandle handle, std::int16_t file, std::int16_t index,
                                         std::int16_t* table) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) { return alternateSequence(state, file, index, table); });
}

bool DataManager::DMStartIndexBatch(DMHandle handle, std::int16_t file, std::int16_t index) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) {
    MEMFCB& block = state.GetMemFCB(file);
    if (block.GetIndexIsBatch(index)) return dmError(kDMInternal, kDMFnStartIndexBatch);
    block.SetIndexIsBatch(index, true);
    return DMError{};
  });
}

bool DataManager::DMEndIndexBatch(DMHandle handle, std::int16_t file, std::int16_t index) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) { return endIndexBatch(state, file, index); });
}

char** DataManager::DMFirstRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index,
                                       std::int32_t* position) {
  if (!DMSync(handle)) return nullptr;
  return dmGetRecord(*DMGVar, file, index, nullptr, kFindFirst, position, true, 0);
}

char** DataManager::DMNextRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index,
                                      std::int32_t* position) {
  if (!DMSync(handle)) return nullptr;
  return dmGetRecord(*DMGVar, file, index, nullptr, kFindNext, position, true, 0);
}

char** DataManager::DMGTERecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                                     std::int32_t* position, std::int16_t significantLength) {
  if (!DMSync(handle)) return nullptr;
  return dmGetRecord(*DMGVar, file, index, key, kFindGreaterOrEqual, position, true, significantLength);
}

char** DataManager::DMEQLRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                                     std::int32_t* position, std::int16_t significantLength) {
  if (!DMSync(handle)) return nullptr;
  return dmGetRecord(*DMGVar, file, index, key, kFindEqual, position, true, significantLength);
}

bool DataManager::DMViewRecordBatch(DMHandle handle, std::int16_t file, std::int16_t index, const void* key,
                                    FindRecordType type, std::int16_t significantLength, void* buffer,
                                    std::uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (!DMSync(handle)) return false;
  return dmViewRecordBatch(*DMGVar, file, index, key, type, significantLength, buffer, length);
}
