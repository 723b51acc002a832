#include "datamanager/transactions/trans_controller.h"

#include <bitset>
#include <cstring>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/engine/dm_global_base.h"
#include "foundation/handles.h"
#include "isam/access/key_recount.h"
#include "isam/core/errors.h"
#include "isam/file/write_hold.h"
#include "schema/member_files.h"

namespace {

// Up to six attempts at slot 62, 0.1 s apart.
constexpr std::int16_t kSlotRetries = kTransSlotRetries;
static_assert(kTransSlotRetryInterval == std::chrono::milliseconds(100), "LockFile::LockWithRetry's spacing");

bool gSingleSlotAttempt = false;

bool Failed(const DMError& e) { return e.fErrorCode != 0; }

bool IsNoMore(const DMError& e) {
  return e.fErrorCode == kDMEngineCallFailed && e.fNativeErrorCode == IX_NO_MORE;
}

// The first failure of a sequence of steps stands.
void Keep(DMError& result, const DMError& step) {
  if (!Failed(result)) result = step;
}

DMTransPointHook gPointHook = nullptr;

}  // namespace

DMTransSingleSlotAttempt::DMTransSingleSlotAttempt() { gSingleSlotAttempt = true; }
DMTransSingleSlotAttempt::~DMTransSingleSlotAttempt() { gSingleSlotAttempt = false; }

void dmSetTransPointHook(DMTransPointHook hook) { gPointHook = hook; }
void dmTransPointReached(DMTransPoint point) {
  if (gPointHook != nullptr) gPointHook(point);
}

DMTransController::DMTransController(DMGlobalBase& engine, DMTransOwner& owner)
    : fEngine(&engine), fOwner(&owner), fList(engine) {}

DMTransController& DMTransController::operator=(const DMTransController& source) {
  if (this == &source) return *this;
  fInitialized = source.fInitialized;
  fUseTransactions = source.fUseTransactions;
  fList = source.fList;
  fDepth = source.fDepth;
  fAborted = fDepth != 0;
  return *this;
}

DMError DMTransController::Initialize(bool useTransactions) {
  fAborted = false;
  fDepth = 0;
  fUseTransactions = useTransactions;
  if (!useTransactions && fEngine->GetFileOpenMode() != kFileOpenExclusive) {
    return dmError(kDMSharedWithoutTrans, kDMFnTransInitialize);
  }
  if (useTransactions && fOwner->GetMaxDefRecSize() + kTransHeadSize > kTransRecordMax) {
    return dmError(kDMTransRecordTooLong, kDMFnTransInitialize);
  }
  const DMError e = fList.Initialize();
  if (!Failed(e)) fInitialized = true;
  return e;
}

DMError DMTransController::Release() {
  fList.Release();
  fInitialized = false;
  return {};
}

DMError DMTransController::BeginTrans() {
  if (!fInitialized) return dmError(kDMInternal, kDMFnBeginTrans);
  if (!fUseTransactions) return {};
  if (fDepth > 0) {
    ++fDepth;
    return {};
  }
  if (fOwner->HasChangedRecsInUse()) return dmError(kDMTransRecsInUse, kDMFnBeginTrans);
  const bool slot = gSingleSlotAttempt ? fOwner->TryTransactionSlot() : fOwner->LockTransactionSlot(kSlotRetries);
  if (!slot) return dmError(kDMTransSlotBusy, kDMFnBeginTrans);

  DMError e = FinishInterrupted();
  // From status 1 on, the transaction's writes wait in memory for its
  // barriers: status 1 and the entries reach the disk before any change,
  // and a crash before then finds the list as it was.
  if (!Failed(e)) e = DMTransHoldError(IXHOLD(fOwner->GetIsamFileNumber()));
  if (!Failed(e)) e = fList.SetStatus(kTransListOpen);
  if (Failed(e)) {
    IXHOLDEND(fOwner->GetIsamFileNumber(), false);
    fOwner->UnlockTransactionSlot();
    return e;
  }
  dmTransPointReached(DMTransPoint::kStatusOpenStored);
  fAborted = false;
  fDepth = 1;
  return {};
}

bool DMTransController::BeginWouldWait() {
  // The same steps as BeginTrans's before the slot.
  return fInitialized && fUseTransactions && fDepth == 0 && !fOwner->HasChangedRecsInUse() &&
         fOwner->IsTransactionSlotTaken();
}

DMError DMTransController::EndTrans(bool commit) {
  if (!fInitialized) return dmError(kDMInternal, kDMFnEndTrans);
  if (!fUseTransactions) return {};
  if (fDepth <= 0) return dmError(kDMInternal, kDMFnEndTrans);
  if (!commit) fAborted = true;
  if (fDepth > 1) {
    --fDepth;
    return {};
  }
  if (fOwner->HasChangedRecsInUse()) return dmError(kDMTransRecsInUse, kDMFnEndTrans);
  return FinishOutermost();
}

DMError DMTransController::FinishOutermost() {
  const std::int16_t file = fOwner->GetIsamFileNumber();
  std::uint32_t entries = 0;
  bool dropped = false;
  const bool spilled = IXHOLDSPILLED(file);
  DMError result = fList.GetNum(entries);
  if (!Failed(result)) {
    if (!fAborted) result = CommitAllTrans(entries != 0);
    else if (spilled) result = RollbackAllTrans();
    else dropped = !Failed(result = DropHeld());
  }
  // Dropped, the transaction left the disk as the begin found it: status 0
  // is there already when the begin found the list idle.
  if (!Failed(result) && !(dropped && fIdleOnDisk)) result = fList.SetStatus(kTransListIdle);
  // Whatever went wrong, nothing waits in memory once the transaction ends.
  // A commit or a rollback lands as one group, status 0 with it; a
  // transaction without entries changed no member, and status 1 or 0 with
  // an empty list recovers to the same, so its writes need no barrier.
  Keep(result, DMTransHoldError(IXHOLDEND(file, entries != 0 || spilled)));
  dmTransPointReached(DMTransPoint::kBeforeSlotRelease);
  if (!fOwner->UnlockTransactionSlot()) result = dmError(kDMTransSlotRelease, kDMFnEndTrans);
  fDepth = 0;
  // The abort belongs to the transaction that ended: a later change
  // outside a transaction must be refused as such, not dropped.
  fAborted = false;
  return result;
}

DMError DMTransController::DropHeld() {
  // Nothing of the transaction reached the disk: forgetting it undoes it,
  // and the disk is as it was before the begin.
  const DMError e = DMTransHoldError(IXHOLDDROP(fOwner->GetIsamFileNumber()));
  if (Failed(e)) return e;
  return fOwner->AddUpdateAllEvent();
}

DMError DMTransController::SyncCompanyFile() {
  // Node buffers are written as they change: the file's sync is the whole
  // barrier, without a walk of every buffer.
  return DMTransHoldError(IXHOLDSYNC(fOwner->GetIsamFileNumber()));
}

DMError DMTransController::CommitAllTrans(bool anyEntries) {
  if (!anyEntries) return {};
  // Every change before status 2, status 2 before the first entry goes: a
  // crash in the purge then completes the commit. Held, they are one group
  // with the entries and status 1, and land whole or not at all through
  // the journal.
  // Written through (a recovery), the changes are synced before status 2
  // and status 2 before the purge.
  const bool held = IXHOLDING(fOwner->GetIsamFileNumber());
  DMError e = held ? DMError{} : SyncCompanyFile();
  if (!Failed(e)) e = fList.SetStatus(kTransListCommitting);
  if (!Failed(e) && !held) e = SyncCompanyFile();
  if (!Failed(e)) dmTransPointReached(DMTransPoint::kStatusCommitStored);
  if (!Failed(e)) e = fList.PurgeAll();
  return e;
}

DMError DMTransController::PurgeAllTrans() {
  const DMError e = fList.SetStatus(kTransListCommitting);
  if (Failed(e)) return e;
  return fList.PurgeAll();
}

DMError DMTransController::FinishInterrupted() {
  fIdleOnDisk = false;
  TransListStatus status = kTransListIdle;
  DMError e = fList.GetStatus(status);
  if (Failed(e)) return e;
  std::uint32_t entries = 0;
  e = fList.GetNum(entries);
  if (Failed(e)) return e;
  fIdleOnDisk = status == kTransListIdle && entries == 0;
  if (fIdleOnDisk) return {};
  // A kill inside one of the list's own operations can leave its index
  // counting one entry more or less than its nodes hold.
  e = RecountKeys(fList.GetIsamFCB());
  if (Failed(e)) return e;
  e = fList.Verify();
  if (Failed(e) && status != kTransListIdle) e = fList.DropStrayEntry(status == kTransListCommitting);
  if (Failed(e)) return e;
  if (status == kTransListOpen || status == kTransListRollingBack) {
    std::bitset<schema::kMemberFileCount + 1> named;
    {
      const DMScratchBuffer scratch(*fEngine);
      auto* entry = reinterpret_cast<std::uint8_t*>(scratch.get());
      if (entry == nullptr) return dmError(kDMInternal, kDMFnRollbackAllTrans);
      e = CheckAllEntries(entry, &named);
      if (Failed(e)) return e;
    }
    fInRecovery = true;
    e = RollbackAllTrans();
    fInRecovery = false;
    // The same holds for the member a change or an undo was cut off in.
    for (std::int16_t n = 1; !Failed(e) && n <= schema::kMemberFileCount; ++n) {
      if (named.test(static_cast<std::size_t>(n))) e = RecountKeys(fOwner->GetMemFCB(n));
    }
    return e;
  }
  if (status == kTransListIdle || status == kTransListCommitting) return CommitAllTrans(true);
  return dmError(kDMTransListDamaged, kDMFnTransListVerify);
}

DMError DMTransController::RecountKeys(IsamFCB& file) {
  const DMIsamLockHold lock(*fEngine);
  if (Failed(lock.error())) return lock.error();
  const int e = RECOUNTSET(file.GetFileNumber());
  if (e != 0) return dmEngineError(kDMFnRollbackAllTrans, kIxFnIDXENT, e);
  return {};
}

DMError DMTransController::AddTrans(TransRecordOpCode op, std::int16_t memberFile, std::uint32_t recordID,
                                    void* image, std::uint32_t length) {
  if (!fInitialized) return dmError(kDMInternal, kDMFnAddTrans);
  if (!fUseTransactions) return {};
  if (fAborted) return dmError(kDMTransAborted, kDMFnAddTrans);
  if (fDepth <= 0) return dmError(kDMOutsideTransaction, kDMFnAddTrans);
  if (!schema::isMemberFileNumber(memberFile) || memberFile == 0) return dmError(kDMInternal, kDMFnAddTrans);
  if (op < kTransOpAdd || op > kTransOpDelete) return dmError(kDMInternal, kDMFnAddTrans);
  MEMFCB& member = fOwner->GetMemFCB(memberFile);
  if (member.GetFileNumber() < 0) return dmError(kDMInternal, kDMFnAddTrans);
  if (length > kTransImageMax) return dmError(kDMTransRecordTooLong, kDMFnTransListAddLast);

  // No change is under way: a spill here puts whole changes on disk.
  DMError e = DMTransHoldError(IXHOLDBOUNDARY(fOwner->GetIsamFileNumber()));
  if (Failed(e)) return e;
  e = member.FlipRecordBasedOnLayout(image, length, true);
  if (Failed(e)) return e;
  e = fList.AddLast(op, memberFile, recordID, image, length);
  const DMError back = member.FlipRecordBasedOnLayout(image, length, false);
  if (Failed(e)) return e;
  if (Failed(back)) return back;
  // The before-image waits in memory with the change; the first barrier
  // puts it on disk before the change.
  dmTransPointReached(DMTransPoint::kEntryStored);
  return {};
}

DMError DMTransController::RollbackAllTrans() {
  DMError result;
  {
    const DMScratchBuffer scratch(*fEngine);
    auto* entry = reinterpret_cast<std::uint8_t*>(scratch.get());
    if (entry == nullptr) return dmError(kDMInternal, kDMFnRollbackAllTrans);
    // A list that fails its checks is left as found, before anything is undone.
    result = CheckAllEntries(entry);
    if (Failed(result)) return result;
    result = fList.SetStatus(kTransListRollingBack);
    if (Failed(result)) return result;
    const DMIsamLockHold lock(*fEngine);
    result = lock.error();
    if (!Failed(result)) result = UndoAll(entry);
  }
  Keep(result, fOwner->AddUpdateAllEvent());
  return result;
}

DMError DMTransController::CheckEntry(std::uint8_t* entry, std::uint32_t length) {
  const DMError damaged = dmError(kDMTransListDamaged, kDMFnRollbackAllTrans);
  if (length < kTransHeadSize || length > kTransRecordMax) return damaged;
  const TransRecord head = TransRecord::Load(entry);
  if (head.fImageLength > length - kTransHeadSize || !schema::isMemberFileNumber(head.fMemberFile) ||
      head.fMemberFile == 0 || head.fOpCode < kTransOpAdd || head.fOpCode > kTransOpDelete) {
    return damaged;
  }
  MEMFCB& member = fOwner->GetMemFCB(head.fMemberFile);
  if (member.GetFileNumber() < 0) return dmError(kDMInternal, kDMFnRollbackAllTrans);
  std::uint8_t* image = entry + kTransHeadSize;
  // An image that does not fit its member's layout, or that is not the
  // entry's record, would overwrite another record.
  if (Failed(member.FlipRecordBasedOnLayout(image, head.fImageLength, false))) return damaged;
  if (head.fImageLength < schema::kRecordIdOffset + schema::kRecordIdLength ||
      codec::load_be32(image + schema::kRecordIdOffset) != head.fRecordID) {
    return damaged;
  }
  return {};
}

DMError DMTransController::CheckAllEntries(std::uint8_t* entry, std::bitset<schema::kMemberFileCount + 1>* named) {
  std::uint32_t position = 0;
  for (FindRecordType type = kFindFirst;; type = kFindNext) {
    std::uint32_t length = kTransRecordMax;
    const DMError e = fList.GetRecordRaw(type, 1, nullptr, entry, &length, &position);
    if (e.fErrorCode == kDMNotFound) return {};
    if (e.fErrorCode == kDMTransRecordTooLong) return dmError(kDMTransListDamaged, kDMFnRollbackAllTrans);
    if (Failed(e)) return e;
    if (TransRecord::Load(entry).fSerial == kTransInfoSerial) continue;
    const DMError checked = CheckEntry(entry, length);
    if (Failed(checked)) return checked;
    if (named != nullptr) named->set(static_cast<std::size_t>(TransRecord::Load(entry).fMemberFile));
  }
}

DMError DMTransController::UndoAll(std::uint8_t* entry) {
  // Every entry is undone, last first, before any goes. A crash before the
  // removals undoes them all again and one in the removals the ones left,
  // the first ones: an undo of records that already hold their images
  // changes nothing, and the earliest image of a record is applied last.
  std::uint32_t length = 0;
  DMError e = fList.ReadLast(entry, kTransRecordMax, &length);
  if (e.fErrorCode == kDMNotFound) return {};
  for (; !Failed(e); e = fList.ReadBefore(TransRecord::Load(entry).fSerial, entry, kTransRecordMax, &length)) {
    e = CheckEntry(entry, length);
    if (Failed(e)) return e;
    const TransRecord head = TransRecord::Load(entry);
    MEMFCB& member = fOwner->GetMemFCB(head.fMemberFile);
    switch (head.fOpCode) {
      case kTransOpAdd: e = RollbackAddTrans(member, entry, length); break;
      case kTransOpUpdate: e = RollbackUpdateTrans(member, entry, length); break;
      default: e = RollbackDeleteTrans(member, entry, length); break;
    }
    if (Failed(e)) return e;
    // Each undo is under the ISAM lock of its own, as the changes were,
    // and a spill comes between two of them.
    e = fEngine->ResetISAMLock();
    if (!Failed(e)) e = DMTransHoldError(IXHOLDBOUNDARY(fOwner->GetIsamFileNumber()));
    if (Failed(e)) return e;
  }
  if (e.fErrorCode != kDMNotFound) return e;
  // Written through (a recovery), the undos are on disk before the first
  // entry goes; held, they land in one group with the removals.
  e = IXHOLDING(fOwner->GetIsamFileNumber()) ? DMError{} : SyncCompanyFile();
  while (!Failed(e)) {
    e = fList.ReadLast(entry, kTransRecordMax, &length);
    if (e.fErrorCode == kDMNotFound) return {};
    if (Failed(e)) return e;
    dmTransPointReached(DMTransPoint::kUndoneBeforeRemove);
    e = fList.RemoveLast(TransRecord::Load(entry).fSerial);
    if (!Failed(e)) e = fEngine->ResetISAMLock();
    if (!Failed(e)) e = DMTransHoldError(IXHOLDBOUNDARY(fOwner->GetIsamFileNumber()));
  }
  return e;
}

namespace {

// Positions on record `recordID` of the member by its key in index 1.
DMError FindByRecordID(IsamFCB& member, std::uint32_t recordID, std::uint32_t* position) {
  std::uint8_t key[kIsamWorkKeySize] = {};
  codec::store_be32(key, recordID);
  *position = 0;
  return member.FindKey(kFindEqual, 1, kKeyFlagTransformIn, key, sizeof key, position, false);
}

// The same by walking the data file, for a record whose index-1 key a cut-
// off add or delete left out: IX_NO_MORE's error when there is none.
DMError FindStoredRecordID(IsamFCB& member, std::uint32_t recordID, std::uint32_t* position) {
  std::vector<std::uint8_t> record(kTransImageMax);
  *position = 0;
  for (FindRecordType type = kFindFirst;; type = kFindNext) {
    std::uint32_t length = kTransImageMax;
    const DMError e = member.FindRecord(type, 0, nullptr, record.data(), &length, true, position, false, 0);
    if (Failed(e)) return e;
    if (length >= schema::kRecordIdOffset + schema::kRecordIdLength &&
        codec::load_be32(record.data() + schema::kRecordIdOffset) == recordID) {
      return {};
    }
  }
}

// Puts the before-image back at `position`. The engine writes a rewrite's
// keys before its record and takes a deletion's keys out before freeing
// it: a record still equal to its before-image may carry some new keys or
// lack some old ones, which a rewrite deriving the old keys from that
// record would never see.
DMError RestoreImageAt(IsamFCB& member, std::uint32_t position, std::uint8_t* image, std::uint32_t length,
                       bool mayBeCut) {
  if (!mayBeCut) return member.UpdateRecord(position, image, length, &position);
  std::vector<std::uint8_t> stored(kTransImageMax);
  std::uint32_t found = 0;
  const DMError e = member.ReadRecord(position, stored.data(), kTransImageMax, &found);
  if (Failed(e)) return e;
  if (found == length && std::memcmp(stored.data(), image, length) == 0) {
    return member.ResetRecordKeys(position, image, length);
  }
  // A rewrite that was itself an undo, cut off the same way, left keys of
  // the image beside the stored record's: the keys follow the stored record
  // first, so that the rewrite meets the keys it expects.
  const DMError keyed = member.ResetRecordKeys(position, stored.data(), found);
  if (Failed(keyed)) return keyed;
  return member.UpdateRecord(position, image, length, &position);
}

}  // namespace

DMError DMTransController::RollbackAddTrans(IsamFCB& member, const std::uint8_t* entry, std::uint32_t /*length*/) {
  const TransRecord head = TransRecord::Load(entry);
  std::uint32_t position = 0;
  DMError e = FindByRecordID(member, head.fRecordID, &position);
  const bool keyed = !Failed(e);
  if (IsNoMore(e) && fInRecovery) e = FindStoredRecordID(member, head.fRecordID, &position);
  if (IsNoMore(e)) return {};
  if (Failed(e)) return e;
  // The engine writes an add's record before its keys, and a removal that
  // fails puts back what it took: the keys the add reached go with it.
  if (!keyed) return member.RemoveRecordAnyKeys(position);
  e = member.RemoveRecord(position);
  if (fInRecovery && e.fErrorCode == kDMEngineCallFailed) e = member.RemoveRecordAnyKeys(position);
  return e;
}

DMError DMTransController::RollbackUpdateTrans(IsamFCB& member, std::uint8_t* entry, std::uint32_t /*length*/) {
  const TransRecord head = TransRecord::Load(entry);
  std::uint32_t position = 0;
  const DMError e = FindByRecordID(member, head.fRecordID, &position);
  if (Failed(e)) return e;
  return RestoreImageAt(member, position, entry + kTransHeadSize, head.fImageLength, fInRecovery);
}

DMError DMTransController::RollbackDeleteTrans(IsamFCB& member, std::uint8_t* entry, std::uint32_t /*length*/) {
  const TransRecord head = TransRecord::Load(entry);
  std::uint32_t position = 0;
  DMError e = FindByRecordID(member, head.fRecordID, &position);
  if (IsNoMore(e) && fInRecovery) e = FindStoredRecordID(member, head.fRecordID, &position);
  std::uint8_t* image = entry + kTransHeadSize;
  if (IsNoMore(e)) {
    // The engine numbers a record it adds; the deleted record comes back
    // under its own identifier, or a later undo could not find it.
    const DMError added = member.InsertRecord(image, head.fImageLength, &position);
    if (Failed(added) || codec::load_be32(image + schema::kRecordIdOffset) == head.fRecordID) return added;
    codec::store_be32(image + schema::kRecordIdOffset, head.fRecordID);
    return member.UpdateRecord(position, image, head.fImageLength, &position);
  }
  if (Failed(e)) return e;
  return RestoreImageAt(member, position, image, head.fImageLength, fInRecovery);
}

DMError DMTransController::GetRollbackRecord(FindRecordType type, std::uint32_t& position, char**& handle) {
  handle = nullptr;
  const DMScratchBuffer scratch(*fEngine);
  if (scratch.get() == nullptr) return dmError(kDMInternal, kDMFnGetRollbackRecord);
  std::uint32_t size = kTransRecordMax;
  const DMError e = fList.GetRecordRaw(type, 0, nullptr, scratch.get(), &size, &position);
  if (Failed(e)) return e;
  handle = muAllocHandle(static_cast<std::int32_t>(size));
  if (handle == nullptr) return dmError(kDMNoMemory, kDMFnGetRollbackRecord);
  std::memcpy(*handle, scratch.get(), size);
  return {};
}

DMError DMTransController::StoreRollbackRecord(char** handle, bool update) {
  const DMScratchBuffer scratch(*fEngine);
  if (scratch.get() == nullptr) return dmError(kDMInternal, kDMFnRollbackRecordRaw);
  const auto size = static_cast<std::uint32_t>(muHandleSize(handle));
  if (size > kTransRecordMax) return dmError(kDMTransRecordTooLong, kDMFnRollbackRecordRaw);
  if (handle == nullptr || size < kTransHeadSize) return dmError(kDMInternal, kDMFnRollbackRecordRaw);
  const DMIsamLockHold lock(*fEngine);
  if (Failed(lock.error())) return lock.error();
  std::memcpy(scratch.get(), *handle, size);
  return update ? fList.UpdateRecordRaw(scratch.get(), size) : fList.AddRecordRaw(scratch.get(), size);
}

DMError DMTransController::AddRollbackRecord(char** handle) { return StoreRollbackRecord(handle, false); }
DMError DMTransController::UpdateRollbackRecord(char** handle) { return StoreRollbackRecord(handle, true); }

DMError DMTransController::AddRollbackLayoutNamesToList(MUArrayList& list, const char* prefix) {
  return fList.AddLayoutNamesToList(list, prefix);
}

DMError DMTransController::RecoverCompanyFile() {
  if (!fInitialized) return dmError(kDMInternal, kDMFnBeginTrans);
  if (!fOwner->LockTransactionSlot(kSlotRetries)) return dmError(kDMTransSlotBusy, kDMFnBeginTrans);
  TransListStatus status = kTransListIdle;
  DMError e = fList.GetStatus(status);
  std::uint32_t entries = 0;
  if (!Failed(e)) e = fList.GetNum(entries);
  const bool interrupted = !Failed(e) && (status != kTransListIdle || entries != 0);
  if (interrupted) {
    e = FinishInterrupted();
    if (!Failed(e)) e = fList.SetStatus(kTransListIdle);
    if (!Failed(e)) e = fOwner->FlushDataFileToDisk();
  }
  if (!fOwner->UnlockTransactionSlot()) Keep(e, dmError(kDMTransSlotRelease, kDMFnEndTrans));
  return e;
}

DMError DMTransController::RollbackBeforeForcedClose() {
  if (!fInitialized || !fUseTransactions || fDepth <= 0) return {};
  fAborted = true;
  return FinishOutermost();
}
