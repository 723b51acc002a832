/*
 * Keeps the before-images of a transaction in one engine file: an info record, known by its serial
 * kTransInfoSerial, carries the status byte, and the records behind it hold one change each. Index
 * 1 gives the records by serial, which is the order of the changes, while index 0 gives them as
 * they lie in the file. Lookups go through FindWhole, mostly into the shared buffer fWork, so what
 * one leaves there lasts only until the next. Methods that change the file take the ISAM lock
 * before they look up a position and keep it until the write is done. A rollback reads backwards
 * with ReadLast and ReadBefore and removes with RemoveLast, a commit uses PurgeAll, and
 * StaticVerify and DropStrayEntry judge a list that may have been cut off.
 */
#include "datamanager/transactions/trans_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/engine/dm_codes.h"
#include "datamanager/engine/dm_global_base.h"
#include "datamanager/members/member_file_defs.h"
#include "datamanager/transactions/trans_controller.h"
#include "foundation/ticks.h"
#include "isam/core/errors.h"
#include "isam/file/write_hold.h"
#include "schema/member_files.h"

namespace {

constexpr int kInfoLookupAttempts = 5;

// Both codes are tested because the native code has a meaning only when the failure came from an
// engine call. The loops here end on this result, so it must stay distinct from a real error.
bool IsNoMore(const DMError& e) {
  return e.fErrorCode == kDMEngineCallFailed && e.fNativeErrorCode == IX_NO_MORE;
}

// Index 1's key of a serial, in value form.
void SerialKey(std::uint8_t (&key)[4], std::int32_t serial) {
  // Big-endian bytes compare in the same order as the non-negative numbers they stand for: 258
  // becomes 00 00 01 02 and sorts after 255, 00 00 00 FF.
  codec::store_be32(key, static_cast<std::uint32_t>(serial));
}

}  // namespace

DMError DMTransHoldError(int error) {
  if (error == 0) return {};
  return dmEngineError(kDMFnFlushDataFile, kIxFnIXFLUSH, error);
}

DMTransList::DMTransList(DMGlobalBase& owner)
    : fOwner(&owner), fWork(std::make_unique<std::uint8_t[]>(kTransRecordMax)) {}

// The one place where a record's size is checked. A record larger than kTransRecordMax becomes
// kDMTransRecordTooLong and one shorter than its head becomes kDMTransListDamaged, so after
// success callers may load the head and subtract kTransHeadSize from the length without wrapping.
// Other results, the end of the walk among them, pass through unchanged.
DMError DMTransList::FindWhole(IsamFCB& list, FindRecordType type, std::int16_t index, const void* key,
                               std::uint8_t* work, std::uint32_t* length, std::uint32_t* position,
                               std::int32_t fn) {
  *length = kTransRecordMax;
  const DMError e = list.FindRecord(type, index, key, work, length, false, position, false, 0);
  if (e.fErrorCode == kDMBufferTooSmall) return dmError(kDMTransRecordTooLong, fn);
  if (e.fErrorCode == 0 && *length < kTransHeadSize) return dmError(kDMTransListDamaged, fn);
  return e;
}

DMTransList& DMTransList::operator=(const DMTransList& source) {
  // The copy works for this object's own fOwner, and fWork is not shared, so lookups through the
  // two lists do not overwrite each other's buffer.
  if (this != &source) fList.CopyFrom(fOwner, source.fList);
  return *this;
}

DMError DMTransList::Initialize() {
  // Closing first lets a list be initialised again. The result is ignored, so it cannot stop the
  // open that follows.
  fList.CloseFile();
  IsamFCBInit init;
  dmGetTransFileIsamFCBInit(&init);
  return fList.OpenFile(fOwner, &init);
}

DMError DMTransList::Release() { return fList.CloseFile(); }

DMError DMTransList::AddLayoutNamesToList(MUArrayList& list, const char* prefix) {
  return fList.AddLayoutNamesToList(list, prefix);
}

// On success the whole info record is left in fWork, where GetInfo and SetInfo pick it up. Only
// "no more" is tried again, any other error returns at once; a record that is really absent costs
// five lookups and four pauses.
DMError DMTransList::FindInfo(std::uint32_t* position) {
  std::uint8_t key[4];
  SerialKey(key, kTransInfoSerial);
  DMError found;
  // Another process's insert of the info record may not be visible yet.
  for (int attempt = 1; attempt <= kInfoLookupAttempts; ++attempt) {
    *position = 0;
    std::uint32_t length = 0;
    found = FindWhole(fList, kFindEqual, 1, key, fWork.get(), &length, position, kDMFnTransListGetRecordRaw);
    if (!IsNoMore(found) || attempt == kInfoLookupAttempts) break;
    muPauseTenths(1);
  }
  return found;
}

DMError DMTransList::GetInfo(TransListInfo& info) {
  std::uint32_t position = 0;
  const DMError e = FindInfo(&position);
  if (e.fErrorCode != 0) return e;
  // The info record's image starts right behind the head: its first byte is the status, its second
  // the reserved byte.
  info.fStatus = fWork[kTransHeadSize];
  info.fReserved = fWork[kTransHeadSize + 1];
  return {};
}

DMError DMTransList::SetInfo(const TransListInfo& info) {
  // Held over the lookup and the update, so that the position found still names the info record
  // when it is written.
  const DMIsamLockHold lock(*fOwner);
  if (lock.error().fErrorCode != 0) return lock.error();
  std::uint32_t position = 0;
  const DMError e = FindInfo(&position);
  if (e.fErrorCode != 0) return e;
  std::uint8_t* record = fWork.get();
  // The update always writes kTransInfoRecordLength bytes, so the image length in the head is set
  // to match whatever the record held before. The other head fields stay as FindInfo read them.
  codec::store_be32(record + kTransImageLengthOffset, kTransInfoImageLength);
  record[kTransHeadSize] = info.fStatus;
  record[kTransHeadSize + 1] = info.fReserved;
  return fList.UpdateRecord(position, record, kTransInfoRecordLength, &position);
}

DMError DMTransList::GetStatus(TransListStatus& status) {
  TransListInfo info;
  const DMError e = GetInfo(info);
  if (e.fErrorCode == 0) status = static_cast<TransListStatus>(info.fStatus);
  return e;
}

DMError DMTransList::SetStatus(TransListStatus status) { return SetInfo(TransListInfo{status, 0}); }

// An absent info record gives both `exists` false and an error, so a caller that only wants the
// answer must look at `exists`, as GetNum does.
DMError DMTransList::DoesExistInfo(bool& exists) {
  exists = false;
  std::uint32_t position = 0;
  const DMError e = FindInfo(&position);
  exists = e.fErrorCode == 0;
  return e;
}

DMError DMTransList::GetNum(std::uint32_t& count) {
  count = 0;
  std::uint32_t records = 0;
  DMError e = fList.GetNumRecords(&records);
  if (e.fErrorCode != 0) return e;
  // The info record is not an entry: four records with it among them count as three. An empty file
  // skips the lookup and with it the pauses of FindInfo.
  if (records >= 1) {
    bool exists = false;
    if (DoesExistInfo(exists).fErrorCode == 0 && exists) --records;
  }
  count = records;
  return {};
}

// Compares three totals: the records reached through index 1, those met in the file itself and the
// engine's own count. With an info record and three entries all are 4; an entry missing from index
// 1 gives 3 against 4 and the list is damaged. It reads into a buffer of its own, leaving fWork
// alone, and reports every failure as kDMTransListDamaged.
DMError DMTransList::StaticVerify(IsamFCB& list, std::uint32_t& count) {
  const DMError damaged = dmError(kDMTransListDamaged, kDMFnTransListVerify);
  count = 0;
  if (list.VerifyFile(kIsamVerifyCounts).fErrorCode != 0) return damaged;

  const std::unique_ptr<std::uint8_t[]> work = std::make_unique<std::uint8_t[]>(kTransRecordMax);
  std::uint8_t* head = work.get();
  std::uint32_t length = 0;
  std::uint32_t walked = 0;
  std::int32_t previous = 0;
  std::uint32_t position = 0;
  for (FindRecordType type = kFindFirst;; type = kFindNext) {
    const DMError e = FindWhole(list, type, 1, nullptr, head, &length, &position, kDMFnTransListVerify);
    if (IsNoMore(e)) break;
    if (e.fErrorCode != 0) return damaged;
    const TransRecord entry = TransRecord::Load(head);
    ++walked;
    // The info record must come first and carry no operation. The first entry may have any higher
    // serial, but from there on there may be no gap: 40, 41, 42 pass, 40, 42 fail, since a missing
    // entry would leave a change that no rollback undoes.
    if (walked == 1 && (entry.fSerial != kTransInfoSerial || entry.fOpCode != kTransOpNone)) return damaged;
    if (walked == 2 && entry.fSerial <= kTransInfoSerial) return damaged;
    if (walked >= 3 && entry.fSerial != previous + 1) return damaged;
    if (walked >= 2) {
      // An entry a rollback would apply must name a member, an undo and an
      // image that its record holds.
      if (!schema::isMemberFileNumber(entry.fMemberFile) || entry.fMemberFile == 0) return damaged;
      if (entry.fOpCode < kTransOpAdd || entry.fOpCode > kTransOpDelete) return damaged;
      // The record may be longer than its image but not shorter: with 100 bytes behind the head,
      // an image length of 100 passes and 101 fails.
      if (entry.fImageLength > length - kTransHeadSize) return damaged;
    }
    previous = entry.fSerial;
  }

  std::uint32_t physical = 0;
  position = 0;
  for (FindRecordType type = kFindFirst;; type = kFindNext) {
    const DMError e = FindWhole(list, type, 0, nullptr, head, &length, &position, kDMFnTransListVerify);
    if (IsNoMore(e)) break;
    if (e.fErrorCode != 0) return damaged;
    ++physical;
  }

  std::uint32_t records = 0;
  if (list.GetNumRecords(&records).fErrorCode != 0) return damaged;
  count = records;
  if (walked == 0 || physical != walked || records != walked) return damaged;
  return {};
}

DMError DMTransList::Verify() {
  std::uint32_t count = 0;
  return StaticVerify(fList, count);
}

// Repairs a list in which exactly one record lies in the file without being reachable through
// index 1, as an insert cut off before its key was written leaves it. The first walk collects the
// indexed positions, the second looks for a position not among them. None or more than one such
// record means damage, and nothing is removed.
DMError DMTransList::DropStrayEntry(bool anySerial) {
  const DMError damaged = dmError(kDMTransListDamaged, kDMFnTransListVerify);
  const DMIsamLockHold lock(*fOwner);
  if (lock.error().fErrorCode != 0) return lock.error();
  std::uint8_t* work = fWork.get();
  std::uint32_t length = 0;
  std::vector<std::uint32_t> indexed;
  std::int32_t highest = kTransInfoSerial;
  std::uint32_t position = 0;
  for (FindRecordType type = kFindFirst;; type = kFindNext) {
    const DMError e = FindWhole(fList, type, 1, nullptr, work, &length, &position, kDMFnTransListVerify);
    if (IsNoMore(e)) break;
    if (e.fErrorCode != 0) return damaged;
    indexed.push_back(position);
    highest = std::max(highest, TransRecord::Load(work).fSerial);
  }
  std::uint32_t stray = 0;
  position = 0;
  for (FindRecordType type = kFindFirst;; type = kFindNext) {
    const DMError e = FindWhole(fList, type, 0, nullptr, work, &length, &position, kDMFnTransListVerify);
    if (IsNoMore(e)) break;
    if (e.fErrorCode != 0) return damaged;
    if (std::find(indexed.begin(), indexed.end(), position) != indexed.end()) continue;
    // Unless `anySerial` is set, the stray must be newer than every indexed entry, which fits an
    // unfinished append. With indexed serials up to 41, a stray 42 is accepted and a stray 40 is
    // damage. Position 0 stands for "none found yet".
    if (stray != 0 || (!anySerial && TransRecord::Load(work).fSerial <= highest)) return damaged;
    stray = position;
  }
  if (stray == 0 || fList.RemoveRecordAnyKeys(stray).fErrorCode != 0) return damaged;
  // Dropping the stray does not prove the rest whole, so the result is that of a full check, made
  // while the lock is still held.
  return Verify();
}

// Builds the record in the connection's scratch buffer, not in fWork, and fails with kDMInternal
// when that buffer is not to be had. The length is checked before the copy, so an image too long
// never reaches the buffer. A length of 0 stores the head alone and does not touch `image`.
DMError DMTransList::AddLast(TransRecordOpCode op, std::int16_t memberFile, std::uint32_t recordID,
                             const void* image, std::uint32_t length) {
  const DMScratchBuffer scratch(*fOwner);
  if (scratch.get() == nullptr) return dmError(kDMInternal, kDMFnTransListAddLast);
  if (length > kTransImageMax) return dmError(kDMTransRecordTooLong, kDMFnTransListAddLast);
  auto* record = reinterpret_cast<std::uint8_t*>(scratch.get());
  TransRecord head;
  head.fOpCode = op;
  head.fMemberFile = memberFile;
  head.fRecordID = recordID;
  head.fImageLength = length;
  head.Store(record);
  if (length != 0) std::memcpy(record + kTransHeadSize, image, length);
  const DMIsamLockHold lock(*fOwner);
  if (lock.error().fErrorCode != 0) return lock.error();
  std::uint32_t position = 0;
  return fList.InsertRecord(record, kTransHeadSize + length, &position);
}

DMError DMTransList::ReadLast(void* buffer, std::uint32_t size, std::uint32_t* length) {
  return ReadEntry(kFindLast, nullptr, buffer, size, length);
}

// Steps a rollback backwards: with entries 40, 41 and 42, ReadLast gives 42, ReadBefore(42) gives
// 41, and ReadBefore(40) meets the info record and returns kDMNotFound.
DMError DMTransList::ReadBefore(std::int32_t serial, void* buffer, std::uint32_t size, std::uint32_t* length) {
  std::uint8_t key[4];
  SerialKey(key, serial);
  return ReadEntry(kFindLess, key, buffer, size, length);
}

DMError DMTransList::ReadEntry(FindRecordType type, const void* key, void* buffer, std::uint32_t size,
                               std::uint32_t* length) {
  const DMError nothing = dmError(kDMNotFound, kDMFnTransListReadLast);
  if (length != nullptr) *length = 0;
  std::uint32_t position = 0;
  std::uint32_t whole = 0;
  const DMError e = FindWhole(fList, type, 1, key, fWork.get(), &whole, &position, kDMFnTransListReadLast);
  if (IsNoMore(e)) return nothing;
  if (e.fErrorCode != 0) return e;
  // Reaching the info record means that no entry is left, the same answer as for an empty file.
  if (TransRecord::Load(fWork.get()).fSerial == kTransInfoSerial) return nothing;
  // A buffer too small gets nothing copied, and the length reported stays 0.
  if (whole > size) return dmError(kDMTransRecordTooLong, kDMFnTransListReadLast);
  std::memcpy(buffer, fWork.get(), whole);
  if (length != nullptr) *length = whole;
  return {};
}

// Removes only from the end, which keeps the remaining serials without a gap. A `serial` of 0
// takes whichever entry is last; any other value must match it, so a caller out of step gets
// kDMInternal and the list stays as it is.
DMError DMTransList::RemoveLast(std::int32_t serial) {
  const DMIsamLockHold lock(*fOwner);
  if (lock.error().fErrorCode != 0) return lock.error();
  std::uint32_t position = 0;
  std::uint32_t length = 0;
  const DMError e = FindWhole(fList, kFindLast, 1, nullptr, fWork.get(), &length, &position, kDMFnTransListRemoveLast);
  if (e.fErrorCode != 0 && !IsNoMore(e)) return e;
  // An empty file is treated like one holding just the info record, so both are refused below
  // before `position` is used.
  const std::int32_t last = e.fErrorCode == 0 ? TransRecord::Load(fWork.get()).fSerial : kTransInfoSerial;
  if (last == kTransInfoSerial || (serial != 0 && serial != last)) {
    return dmError(kDMInternal, kDMFnTransListRemoveLast);
  }
  return fList.RemoveRecord(position);
}

// Removes the entries in ascending serial order and spares the info record, which must survive to
// take the next status.
DMError DMTransList::PurgeAll() {
  const DMIsamLockHold lock(*fOwner);
  if (lock.error().fErrorCode != 0) return lock.error();
  DMError result;
  std::uint32_t position = 0;
  std::uint32_t length = 0;
  for (FindRecordType type = kFindFirst;; type = kFindNext) {
    const DMError e = FindWhole(fList, type, 1, nullptr, fWork.get(), &length, &position, kDMFnTransListVerify);
    if (IsNoMore(e)) break;
    if (e.fErrorCode != 0) {
      if (result.fErrorCode == 0) result = e;
      break;
    }
    if (TransRecord::Load(fWork.get()).fSerial != kTransInfoSerial) {
      DMError removed = fList.RemoveRecord(position);
      // A spill comes between two removals, never inside one.
      if (removed.fErrorCode == 0)
        removed = DMTransHoldError(IXHOLDBOUNDARY(fList.GetFileNumber()));
      // Only the first error is kept, and a failed removal does not end the walk, so the later
      // entries are still tried. A failed lookup does end it, because there is no place to go on
      // from.
      if (removed.fErrorCode != 0 && result.fErrorCode == 0) result = removed;
      dmTransPointReached(DMTransPoint::kPurging);
    }
    fOwner->ResetISAMLock();
  }
  return result;
}

DMError DMTransList::GetRecordRaw(FindRecordType type, std::int16_t index, const void* key, void* buffer,
                                  std::uint32_t* size, std::uint32_t* position) {
  // `size` carries the room in and the record's length out, and FindWhole overwrites it, so the
  // room is saved first. When the buffer is too small, `size` tells the caller the length needed.
  // Unlike ReadEntry, this also hands out the info record.
  const std::uint32_t room = *size;
  const DMError e = FindWhole(fList, type, index, key, fWork.get(), size, position, kDMFnTransListGetRecordRaw);
  if (IsNoMore(e)) return dmError(kDMNotFound, kDMFnTransListGetRecordRaw);
  if (e.fErrorCode != 0) return e;
  if (*size > room) return dmError(kDMTransRecordTooLong, kDMFnTransListGetRecordRaw);
  std::memcpy(buffer, fWork.get(), *size);
  return {};
}

DMError DMTransList::AddRecordRaw(void* record, std::uint32_t length) {
  if (length > kTransRecordMax) return dmError(kDMTransRecordTooLong, kDMFnRollbackRecordRaw);
  if (length < kTransHeadSize) return dmError(kDMBufferTooSmall, kDMFnRollbackRecordRaw);
  auto* bytes = static_cast<std::uint8_t*>(record);
  const std::uint32_t serial = codec::load_be32(bytes + kTransSerialOffset);
  const DMIsamLockHold lock(*fOwner);
  if (lock.error().fErrorCode != 0) return lock.error();
  std::uint32_t position = 0;
  const DMError e = fList.InsertRecord(record, length, &position);
  // The insert may put a serial of its own into the record. If a record meant to be 57 comes back
  // as 58, the 57 is written back and the record updated at its new position, under the same lock
  // as the insert. If the serial was kept, or the insert failed, there is nothing to put right.
  if (e.fErrorCode != 0 || codec::load_be32(bytes + kTransSerialOffset) == serial) return e;
  codec::store_be32(bytes + kTransSerialOffset, serial);
  return fList.UpdateRecord(position, record, length, &position);
}

DMError DMTransList::UpdateRecordRaw(void* record, std::uint32_t length) {
  if (length > kTransRecordMax) return dmError(kDMTransRecordTooLong, kDMFnRollbackRecordRaw);
  if (length < kTransHeadSize) return dmError(kDMBufferTooSmall, kDMFnRollbackRecordRaw);
  const DMIsamLockHold lock(*fOwner);
  if (lock.error().fErrorCode != 0) return lock.error();
  std::uint8_t key[4];
  // The serial already lies in the record in the big-endian form that index 1 uses, so its bytes
  // serve as the key without conversion.
  std::memcpy(key, static_cast<const std::uint8_t*>(record) + kTransSerialOffset, sizeof key);
  std::uint32_t position = 0;
  std::uint32_t found = 0;
  const DMError e = FindWhole(fList, kFindEqual, 1, key, fWork.get(), &found, &position, kDMFnTransListGetRecordRaw);
  if (e.fErrorCode != 0) return e;
  // fWork served only to find the position; the caller's bytes replace the whole record, and
  // `length` may differ from the stored one.
  return fList.UpdateRecord(position, record, length, &position);
}
