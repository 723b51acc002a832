// The server state of one connection (or of one open company file, or the
// first state made at start-up): its engine instance (DMGlobalBase), the
// start-up record's codes, the default record lengths, the engine file of
// its company file, and its current and last error.
//
// A Data Manager handle is the address of a DM_GLOBAL. Handles are checked
// against the set of live states before anything is read through them, so
// a stale or foreign address is refused without being touched.
//
// What a state also owns comes with the steps that use it: the country
// code. A connection's reassembly buffer lives with its socket (ServerConnection),
// so that it stays when the connection's state is exchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

#include "datamanager/engine/dm_global_base.h"
#include "datamanager/engine/isam_res_fcb.h"
#include "datamanager/files/databases.h"
#include "datamanager/files/file_lock_file.h"
#include "datamanager/members/mem_fcb.h"
#include "datamanager/members/member_file_defs.h"
#include "datamanager/transactions/trans_controller.h"
#include "dmtypes/dm_error.h"
#include "foundation/access_file.h"
#include "message/fixed_records.h"
#include "schema/member_files.h"

inline constexpr char kDMGlobalTag[] = "DM_GLOBAL";

// The address of a live DM_GLOBAL, 0 for none.
using DMHandle = std::uintptr_t;

// Indexes of the three Finder types and the three creators of the start-up record.
inline constexpr int kFinderCodeCount = 3;
inline constexpr int kCompanyFileCode = 0;
inline constexpr int kLockFileCode = 1;
inline constexpr int kAccessMarkerCode = 2;

class DM_GLOBAL : public DMGlobalBase, public DMTransOwner {
 public:
  // Tag "DM_GLOBAL", no engine instance yet, engine file -1, errors zero,
  // default record lengths set.
  DM_GLOBAL();
  // A new connection's state: shares the source's engine instance (new
  // scratch buffers, new data access marker), copies its codes, engine file
  // number, database name and open mode; errors zero; a new lock file, closed.
  DM_GLOBAL(const DM_GLOBAL& source);
  // A state taking over a company file's state: as the copy, but keeps its
  // own scratch buffers, marker and lock file, and its lock file shares the
  // source's slot table (this lock file must not be open). The open mode is
  // taken as it stands: the registry entry is the source's to keep.
  DM_GLOBAL& operator=(const DM_GLOBAL& source);
  // Leaves the engine instance and the company file alone: whoever deletes a
  // state closes its company file first. A state that is current stops
  // being so. Any state but firstDMGVar counts one user out of its
  // database's registry entry and removes the entry with its last user.
  ~DM_GLOBAL() override;

  // Stores the mode, 0 exclusive and any other value as 1, and sets the
  // user mode of this state's registry entry to (mode == 0).
  void SetFileOpenMode(FileOpenMode mode) override;
  // The user mode of this state's registry entry; true when it has none.
  bool HasExclusiveAccess() const { return m_databases.HasExclusiveAccess(DatabaseKey()); }
  // Sets the entry's user mode and the open mode (true: 0, false: 1).
  void SetExclusiveAccess(bool exclusive);

  // The company file's name as the client gave it, the registry's key;
  // empty when none is open. False, and the name emptied, for a name of
  // more than 255 characters.
  bool SetDatabaseName(const char* name) { return fDatabaseName.Set(name); }
  const char* GetDatabaseName() const { return fDatabaseName; }

  // Users of kinds 1 and 2 registered in the lock file; 0 while no engine
  // file is open.
  std::int32_t GetUserCount() { return fIsamFileNumber < 0 ? 0 : fLockFile.GetUserCount(); }

  // The lock file of the open company file, with the slots its connections share.
  FileLockFile& GetLockFile() { return fLockFile; }
  bool LockTransactionSlot(std::int16_t retries) final {
    return fLockFile.LockWithRetry(kLockSlotTransaction, retries);
  }
  bool TryTransactionSlot() final { return fLockFile.Lock(kLockSlotTransaction); }
  bool IsTransactionSlotTaken() final { return fLockFile.IsLockedByOther(kLockSlotTransaction); }
  bool UnlockTransactionSlot() final { return fLockFile.Unlock(kLockSlotTransaction); }
  // This connection holds the user file lock (lock slot 60): member files
  // refuse to close under it.
  bool HoldsUserFileLock() const { return fLockFile.IsLockedBySelf(kLockSlotUserFile); }
  // The write gate: the registry marks the company file exclusive for this
  // connection (true when it is not registered), or this connection holds
  // the user file lock. Every operation that changes the file refuses with
  // kDMNoWriteAccess without it.
  bool HasFileExclusive() const { return HasExclusiveAccess() || HoldsUserFileLock(); }

  // The open-database registry.
  static CDatabases m_databases;

  // Starts this state's engine instance with the record's path style and engine names
  // (DMGlobalBase::Initialize, whose error is the result); then takes the notification handle and
  // the six Finder codes and sets the default record lengths. kDMTableLimits
  // (kDMFnGlobalInitialize) when the member-file table is beyond what a state can work with.
  DMError Initialize(std::int32_t instance, const DMINIT_STRUCT& init);
  // Empties the notification handle and the codes, then DMGlobalBase::Release.
  DMError Release();

  // Records a step's outcome as the current and the last error, unless both
  // the stored current code and the new code are 0 (then nothing is written).
  // True when the new code is 0.
  bool SetDMErrorTestOK(const DMError& error);
  const DMError& GetCurrentError() const { return fCurrentError; }
  // Empties the current error (DMGetError's read); the last error stays.
  void ClearCurrentError() { fCurrentError = {}; }
  const DMError& GetLastError() const { return fLastError; }

  // ---- opening and closing the company file (company_file_open.cpp, company_file_close.cpp) ----
  //
  // A connection holds its company file through its engine file number, its
  // member blocks, its data access marker, its record in the lock file and,
  // on the server's road, one user of the file's registry entry. The engine
  // side (engine file, members, transaction list, data access marker) is
  // shared by every connection on the file and closed by the last of them.

  // The joining half of the server's open. The registry entry of `name`
  // exists: kDMFileInUse (kDMFnJoinDataFile) when it is exclusive or
  // `exclusive` is asked; else this state takes the entry's state (but
  // `userKind` as its own), counts one user of it and registers in its
  // lock file (OpenLockFiles' errors); kDMBackupRunning
  // (kDMFnOpenDataFileInternal) while another connection holds lock slot 61.
  // A failed join leaves this state holding nothing, uncounted. No entry:
  // kDMNewStateMade, *newState the current state made by
  // dmInitializeState for a first opener (null, and its start's error the
  // result, when that fails).
  DMError OpenDataFile(const char* name, bool exclusive, std::int16_t userKind, DM_GLOBAL** newState);
  // Opens a company file on this state (the current one) after closing what
  // it holds (CloseDataFile (false), whose error is the result): the path
  // (a ':' path) and the name (the registry's key; null or empty: the
  // path's file name) stored, the lock file and the engine side opened, a
  // transaction a crash left finished. kDMBadPath (kDMFnOpenDataFileInternal)
  // for no path, one or a name that does not fit; the errors of
  // OpenLockFiles and OpenDataFileInternal. A failure leaves nothing open.
  DMError OpenDataFile(const char* path, const char* name, bool exclusive, bool transactions, std::int16_t userKind);
  // Registers this connection in the lock file beside the data file, under
  // its user kind. kDMNoLockFileNumber, kDMLockFileVersion,
  // kDMLockFileAccessType, any other failure kDMLockFileOpenFailed, all
  // kDMFnOpenLockFiles.
  DMError OpenLockFiles();
  // Requires the lock file open. Opens the engine file, the data access
  // marker, the transaction controller and, when asked, the members (then
  // finishes what a crash left in the transaction list). kDMInternal
  // when an engine file is open already; kDMBackupRunning while
  // another connection holds lock slot 61; kDMFileInUse for a marker
  // not had or the engine's IX_OPEN_FAILED, else kDMEngineOpenFailed:
  // all kDMFnOpenDataFileInternal; the controller's, members' and
  // recovery's errors. A failure closes what it opened.
  DMError OpenDataFileInternal(bool openMembers);
  // Opens members 1 to 47 that are not open yet. kDMInternal
  // (kDMFnOpenDataFileMembers) for a missing definition; MEMFCB::OpenFile's
  // errors. At a failure every open member is closed again.
  DMError OpenDataFileMembers();

  // Ends this connection's use of its company file: afterwards it holds
  // nothing of it (no engine file, blocks cleared, no path, no name, no
  // lock-file record, no registry user). kDMInTransaction
  // (kDMFnCloseDataFile) inside a transaction unless forced, nothing
  // closed; forced, the transaction is rolled back first. The last of this
  // server's connections on the file closes the engine side
  // (CloseDataFileInternal); the entry goes with its last user. Failures
  // are reported, the first one: the rollback's, CloseDataFileInternal's,
  // kDMLockFileCloseFailed (kDMFnCloseDataFile). Nothing open: success.
  DMError CloseDataFile(bool force);
  // Closes the members, the transaction controller, the engine file (flush
  // first) and the data access marker, each step whatever the one before
  // answered; the first failure: the members', kDMEngineCallFailed (kDMFnFlushDataFile,
  // IXFLUSH), kDMEngineCallFailed (kDMFnCloseDataFileInternal, CLRFIL).
  DMError CloseDataFileInternal(bool force);
  // Closes every member block with an engine file; the first failure.
  DMError CloseDataFileMembers(bool force);
  // Leaves the lock file when it is open (FileLockFile::CloseFile's result),
  // else true; the lock-access marker forgotten.
  bool CloseLockFiles();

  // The registry key of an open: the name, or (null or empty) the path's
  // file name; empty when neither gives one that fits.
  static FileStr DatabaseKeyOf(const char* path, const char* name);
  // Registers `state`'s company file under `name` with a registry copy of
  // `state` (a copy of firstDMGVar assigned from it) and counts `state` as
  // its first user. False, nothing registered, when memory is short.
  static bool AddDatabaseEntry(const char* name, DM_GLOBAL& state, bool exclusive);

  // This connection holds lock slot 60 (the company file locked for it).
  bool HasFileLock() const { return HoldsUserFileLock(); }
  // The write access stays after one release of slot 60: the file is used
  // exclusively, or the slot is held more than once.
  bool WillFileLockRemainAfterUnlock() const {
    return HasExclusiveAccess() || fLockFile.IsMultiLocked(kLockSlotUserFile);
  }
  // More than kMinFreeBytes free on the volume of the company files' folder
  // (the server's "Databases"); false when that cannot be read.
  bool HasEnoughFreeSpace() const;
  static constexpr std::uint64_t kMinFreeBytes = 204800;

  // The flags the open of the company file was asked with.
  bool UsesTransactions() const { return fUseTransactions; }
  std::int16_t GetUserKind() const { return static_cast<std::int16_t>(fUserKind); }

  // The instance number of the next first opener's state; 1 at start.
  // Numbers are never handed out twice in a process.
  static std::int32_t m_appInstance;

  // Default record length of every member file: fixed-length members rounded
  // up to a multiple of 16, variable-length ones as the table gives them.
  void SetAllDefRecSizes();
  // Member file n's default record length; 0 outside 1..47.
  std::uint32_t GetDefRecSize(std::int16_t n) const;
  std::uint32_t GetMaxDefRecSize() const final;

  std::uint32_t GetNotificationHandle() const { return fNotificationHandle; }
  std::uint32_t GetFileType(int which) const { return fFileTypes[which]; }
  std::uint32_t GetFileCreator(int which) const { return fFileCreators[which]; }
  // The engine file number of the open company file, -1 when none is open.
  std::int16_t GetIsamFileNumber() const final { return fIsamFileNumber; }
  // Set by the open of the company file (and -1 by its close).
  void SetIsamFileNumber(std::int16_t filno) { fIsamFileNumber = filno; }

  // The live state a handle names, or null; reads nothing through the handle.
  static DM_GLOBAL* FindLive(DMHandle handle);
  static std::size_t CountLive();
  DMHandle GetHandle() const { return reinterpret_cast<DMHandle>(this); }

  // ---- Member-file control blocks, 0 to 47 by member file (0 is never opened) ----
  // Member file n's block. Callers pass 0..47; any other number gets block
  // 0, which stays closed, so that nothing outside the array is touched.
  MEMFCB& GetMemFCB(std::int16_t n) final { return fMemFCBs[schema::isMemberFileNumber(n) ? n : 0]; }
  // Any block holding a record; any block holding a new or changed one.
  bool HasRecsInUse() const;
  bool HasChangedRecsInUse() const final;
  // Clears every block with its number (MEMFCB::Clear).
  void ClearAllMemFCB();
  // Releases every block and its records (MEMFCB::Release).
  void ReleaseAllMemFCB();
  // In block `member` (0..47) of every live state whose data-file path is
  // `client`'s (and of `client` itself), records `client` as the last mover
  // of `index` (-1: every index).
  static void SetLastAccessClient(std::int16_t member, std::int16_t index, const DMGlobalBase* client);
  // A member close without force is refused inside a transaction.
  bool IsInTransaction() const { return fTransController.IsInTransaction(); }

  // This connection's transactions on its company file.
  DMTransController& GetTransController() { return fTransController; }

  // Syncs the open company file (IXFLUSH of its engine file): every write
  // made so far is on disk. kDMEngineCallFailed (kDMFnFlushDataFile, kIxFnIXFLUSH, e).
  DMError FlushDataFileToDisk() final;
  // Tells the other users to reload everything. The notification layer
  // answering that it is switched off (error 0 or 3) is success; any other
  // refusal kDMUpdateAllEvent (kDMFnUpdateAllEvent).
  DMError AddUpdateAllEvent() final;

  // ---- Company-file information (dm_global_version.cpp, dm_global_lists.cpp) ----
  // Each answers a new Handle in `out` only on success (the caller disposes
  // of it) and leaves `out` untouched on failure.
  //
  // The open company file's version record (24 bytes, host order): kDMInternal
  // (kDMFnGetVersionInfo) with none open; GetVersionInfoFromRes's errors.
  DMError GetVersionInfo(char**& out);
  // Writes the 24-byte record (host order) into the open company file,
  // inserting it the first time: kDMInternal (kDMFnSetVersionInfo) unless the
  // file is open exclusively, for a handle of another size or without a
  // scratch buffer; the resource's errors otherwise. A refusal writes nothing.
  DMError SetVersionInfo(char** info);
  // The version record of engine file `res`: kDMInternal (kDMFnGetVersionInfoFromRes)
  // without a scratch buffer, kDMNoMemory (same) without memory; the resource's
  // errors (kDMNotFound when the file has none).
  DMError GetVersionInfoFromRes(IsamResFCB& res, char**& out);
  // The version record of company file `name` of the "Databases" folder,
  // open or not: from the registered database of that name, from this
  // connection's own open file when the path is its own, else the file
  // opened for the moment and closed again. `name` must be one plain file
  // name: empty, ".", "..", or one with '/' or ':' is kDMEngineOpenFailed
  // (kDMFnGetVersionInfoForFile), as is a file the engine refuses; kDMFileInUse when
  // the engine cannot open it at all (its error IX_OPEN_FAILED, a missing file too).
  // This state is current again when it returns.
  DMError GetVersionInfoForFile(const char* name, char**& out);
  // The record-layout field names of members 1 to 47 and the transaction
  // list, each member's followed by `separator`, then `terminator`: one
  // zero-terminated text each, end to end. kDMInternal (kDMFnGetLayoutNameList)
  // with no company file open or an empty or missing marker; kDMNoMemory (same)
  // without memory; the members' errors.
  DMError GetLayoutNameList(char**& out, const char* separator, const char* terminator);
  // The conditional-index texts of members 1 to 47, each member's followed
  // by `separator`, then `terminator`, each zero-terminated, at most 6400
  // bytes: kDMInternal (kDMFnGetConditionalIndexList) with no company file open,
  // without a scratch buffer or when they do not fit; kDMNoMemory without memory.
  DMError GetConditionalIndexList(char**& out, const char* separator, const char* terminator);
  // An estimate of the company file's bytes: 4096 and each member's
  // estimate for the record count (`counts`: 48 16-bit counts by member
  // number) and record size (`sizes`: 48 32-bit sizes), the member's own
  // for an absent handle. kDMInternal (kDMFnApproxFileSize) with no company file
  // open or a handle of another size than 96 or 192 bytes; the members'
  // errors. *size is written only on success.
  DMError CalculateApproxFileSize(std::int32_t* size, char** counts, char** sizes);
  // Sends the queued change events to the users the lock file lists; none
  // listed is success with nothing sent. The notification layer answering
  // that it is switched off (0 or 3) is success; any other refusal
  // kDMBroadcastFailed (kDMFnBroadcastEvents).
  DMError BroadcastEvents();

  // Holds the company file still for copying: lock slot 61 taken, the
  // engine side closed (CloseDataFileInternal), the data access marker held
  // exclusively and the engine shown able to open the file; `path` then
  // names the company file. kDMBackupRefused (kDMFnBeginBackup) when
  // slot 61 is taken, no company file is open, anybody else has it open
  // (every user kind counts) or it cannot be held; CloseDataFileInternal's
  // errors; a file that could not be held is reopened, and that reopen's
  // failure is the result. On failure slot 61 is released and `path` untouched.
  DMError BeginBackup(CKVString& path);
  // Ends this connection's backup: the marker closed, slot 61 released, the
  // company file reopened (OpenDataFileInternal's result). Without a backup
  // of its own kDMBackupRefused (kDMFnBeginBackup), nothing touched.
  DMError EndBackup();

  // The connection's country code, copied with the state; only clients and
  // the list engine give it meaning.
  std::uint16_t GetCountryCode() const { return fCountryCode; }
  void SetCountryCode(std::uint16_t code) { fCountryCode = code; }

 private:
  // Clears the blocks and fills them from the source's (MEMFCB::CopyFrom).
  void CopyMemFCBs(const DM_GLOBAL& source);
  MEMFCB fMemFCBs[schema::kMemberFileCount + 1];

  void CopyConnectionFields(const DM_GLOBAL& source);
  // The backup's hold of the closed file: the marker exclusive, the engine's
  // open probed and closed again; kDMBackupRefused when either fails.
  DMError HoldForCopy();
  // The registry's copy of this company file's state takes this state's
  // engine file and members after a reopen.
  void RefreshRegistryCopy();
  // When no other live state names this state's engine instance, the
  // instance is ended (its files closed, its name unregistered), and the
  // current state's instance selected again.
  void EndInstanceIfLast();
  bool OthersNameInstance() const;
  // Names the data access marker after the open lock file's number, in its folder.
  void PointDataAccessMarker();
  // Forgets everything of the company file without closing anything of
  // the engine side, which other connections still use.
  void ForgetDataFile();
  // The connection's user of the registry entry leaves: the entry goes
  // with its last user; the database name is emptied.
  void LeaveRegistry();

  CKVString DatabaseKey() const { return CKVString(static_cast<const char*>(fDatabaseName)); }
  void LinkLive();
  void UnlinkLive();

  AccessFile fDataAccess;   // the data access marker of the open company file
  std::uint32_t fNotificationHandle = 0;
  std::uint32_t fFileTypes[kFinderCodeCount] = {};
  std::uint32_t fFileCreators[kFinderCodeCount] = {};
  std::uint32_t fDefRecSizes[schema::kMemberFileCount + 1] = {};
  std::int16_t fIsamFileNumber = -1;
  std::uint16_t fCountryCode = 0;
  bool fUseTransactions = false;
  std::int32_t fUserKind = 0;
  DMError fCurrentError;
  DMError fLastError;
  FileStr fDatabaseName;
  FileLockFile fLockFile;
  // Declared after everything it reads through its owner.
  DMTransController fTransController{*this, *this};

  DM_GLOBAL* fLivePrev = nullptr;
  DM_GLOBAL* fLiveNext = nullptr;
  static DM_GLOBAL* sLiveHead;
  static std::size_t sLiveCount;
};

// The current state: the last handle that passed the handle check (made by
// DMInitialize, cleared by DMExit and when its state goes). Null when none.
extern DM_GLOBAL* DMGVar;
// The state made at start-up, set by the application shell.
extern DM_GLOBAL* firstDMGVar;

// Makes a state current (null: none) and gives new access markers its
// lock-file Finder type and creator.
void dmSetCurrentState(DM_GLOBAL* state);
