// The Data Manager's record operations: finding and holding records,
// marking them changed, writing them back at release, new records and
// deletes. The steps under them are in record_ops.cpp.
#include <cstring>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/data_manager.h"
#include "datamanager/records/dm_member_access.h"
#include "datamanager/records/record_ops.h"
#include "datamanager/state/dm_global.h"
#include "foundation/handles.h"
#include "isam/core/errors.h"
#include "schema/member_files.h"

namespace {

// The member file of a field identifier: member × 525 + field index.
constexpr std::int16_t kFieldsPerMember = 525;

// The held slot of a record with at least one use, pinned; null when not held.
RECCTL* heldInUse(MEMFCB& block, std::int32_t id) {
  // The lookup pins the slot, and a slot without uses is unpinned here at once. A caller therefore
  // owes one ReleaseRecCtl for a non-null answer and none for null.
  RECCTL* slot = block.GetRecCtlByRecID(static_cast<std::uint32_t>(id));
  if (slot != nullptr && slot->fUseCount == 0) {
    block.ReleaseRecCtl(slot);
    return nullptr;
  }
  return slot;
}

// The sizes a record of the member may have: its record length for a fixed
// member; its fixed part up to the largest record for a variable one.
bool allowedRecordSize(const MEMFCB& block, std::int32_t size) {
  // With a defined length of 100, a fixed member accepts exactly 100 bytes and a variable one
  // anything from 100 to kDMScratchSize, both ends included.
  const auto length = static_cast<std::int32_t>(block.GetDefinedRecordLength());
  return block.IsVariable() ? size >= length && size <= kDMScratchSize : size == length;
}

// DMSetFldChanged's step; every error with its code only.
DMError markChanged(DM_GLOBAL& state, std::int16_t file, std::int32_t id) {
  // The tests run from the member to the record: open file, write access, a nonzero ID, then a
  // slot in use. The slot is pinned only after the others pass, so the early returns have nothing
  // to release.
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return dmError(kDMFileNotOpen, 0);
  if (!state.HasFileExclusive()) return dmError(kDMNoWriteAccess, 0);
  if (id == 0) return dmError(kDMBadArgument, 0);
  RECCTL* slot = heldInUse(*block, id);
  if (slot == nullptr) return dmError(kDMNotHeld, 0);
  DMError result;
  // The stored copy is compared only at the first mark. A slot already marked has been through
  // this, and a new record is not compared.
  if ((slot->fFlags & (kRecCtlNew | kRecCtlChanged)) == 0) {
    // Another user's write since the read shows now, before any edit is
    // made on a copy that could never be written.
    std::uint8_t stored[kFixedPartArea];
    // Only the fixed part is read, since the ID and the change stamp both lie in it. The ID
    // matters as well as the stamp because another record may now stand at this position. A slot
    // read with stamp 3 is refused once the file shows 4.
    result = block->ReadFixedRecord(slot->fRecordPos, stored, sizeof stored);
    if (result.fErrorCode == 0 && (codec::load_be32(stored + schema::kRecordIdOffset) != slot->fRecordID ||
                                   codec::load_be16(stored + schema::kChangeStampOffset) != slot->fChangeStamp)) {
      result = dmError(kDMChangedByOther, 0);
    }
    // ReadFixedRecord may fill in the function and native fields; clearing them leaves just the
    // error code.
    result.fDMFunction = result.fNativeFunction = 0;
    result.fNativeErrorCode = 0;
  }
  // The mark is set only when the comparison passed, while the pin is dropped either way.
  if (result.fErrorCode == 0) slot->fFlags |= kRecCtlChanged;
  block->ReleaseRecCtl(slot);
  return result;
}

// Ends one use of a held record and writes the record when it is new or changed. The caller's use
// is over even if the write fails, except for the two errors that a retry can cure, which give the
// use back.
DMError releaseRecord(DM_GLOBAL& state, std::int16_t file, std::int32_t id) {
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return dmError(kDMFileNotOpen, 0);
  RECCTL* slot = heldInUse(*block, id);
  if (slot == nullptr) return dmError(kDMNotHeld, kDMFnReleaseRecord);
  // An existing record not changed writes nothing: its use ends, and with
  // the last one the slot is freed.
  if ((slot->fFlags & (kRecCtlNew | kRecCtlChanged)) == 0) {
    // The last use frees the slot while it is still pinned, and the pin goes afterwards. Turning
    // these round would touch a slot no longer protected by the pin.
    if (--slot->fUseCount == 0) RecCtlRelease(*slot);
    block->ReleaseRecCtl(slot);
    return {};
  }
  // The use is dropped before the write is decided, because the deferral below depends on how many
  // uses remain.
  --slot->fUseCount;
  const bool isNew = (slot->fFlags & kRecCtlNew) != 0;
  const bool changed = (slot->fFlags & kRecCtlChanged) != 0;
  // A changed slot with this flag and two uses writes nothing at the first release, where one use
  // remains, and is written at the second. Without the flag a changed record is written at
  // whichever release comes next. A new record is never deferred.
  const bool deferred = (slot->fFlags & kRecCtlWriteAtLastRelease) != 0 && slot->fUseCount > 0;
  DMError result;
  if (isNew || (changed && !deferred)) {
    if (!state.HasFileExclusive()) {
      result = dmError(kDMNoWriteAccess, kDMFnReleaseRecord);
    } else if (slot->fData == nullptr || muHandleSize(slot->fData) < schema::kRecordHeaderSize) {
      // The block must at least hold the record header before dmForceRec is given the slot.
      result = dmError(kDMNoMemory, kDMFnReleaseRecord);
    } else {
      result = dmForceRec(state, *block, *slot);
      // The changed mark goes only after a successful write, so a failed one leaves it on a slot
      // that stays.
      if (result.fErrorCode == 0) slot->fFlags &= static_cast<std::uint16_t>(~kRecCtlChanged);
    }
  }
  // The client can lock the file or begin a transaction and release again.
  if (result.fErrorCode == kDMNoWriteAccess || result.fErrorCode == kDMOutsideTransaction) ++slot->fUseCount;
  // After the two errors above the count is back to at least 1, so the slot and its edits survive
  // for another try. After other errors the last use frees the slot and the unwritten edits go
  // with it.
  if (slot->fUseCount == 0) RecCtlRelease(*slot);
  block->ReleaseRecCtl(slot);
  return result;
}

// Finds the record by ID, logs its contents with the transaction controller and only then removes
// it. The order matters: the log entry needs the bytes that the removal takes out of the file.
DMError deleteRecord(DM_GLOBAL& state, std::int16_t file, std::int32_t id) {
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return dmError(kDMFileNotOpen, 0);
  if (!state.HasFileExclusive()) return dmError(kDMNoWriteAccess, 0);
  // A record in use cannot be deleted, since its slot would go on pointing at a position that no
  // longer holds it.
  if (block->IsRecCtlInUse(static_cast<std::uint32_t>(id))) return dmError(kDMDeleteHeld, 0);
  const DMScratchBuffer scratch(state);
  if (scratch.get() == nullptr) return dmError(kDMInternal, kDMFnDeleteRecord);
  // The hold is a local object that lasts until the return, so the find, the log entry and the
  // removal belong to one hold. The position found therefore still applies when RemoveRecord uses
  // it.
  const DMIsamLockHold lock(state);
  if (lock.error().fErrorCode != 0) return lock.error();
  DMIDKey key(static_cast<std::uint32_t>(id));
  std::uint32_t length = kDMScratchSize;
  std::uint32_t at = 0;
  // Index 1 is searched with the record ID as key. The find fills the scratch buffer with the
  // record, length with its size and at with its position.
  const DMError found = block->FindRecord(kFindEqual, 1, key.bytes, scratch.get(), &length, false, &at, false, 0);
  // No record with this ID counts as already deleted, so deleting the same ID twice succeeds both
  // times. Other engine failures are passed on.
  if (found.fErrorCode == kDMEngineCallFailed && found.fNativeErrorCode == IX_NO_MORE) return {};
  if (found.fErrorCode != 0) return found;
  const DMError logged =
      state.GetTransController().AddTrans(kTransOpDelete, file, static_cast<std::uint32_t>(id), scratch.get(), length);
  // An aborted transaction answers success here, and the record stays in the file.
  if (logged.fErrorCode == kDMTransAborted) return {};
  if (logged.fErrorCode != 0) return logged;
  return block->RemoveRecord(at);
}

// Answers the record at a position through its slot if it has one, otherwise by reading it and
// making a slot. A held record is never read again, so the caller sees the edits in memory rather
// than the stored copy.
DMError readRecordAt(DM_GLOBAL& state, std::int16_t file, std::int32_t position, char**& data) {
  // Cleared first, so that a failure before a record is found leaves the caller with null.
  data = nullptr;
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return dmError(kDMFileNotOpen, 0);
  const auto at = static_cast<std::uint32_t>(position);
  RECCTL* held = block->GetRecCtlByRecPos(at);
  if (held == nullptr) {
    const DMScratchBuffer scratch(state);
    if (scratch.get() == nullptr) return dmError(kDMNoMemory, kDMFnReadRecordAt);
    // The position comes from the client, so it is checked to be one of the member's records
    // before a whole record is read from it.
    if (const DMError checked = dmCheckRecordPosition(*block, at, scratch.get(), kDMFnReadRecordAt);
        checked.fErrorCode != 0) {
      return checked;
    }
    std::uint32_t length = 0;
    if (const DMError read = block->ReadRecord(at, scratch.get(), kDMScratchSize, &length); read.fErrorCode != 0) {
      return read;
    }
    // The record may be held under another position: another user's
    // rewrite can move a variable-length record. One record, one slot.
    held = block->GetRecCtlByRecID(codec::load_be32(reinterpret_cast<std::uint8_t*>(scratch.get()) +
                                                    schema::kRecordIdOffset));
    // Only a record held under neither its position nor its ID gets a new slot, filled from the
    // bytes just read.
    if (held == nullptr) return block->CreateNewRecCtl(scratch.get(), length, at, data);
  }
  // Both lookups lead here with a pinned slot. The added use is what keeps it for the caller, so
  // the pin can be dropped even if adding the use failed.
  const DMError used = RecCtlIncrementRefCnt(*held, data);
  block->ReleaseRecCtl(held);
  return used;
}

// The flag operations' frame: the open block, then the step.
template <typename Step>
DMError onOpenMember(DM_GLOBAL& state, std::int16_t file, Step&& step) {
  // The step runs only for an open member, which is why it can take the block by reference without
  // a test of its own.
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return dmError(kDMFileNotOpen, 0);
  return step(*block);
}

}  // namespace

// An ID of 0 is answered with null before any search and without recording an error here. Other
// IDs are searched for in index 1.
char** DataManager::DMUseRecord(DMHandle handle, std::int16_t file, std::int32_t recordID) {
  if (!DMSync(handle) || recordID == 0) return nullptr;
  const DMIDKey key(static_cast<std::uint32_t>(recordID));
  return dmGetRecord(*DMGVar, file, 1, key.bytes, kFindEqual, nullptr, false, 0);
}

char** DataManager::DMUseRecordXtd(DMHandle handle, std::int16_t file, std::int16_t index, void* key) {
  if (!DMSync(handle)) return nullptr;
  return dmGetRecord(*DMGVar, file, index, key, kFindEqual, nullptr, false, 0);
}

// The handle comes back through data, since the step's own result is the error. It stays null when
// the step is never run.
char** DataManager::DMReadRecord(DMHandle handle, std::int16_t file, std::int32_t position) {
  char** data = nullptr;
  RunRecorded(handle, [&](DM_GLOBAL& state) { return readRecordAt(state, file, position, data); });
  return data;
}

bool DataManager::DMViewRecord(DMHandle handle, std::int16_t file, std::int16_t index, const void* key,
                               FindRecordType type, void* buffer, std::uint32_t* length, void* storedKey) {
  // Zeroed before the sync, so a caller that looks only at the length sees 0 when the handle is
  // refused.
  if (length != nullptr) *length = 0;
  if (!DMSync(handle)) return false;
  return dmViewRecord(*DMGVar, file, index, key, type, buffer, length, storedKey);
}

bool DataManager::DMViewRecordOfKey(DMHandle handle, std::int16_t file, std::int16_t index, const void* storedKey,
                                    std::int32_t position, void* buffer, std::uint32_t* length) {
  if (length != nullptr) *length = 0;
  if (!DMSync(handle)) return false;
  return dmViewRecordOfKey(*DMGVar, file, index, storedKey, position, buffer, length);
}

bool DataManager::DMViewRecordRangesOfKey(DMHandle handle, std::int16_t file, std::int16_t index,
                                          const void* storedKey, std::int32_t position, const std::uint32_t* ranges,
                                          std::size_t count, void* buffer, std::uint32_t* length, bool* partial) {
  // Both outputs are reset before the first possible return, so a failed sync leaves neither a
  // stale length nor a stale partial mark.
  if (length != nullptr) *length = 0;
  if (partial != nullptr) *partial = false;
  if (!DMSync(handle)) return false;
  return dmViewRecordRangesOfKey(*DMGVar, file, index, storedKey, position, ranges, count, buffer, length, partial);
}

std::size_t DataManager::DMViewRecordsRangesOfKey(DMHandle handle, std::int16_t file, std::int16_t index,
                                                  const std::uint8_t* storedKeys, std::size_t keyStride,
                                                  const std::int32_t* positions, std::size_t records,
                                                  const std::uint32_t* ranges, std::size_t count,
                                                  std::uint8_t* buffer, std::uint32_t* at, std::uint32_t* lengths,
                                                  bool* partials) {
  // An empty batch returns before the sync. Unlike the single views, nothing is reset here, so
  // after an answer of 0 the output arrays may hold whatever the caller had in them.
  if (records == 0 || !DMSync(handle)) return 0;
  return dmViewRecordsRangesOfKey(*DMGVar, file, index, storedKeys, keyStride, positions, records, ranges, count,
                                  buffer, at, lengths, partials);
}

// There is no answer and a failed sync is silently skipped, so a caller cannot rely on the records
// having been fetched.
void DataManager::DMPrefetchRecords(DMHandle handle, std::int16_t file, const std::int32_t* positions,
                                    std::size_t count) {
  if (!DMSync(handle)) return;
  dmPrefetchRecords(*DMGVar, file, positions, count);
}

// With keys 10, 20 and 30 in the index, asking for 20 finds 20 and asking for 21 finds 30.
char** DataManager::DMGTERecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                                std::int32_t* position) {
  if (!DMSync(handle)) return nullptr;
  return dmGetRecord(*DMGVar, file, index, key, kFindGreaterOrEqual, position, false, 0);
}

// Strictly greater: with keys 10, 20 and 30, asking for 20 finds 30. Passing the last key found
// therefore steps past its duplicates too.
char** DataManager::DMGTRecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                               std::int32_t* position) {
  if (!DMSync(handle)) return nullptr;
  return dmGetRecord(*DMGVar, file, index, key, kFindGreater, position, false, 0);
}

// The mirror of DMGTERecord: with keys 10, 20 and 30, asking for 25 finds 20, and asking for 20
// finds 20 itself.
char** DataManager::DMLTERecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                                std::int32_t* position) {
  if (!DMSync(handle)) return nullptr;
  return dmGetRecord(*DMGVar, file, index, key, kFindLessOrEqual, position, false, 0);
}

// Strictly less: with keys 10, 20 and 30, asking for 20 finds 10.
char** DataManager::DMLTRecord(DMHandle handle, std::int16_t file, std::int16_t index, void* key,
                               std::int32_t* position) {
  if (!DMSync(handle)) return nullptr;
  return dmGetRecord(*DMGVar, file, index, key, kFindLess, position, false, 0);
}

// The first record is the one at the low end of the chosen index's order, so no key is needed.
char** DataManager::DMFirstRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) {
  if (!DMSync(handle)) return nullptr;
  return dmGetRecord(*DMGVar, file, index, nullptr, kFindFirst, position, false, 0);
}

char** DataManager::DMLastRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) {
  if (!DMSync(handle)) return nullptr;
  return dmGetRecord(*DMGVar, file, index, nullptr, kFindLast, position, false, 0);
}

// No key is passed: the step goes on from the index's current position, which an earlier find or
// DMSetCurrentPosition must have set. Each index has its own, so walks over two indexes of one
// member do not disturb each other.
char** DataManager::DMNextRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) {
  if (!DMSync(handle)) return nullptr;
  return dmGetRecord(*DMGVar, file, index, nullptr, kFindNext, position, false, 0);
}

char** DataManager::DMPrevRecord(DMHandle handle, std::int16_t file, std::int16_t index, std::int32_t* position) {
  if (!DMSync(handle)) return nullptr;
  return dmGetRecord(*DMGVar, file, index, nullptr, kFindPrevious, position, false, 0);
}

bool DataManager::DMGetCurrentPosition(DMHandle handle, std::int16_t file, std::int16_t index,
                                       std::int32_t* position) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) {
    // Set before the tests, so a refusal inside the step leaves 0 rather than an old position. The
    // null pointer itself is reported only after the member is known to be open.
    if (position != nullptr) *position = 0;
    MEMFCB* block = dmOpenMember(state, file);
    if (block == nullptr) return dmError(kDMFileNotOpen, 0);
    if (position == nullptr) return dmError(kDMBadArgument, 0);
    // The index count itself is allowed: with three indexes, 0 to 3 pass and 4 is refused.
    if (index < 0 || index > block->GetIndexCount()) return dmError(kDMBadIndex, 0);
    *position = static_cast<std::int32_t>(block->GetRecPosForIndex(index));
    return DMError{};
  });
}

bool DataManager::DMSetCurrentPosition(DMHandle handle, std::int16_t file, std::int16_t index,
                                       std::int32_t position) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) {
    MEMFCB* block = dmOpenMember(state, file);
    if (block == nullptr) return dmError(kDMFileNotOpen, 0);
    if (index < 0 || index > block->GetIndexCount()) return dmError(kDMBadIndex, 0);
    const auto at = static_cast<std::uint32_t>(position);
    // Position 0 names no record and is stored without a check, which lets a client clear the
    // current position.
    if (at != 0) {
      // Next and previous finds start from it: it must be one of the member's records.
      const DMScratchBuffer scratch(state);
      if (scratch.get() == nullptr) return dmError(kDMInternal, 0);
      if (const DMError checked = dmCheckRecordPosition(*block, at, scratch.get(), 0); checked.fErrorCode != 0) {
        return checked;
      }
    }
    // Reached only when the position is 0 or has been checked, so a refusal leaves the former
    // position in place.
    block->SetRecPosForIndex(index, at);
    return DMError{};
  });
}

std::int32_t DataManager::DMGetRecordPosition(DMHandle handle, std::int16_t file, std::int32_t recordID) {
  std::uint32_t at = 0;
  const bool found = RunRecorded(handle, [&](DM_GLOBAL& state) {
    return onOpenMember(state, file, [&](MEMFCB& block) {
      // A failed lookup and a position of 0 are reported alike as kDMNotFound, so the lookup's own
      // error code does not reach the client.
      if (block.GetRecordPosition(static_cast<std::uint32_t>(recordID), at).fErrorCode != 0 || at == 0) {
        return dmError(kDMNotFound, kDMFnHeldRecordPosition);
      }
      return DMError{};
    });
  });
  return found ? static_cast<std::int32_t>(at) : 0;
}

// The block's own error is passed on unchanged; only a member that is not open is refused before
// it.
bool DataManager::DMSetRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) {
    return onOpenMember(state, file,
                        [=](MEMFCB& block) { return block.SetRecordFlag(static_cast<std::uint32_t>(recordID), bits); });
  });
}

bool DataManager::DMClearRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) {
    return onOpenMember(state, file, [=](MEMFCB& block) {
      return block.ClearRecordFlag(static_cast<std::uint32_t>(recordID), bits);
    });
  });
}

bool DataManager::DMGetRecordFlag(DMHandle handle, std::int16_t file, std::int32_t recordID, std::uint16_t bits) {
  bool set = false;
  const bool read = RunRecorded(handle, [&](DM_GLOBAL& state) {
    return onOpenMember(state, file, [&](MEMFCB& block) {
      return block.GetRecordFlag(static_cast<std::uint32_t>(recordID), bits, set);
    });
  });
  // False stands both for a clear flag and for one that could not be read; only the recorded error
  // tells them apart.
  return read && set;
}

bool DataManager::DMSetFldChanged(DMHandle handle, std::int16_t fieldID, std::int32_t recordID) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) {
    // The division drops the field index: field 1055 is 2 * 525 + 5 and gives member 2. The whole
    // record is marked, so every field of a member has the same effect.
    return markChanged(state, static_cast<std::int16_t>(fieldID / kFieldsPerMember), recordID);
  });
}

// Replaces the data of a held record with the caller's handle. On success the slot owns that
// handle and the old block is disposed of, so the caller must not dispose of either. On a refusal
// the handle remains the caller's.
bool DataManager::DMSetRecHandle(DMHandle handle, std::int16_t file, char** record, std::int32_t recordID) {
  if (!DMSync(handle)) return false;
  DM_GLOBAL& state = *DMGVar;
  // Errors are recorded directly here rather than through RunRecorded, and with the code only. The
  // nested DMSetFldChanged records its own result on the way.
  const auto refuse = [&state](std::int16_t code) { return state.SetDMErrorTestOK(dmError(code, 0)); };
  if (record == nullptr) return refuse(kDMBadArgument);
  MEMFCB* block = dmOpenMember(state, file);
  if (block == nullptr) return refuse(kDMFileNotOpen);
  const std::int32_t size = muHandleSize(record);
  if (!allowedRecordSize(*block, size)) return refuse(kDMBadArgument);
  if (!state.HasFileExclusive()) return refuse(kDMNoWriteAccess);
  RECCTL* slot = heldInUse(*block, recordID);
  if (slot == nullptr) return refuse(kDMNotHeld);
  // Exactly one use is required because another user of the slot would still hold the old block,
  // which is disposed of below. The count is read while the slot is pinned, and the pin is dropped
  // before the virtual call.
  const bool once = slot->fUseCount == 1;
  block->ReleaseRecCtl(slot);
  if (!once) return refuse(kDMUsedMoreThanOnce);

  // The virtual step: a server's refinement of marking changed applies here too.
  if (!DMSetFldChanged(handle, static_cast<std::int16_t>(file * kFieldsPerMember), recordID)) {
    // The code that DMSetFldChanged recorded is recorded again without its function number. The
    // slot's data has not been touched at this point.
    return refuse(state.GetCurrentError().fErrorCode);
  }
  // The slot was unpinned during the call above, so the earlier pointer may no longer be good and
  // the slot is looked up afresh.
  slot = block->GetRecCtlByRecID(static_cast<std::uint32_t>(recordID));
  if (slot == nullptr) return refuse(kDMNotHeld);
  // The held block itself handed back in is already the slot's.
  if (slot->fData != record) muDisposeHandle(slot->fData);
  // The data and its size change together while the slot is pinned; the size is the one already
  // checked against the member's limits.
  slot->fData = record;
  slot->fSize = static_cast<std::uint32_t>(size);
  block->ReleaseRecCtl(slot);
  return state.SetDMErrorTestOK({});
}

bool DataManager::DMReleaseRecord(DMHandle handle, std::int16_t file, std::int32_t recordID) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) { return releaseRecord(state, file, recordID); });
}

bool DataManager::DMNewRecord(DMHandle handle, std::int16_t file, std::int16_t kind, std::int32_t* recordID) {
  // The new ID reaches the caller through recordID, which the step copies as a pointer.
  return RunRecorded(handle, [=](DM_GLOBAL& state) {
    MEMFCB* block = dmOpenMember(state, file);
    if (block == nullptr) return dmError(kDMFileNotOpen, 0);
    return dmCreateNewRecord(state, *block, kind, recordID, true);
  });
}

bool DataManager::DMNewNumberedRecord(DMHandle handle, std::int16_t file, std::int16_t kind, std::int32_t recordID) {
  // The step must be mutable because dmCreateNewRecord takes the address of the ID. It works on
  // the step's own copy, so a change made there does not reach the caller.
  return RunRecorded(handle, [=](DM_GLOBAL& state) mutable {
    MEMFCB* block = dmOpenMember(state, file);
    if (block == nullptr) return dmError(kDMFileNotOpen, 0);
    return dmCreateNewRecord(state, *block, kind, &recordID, false);
  });
}

bool DataManager::DMDeleteRecord(DMHandle handle, std::int16_t file, std::int32_t recordID) {
  return RunRecorded(handle, [=](DM_GLOBAL& state) { return deleteRecord(state, file, recordID); });
}
