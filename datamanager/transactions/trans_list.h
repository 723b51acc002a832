// The transaction list of one connection's company file: the "trnpr"
// member, holding the info record (serial 1, the status) and one entry per
// record change of the open transaction, each a before-image. Entries are
// appended and removed at the end only, so serials run consecutively from
// the first entry on; they keep rising across transactions.
//
// Every operation requires the owner's engine instance to be current.
// Writing operations take the owner's nested ISAM lock and release it on
// every path. Engine failures come back as IsamFCB reports them (kDMEngineCallFailed).
#pragma once

#include <cstdint>
#include <memory>

#include "datamanager/members/isam_fcb.h"
#include "datamanager/transactions/trans_record.h"
#include "dmtypes/dm_error.h"

class DMGlobalBase;
class MUArrayList;

// An error of the engine's held-write calls (IXHOLD, IXHOLDBOUNDARY, ...)
// as the transaction code reports it: none for 0, else a flush's failure.
DMError DMTransHoldError(int error);

class DMTransList {
 public:
  explicit DMTransList(DMGlobalBase& owner);
  DMTransList(const DMTransList&) = delete;
  // Shares `source`'s engine file (IsamFCB::CopyFrom); keeps its own owner.
  DMTransList& operator=(const DMTransList& source);

  // Closes the member if open and opens "trnpr" with its static description.
  // IsamFCB::OpenFile's errors.
  DMError Initialize();
  // Closes the member; IsamFCB::CloseFile's result.
  DMError Release();
  bool IsOpen() const { return fList.GetFileNumber() >= 0; }
  IsamFCB& GetIsamFCB() { return fList; }

  // The member's record-layout names and `prefix` (IsamFCB::AddLayoutNamesToList).
  DMError AddLayoutNamesToList(MUArrayList& list, const char* prefix);

  // The info record's two bytes. The lookup of serial 1 is tried five times
  // 0.1 s apart while the engine answers not found; the last answer stands.
  DMError GetInfo(TransListInfo& info);
  DMError SetInfo(const TransListInfo& info);
  DMError GetStatus(TransListStatus& status);
  DMError SetStatus(TransListStatus status);
  // `exists` set when the info record is found; otherwise the lookup's error.
  DMError DoesExistInfo(bool& exists);
  // Entries without the info record.
  DMError GetNum(std::uint32_t& count);

  // The list's invariants: the member passes VerifyFile level 1; walked by
  // index 1 the first serial is 1 and from the third record on each serial
  // is one more than the one before; the index walk, the physical walk and
  // the engine's record count agree (handed out in `count`). Every entry
  // also names member 1 to 47 and op 1 to 3 and its length fits the record.
  // Any failure: kDMTransListDamaged (kDMFnTransListVerify).
  static DMError StaticVerify(IsamFCB& list, std::uint32_t& count);
  DMError Verify();
  // Recovery of an interrupted transaction's list that fails Verify. An
  // entry is added record first and key after, and removed key first and
  // record after; a kill in between leaves a record the index does not
  // reach. Added, it was never followed by a member write (its before-image
  // is synced first); removed, its undo was synced or its transaction was
  // committing. Removes that record when it is the only one the index
  // misses and, unless `anySerial` (a committing list, whose entries all go),
  // its serial is above every indexed one; nothing else is changed.
  // Anything else, or a list still failing Verify after:
  // kDMTransListDamaged (kDMFnTransListVerify).
  DMError DropStrayEntry(bool anySerial);

  // Appends an entry (the engine gives the next serial). kDMInternal
  // (kDMFnTransListAddLast) without a scratch buffer;
  // kDMTransRecordTooLong when 24 + length passes 6400.
  DMError AddLast(TransRecordOpCode op, std::int16_t memberFile, std::uint32_t recordID, const void* image,
                  std::uint32_t length);
  // Copies the last entry whole into `buffer`; `length` receives its size.
  // kDMNotFound (kDMFnTransListReadLast) when only the info record is
  // left or the index is empty; kDMTransRecordTooLong when the entry is longer than `size`.
  DMError ReadLast(void* buffer, std::uint32_t size, std::uint32_t* length = nullptr);
  // The same for the entry of the highest serial below `serial`.
  DMError ReadBefore(std::int32_t serial, void* buffer, std::uint32_t size, std::uint32_t* length = nullptr);
  // Removes the last entry when it is not the info record and `serial` is
  // 0 or its serial; otherwise kDMInternal (kDMFnTransListRemoveLast)
  // and nothing is removed.
  DMError RemoveLast(std::int32_t serial);
  // Removes every entry but the info record. A failed deletion is the
  // result while the walk goes on; the end of the index is success.
  DMError PurgeAll();

  // Any record, info record included, by a finder of index `index` (0: the
  // data file in physical order). `size` holds the buffer's size on entry
  // and the record's real length on return; `position` the record to move
  // from and the one found. kDMNotFound (kDMFnTransListGetRecordRaw)
  // for not found; kDMTransRecordTooLong a buffer shorter than the record.
  DMError GetRecordRaw(FindRecordType type, std::int16_t index, const void* key, void* buffer, std::uint32_t* size,
                       std::uint32_t* position);
  // Stores a whole record under its own serial; kDMTransRecordTooLong over
  // 6400 bytes.
  DMError AddRecordRaw(void* record, std::uint32_t length);
  // Rewrites the record carrying the same serial; kDMTransRecordTooLong
  // over 6400 bytes.
  DMError UpdateRecordRaw(void* record, std::uint32_t length);

 private:
  // Finds a record of `list` by `type` on `index` (from `*position` for
  // next) and reads it whole into `work` (kTransRecordMax bytes): the
  // engine turns a record's numbers as it reads, which it cannot do on a
  // part of one. `length` receives its length. A record longer than the
  // work area: kDMTransRecordTooLong (fn).
  static DMError FindWhole(IsamFCB& list, FindRecordType type, std::int16_t index, const void* key,
                           std::uint8_t* work, std::uint32_t* length, std::uint32_t* position, std::int32_t fn);
  // ReadLast's work for the entry a finder of index 1 finds.
  DMError ReadEntry(FindRecordType type, const void* key, void* buffer, std::uint32_t size, std::uint32_t* length);
  // Positions on the info record and reads it into the work area.
  DMError FindInfo(std::uint32_t* position);

  DMGlobalBase* fOwner;
  IsamFCB fList;
  std::unique_ptr<std::uint8_t[]> fWork;
};
