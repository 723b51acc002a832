// One connection's transactions on its company file. A transaction makes a
// group of record changes atomic by before-images: each change first puts
// the record as it was into the company file's transaction list, and a
// rollback writes those images back from the last to the first. Lock slot
// 62 of the company file's lock file admits one open transaction per
// company file; the list's status byte tells the next process what a crash
// interrupted.
//
// Write-ahead order. From status 1 on, the transaction's writes wait in
// the engine's memory (isam/file/write_hold.h); an exclusive open holds
// them, a shared one writes through. Its end is one group: status 1, every
// entry, every change, status 2, the removals and status 0, in that order,
// land whole or not at all through the company file's redo journal (one
// sync, the journal's; the company file is synced at the journal's
// checkpoints). An abort whose writes never left memory forgets them and writes
// nothing; one whose writes spilled (more than the engine holds, or a
// descriptor closed: each spill a group of its own) undoes every entry and
// removes the entries in one more group. So a crash before the end's group
// is on disk is undone, and one after it is completed (a kill while the
// group is written in place too: the group's writes go in file order, not
// in this one, and only the journal's replay makes them whole).
// Every operation requires the owner's engine instance to be current.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>

#include "datamanager/members/isam_fcb.h"
#include "datamanager/members/mem_fcb.h"
#include "datamanager/transactions/trans_list.h"
#include "dmtypes/dm_error.h"
#include "schema/member_files.h"

class DMGlobalBase;
class MUArrayList;

// What a controller needs of the connection it serves, beside its engine
// instance: the member blocks, the transaction slot (62) of the company
// file's lock file, the durability barrier and the notice to other users
// after a rollback.
class DMTransOwner {
 public:
  virtual std::uint32_t GetMaxDefRecSize() const = 0;
  virtual bool HasChangedRecsInUse() const = 0;
  virtual MEMFCB& GetMemFCB(std::int16_t n) = 0;
  // The engine file of the open company file, whose writes a transaction holds.
  virtual std::int16_t GetIsamFileNumber() const = 0;
  // Takes slot 62, trying `retries` times; releases it. False when refused.
  virtual bool LockTransactionSlot(std::int16_t retries) = 0;
  // One attempt at slot 62, without a pause after a refusal.
  virtual bool TryTransactionSlot() = 0;
  // Another connection of the company file holds slot 62.
  virtual bool IsTransactionSlotTaken() = 0;
  virtual bool UnlockTransactionSlot() = 0;
  virtual DMError FlushDataFileToDisk() = 0;
  virtual DMError AddUpdateAllEvent() = 0;

 protected:
  ~DMTransOwner() = default;
};

// The moments of a transaction at which a crash tells most: the crash
// tests stop the process there. The hook is null outside those tests.
enum class DMTransPoint {
  kStatusOpenStored,     // status 1 written (held), before any entry
  kEntryStored,          // an entry written (held), before its member write
  kStatusCommitStored,   // status 2 written (held, or on disk in a recovery), before the purge
  kPurging,              // an entry removed by the purge, others left
  kUndoneBeforeRemove,   // every undo on disk, before an entry's removal
  kBeforeSlotRelease,    // status 0 written, slot 62 still held
};
using DMTransPointHook = void (*)(DMTransPoint);
void dmSetTransPointHook(DMTransPointHook hook);
void dmTransPointReached(DMTransPoint point);

// The outermost begin's tries at slot 62 while another connection holds
// it: one attempt and up to kTransSlotRetries more, kTransSlotRetryInterval
// apart. BeginTrans waits on its caller's thread (the spacing of
// LockFile::LockWithRetry). A caller that must not block, the server's
// loop, spaces the tries itself: while BeginWouldWait it tries again
// later, and it lets BeginTrans make the last try, or the one that finds
// the slot free, under a DMTransSingleSlotAttempt.
inline constexpr std::int16_t kTransSlotRetries = 5;
inline constexpr std::chrono::milliseconds kTransSlotRetryInterval{100};

// While one lives, an outermost BeginTrans makes one attempt at slot 62
// and does not pause after a refusal. Not nestable.
class DMTransSingleSlotAttempt {
 public:
  DMTransSingleSlotAttempt();
  ~DMTransSingleSlotAttempt();
  DMTransSingleSlotAttempt(const DMTransSingleSlotAttempt&) = delete;
  DMTransSingleSlotAttempt& operator=(const DMTransSingleSlotAttempt&) = delete;
};

class DMTransController {
 public:
  // Not initialised, no transactions, depth 0.
  // `engine` and `owner` are the same connection, which outlives the controller.
  DMTransController(DMGlobalBase& engine, DMTransOwner& owner);
  DMTransController(const DMTransController&) = delete;
  // Copies both flags, the list (sharing its engine file) and the depth,
  // keeps its own owner, and sets the abort flag exactly when the copied
  // depth is not 0.
  DMTransController& operator=(const DMTransController& source);

  // Clears the abort flag and the depth and stores `useTransactions`; then
  // opens the list. kDMSharedWithoutTrans (kDMFnTransInitialize)
  // without transactions on a company file open in shared mode;
  // kDMTransRecordTooLong (kDMFnTransInitialize) when the largest
  // default record plus 24 passes 6400; DMTransList::Initialize's errors.
  DMError Initialize(bool useTransactions);
  // Closes the list and clears the initialised flag; always success.
  DMError Release();

  bool IsInitialized() const { return fInitialized; }
  bool UsesTransactions() const { return fUseTransactions; }
  std::int16_t GetDepth() const { return fDepth; }
  bool IsInTransaction() const { return fDepth > 0; }
  bool IsAborted() const { return fAborted; }
  DMTransList& GetTransList() { return fList; }

  // Opens a transaction, or one level more. kDMInternal (
  // kDMFnBeginTrans) not initialised; outermost: kDMTransRecsInUse
  // while changed or new records are held, kDMTransSlotBusy when
  // slot 62 is not to be had, kDMTransListDamaged for a list left
  // by a crash that fails its checks, the recovery's errors. A failed
  // outermost begin releases slot 62 and leaves the depth 0.
  DMError BeginTrans();
  // BeginTrans would now reach slot 62 and find it held by another
  // connection: it would wait. Changes nothing.
  bool BeginWouldWait();
  // Ends one level; `commit` false aborts the whole transaction. kDMInternal
  // (kDMFnEndTrans) not initialised or outside a transaction;
  // outermost: kDMTransRecsInUse while changed or new records are
  // held (the transaction stays open at depth 1); kDMTransSlotRelease
  //  when slot 62 is not released; the rollback's, purge's and
  // flush's errors. Any other outcome of the outermost end releases slot
  // 62, returns the depth to 0 and clears the abort flag.
  DMError EndTrans(bool commit);
  // Stores the before-image of a change about to be made: `image` (host
  // layout, `length` bytes, returned unchanged) of record `recordID` of
  // member `memberFile`. kDMInternal (kDMFnAddTrans) not initialised
  // or a member not open; kDMTransAborted after an abort;
  // kDMOutsideTransaction outside a transaction; the list's and the
  // layout conversion's errors. Success without transactions, no entry.
  DMError AddTrans(TransRecordOpCode op, std::int16_t memberFile, std::uint32_t recordID, void* image,
                   std::uint32_t length);

  // Undoes every entry, last first, and leaves status 3; queues the
  // update-all event. kDMInternal (kDMFnRollbackAllTrans) without a
  // scratch buffer, for a member that is not open or an op outside 1 to 3;
  // kDMTransListDamaged for an entry failing its checks, before
  // anything of it is applied; the undo's errors. The first error stops.
  DMError RollbackAllTrans();
  // Undo of one entry (a whole list record, `length` bytes, image in host
  // layout) on the member's block, found by the record identifier in index 1.
  // In a recovery the last entry's change may have been cut off between its
  // record and key writes: its undo then also finds the record by walking
  // the data file and puts the record's keys right by walking the indexes.
  DMError RollbackAddTrans(IsamFCB& member, const std::uint8_t* entry, std::uint32_t length);
  DMError RollbackUpdateTrans(IsamFCB& member, std::uint8_t* entry, std::uint32_t length);
  DMError RollbackDeleteTrans(IsamFCB& member, std::uint8_t* entry, std::uint32_t length);
  // Status 2, then every entry removed.
  DMError PurgeAllTrans();

  // A copy of a list record in a new handle (null first), for the raw
  // operations: by `type` in physical order from `position` (updated).
  // kDMInternal (kDMFnGetRollbackRecord) without a scratch buffer;
  // kDMNoMemory no memory; DMTransList::GetRecordRaw's errors.
  DMError GetRollbackRecord(FindRecordType type, std::uint32_t& position, char**& handle);
  // The handle's bytes as a new record / rewriting the record of the same
  // serial. kDMInternal (kDMFnRollbackRecordRaw) without a scratch
  // buffer; kDMTransRecordTooLong over 6400 bytes.
  DMError AddRollbackRecord(char** handle);
  DMError UpdateRollbackRecord(char** handle);
  // The list's record-layout names, then `prefix`.
  DMError AddRollbackLayoutNamesToList(MUArrayList& list, const char* prefix);

  // For the first open of a company file, after its members and lock file
  // are open and the controller is initialised, whether or not the opener
  // uses transactions: under slot 62, a list left by a crash is rolled back
  // (status 1 or 3) or purged (status 0 or 2 with entries) and left idle.
  // kDMTransSlotBusy, kDMTransListDamaged, the recovery's
  // errors; a failed recovery writes nothing more and the open must fail.
  DMError RecoverCompanyFile();
  // For a forced close: an open transaction is rolled back and ended
  // (slot 62 released), whatever its depth. Success when none is open.
  DMError RollbackBeforeForcedClose();

 private:
  // The outermost end: the rollback or the commit, status 0, slot 62
  // released, depth 0, the closing flush.
  DMError FinishOutermost();
  // Status 2, then every entry removed (held: in the end's group; written
  // through: behind syncs); nothing without `anyEntries`.
  DMError CommitAllTrans(bool anyEntries);
  // The end of an abort whose writes never left memory: they are forgotten
  // and the update-all event queued.
  DMError DropHeld();
  // One barrier: the company file synced (IXHOLDSYNC).
  DMError SyncCompanyFile();
  // Under slot 62: a list found not idle or not empty is verified, then
  // rolled back (status 1 or 3) or purged (0 or 2).
  DMError FinishInterrupted();
  // One list record read back for a rollback, `length` bytes: its head
  // within the record and 6400 bytes, member 1 to 47 open, op 1 to 3, the
  // image fitting the member's layout (turned to host layout in place) and
  // carrying the entry's record identifier. kDMTransListDamaged.
  DMError CheckEntry(std::uint8_t* entry, std::uint32_t length);
  // CheckEntry on every entry, read into `entry`; nothing is written. The
  // members the entries name are set in `named` when given.
  DMError CheckAllEntries(std::uint8_t* entry, std::bitset<schema::kMemberFileCount + 1>* named = nullptr);
  // Puts the record and entry counts of `file` in step with what it holds
  // (RECOUNTSET) under the nested ISAM lock; the engine's error as
  // kDMEngineCallFailed (-3000).
  DMError RecountKeys(IsamFCB& file);
  // Undoes the entries last first into the scratch `entry` (6400 bytes),
  // then removes them last first (written through, after a sync).
  DMError UndoAll(std::uint8_t* entry);
  DMError StoreRollbackRecord(char** handle, bool update);

  DMGlobalBase* fEngine;
  DMTransOwner* fOwner;
  bool fInitialized = false;
  bool fUseTransactions = false;
  DMTransList fList;
  std::int16_t fDepth = 0;
  bool fAborted = false;
  // Set while a recovery undoes a list: its last change, or any of the
  // undos of a rollback cut off, may be half applied.
  bool fInRecovery = false;
  // Set when the outermost begin found the list idle and empty on disk, so
  // that an abort leaving the disk as it was has no status 0 to write.
  bool fIdleOnDisk = false;
};
