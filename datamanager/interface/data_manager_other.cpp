// The Data Manager operations on the company file as a whole: the country
// code, member checks, the user file lock, the lock file's users, version
// records, name lists and size, and file moves and copies.
#include <cstring>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/files/company_file_delete.h"
#include "datamanager/interface/data_manager.h"
#include "foundation/cfile.h"
#include "foundation/file_reference.h"
#include "foundation/handles.h"

namespace {

// The write gate: exclusive use of the company file or the user file lock.
bool mayWrite(DM_GLOBAL& state) { return state.HasExclusiveAccess() || state.HoldsUserFileLock(); }

// Why the connection may not give up or go without write access now:
// inside a transaction, or holding records. 0 when nothing holds it back.
DMError lockChangeRefusal(DM_GLOBAL& state, std::int32_t dmFunction) {
  // With both reasons present the transaction wins, so the client hears kDMInTransaction before
  // kDMRecordsInUse.
  if (state.IsInTransaction()) return dmError(kDMInTransaction, dmFunction);
  if (state.HasRecsInUse()) return dmError(kDMRecordsInUse, dmFunction);
  return {};
}

// FileLockFile::RegisterUser's answers as the connection's codes.
std::int16_t registrationCode(std::int16_t answer) {
  // Only kRegistered gives 0, which DMRegisterUser takes as success. An answer without a case of
  // its own becomes kDMInternal, so a new answer of RegisterUser reads as an internal failure
  // until it gets a case here.
  switch (answer) {
    case FileLockFile::kRegistered: return 0;
    case FileLockFile::kBadKind: return kDMRegisterBadKind;
    case FileLockFile::kDuplicateUser: return kDMRegisterDuplicate;
    case FileLockFile::kIncompatibleProtocol: return kDMRegisterProtocol;
    case FileLockFile::kRegisterFailed: return kDMRegisterFailed;
    case FileLockFile::kKindConflict: return kDMRegisterKindConflict;
    default: return kDMInternal;
  }
}

// The object references of an existing file and an existing folder.
bool refsOf(const FileSpec& file, const FileSpec& folder, FSRef& fileRef, FSRef& folderRef) {
  // The folder is looked up only once the file is found, so folderRef may be unfilled when this
  // answers false. Callers use neither reference then.
  return file.GetFSRef(fileRef) && folder.GetFSRef(folderRef);
}

}  // namespace

// DMGVar is read only after DMSync has succeeded for the handle. A failed sync answers 0, the same
// value as a stored code of 0.
std::uint16_t DataManager::DMGetCountryCode(DMHandle handle) {
  return DMSync(handle) ? DMGVar->GetCountryCode() : 0;
}

bool DataManager::DMSetCountryCode(DMHandle handle, std::uint16_t code) {
  return RunRecorded(handle, [code](DM_GLOBAL& state) {
    state.SetCountryCode(code);
    return DMError{};
  });
}

// The step hands its handle back through out and its error as the result, so that the wrapper can
// deal with both.
char** DataManager::DMGetVersionInfoForFile(DMHandle handle, const char* name) {
  return RunRecordedHandle(handle,
                           [name](DM_GLOBAL& state, char**& out) { return state.GetVersionInfoForFile(name, out); });
}

char** DataManager::DMGetVersionInfo(DMHandle handle) {
  return RunRecordedHandle(handle, [](DM_GLOBAL& state, char**& out) { return state.GetVersionInfo(out); });
}

bool DataManager::DMSetVersionInfo(DMHandle handle, char** info) {
  return RunRecorded(handle, [info](DM_GLOBAL& state) { return state.SetVersionInfo(info); });
}

// A failed step answers 0 even if it had already put something into size, so 0 means no estimate
// rather than an empty file.
std::int32_t DataManager::DMCalculateApproxFileSize(DMHandle handle, char** counts, char** sizes) {
  std::int32_t size = 0;
  const bool sized = RunRecorded(
      handle, [&size, counts, sizes](DM_GLOBAL& state) { return state.CalculateApproxFileSize(&size, counts, sizes); });
  return sized ? size : 0;
}

char** DataManager::DMGetLayoutNameList(DMHandle handle, const char* separator, const char* terminator) {
  return RunRecordedHandle(handle, [separator, terminator](DM_GLOBAL& state, char**& out) {
    return state.GetLayoutNameList(out, separator, terminator);
  });
}

char** DataManager::DMGetConditionalIndexList(DMHandle handle, const char* separator, const char* terminator) {
  return RunRecordedHandle(handle, [separator, terminator](DM_GLOBAL& state, char**& out) {
    return state.GetConditionalIndexList(out, separator, terminator);
  });
}

bool DataManager::DMVerifyFile(DMHandle handle, std::int16_t file) {
  return RunRecorded(handle, [file](DM_GLOBAL& state) {
    // Block 0 stands for every number outside 1 to 47 and is never open.
    MEMFCB& member = state.GetMemFCB(file);
    // GetMemFCB answers a reference, so there is no null to test; a negative file number marks the
    // block as not open.
    if (member.GetFileNumber() < 0) return dmError(kDMFileNotOpen, kDMFnVerifyFile);
    return member.VerifyFile(kIsamVerifyCounts);
  });
}

bool DataManager::DMLockFile(DMHandle handle) {
  return RunRecorded(handle, [](DM_GLOBAL& state) {
    // Only a connection that would gain write access here is held to the transaction and record
    // tests. One that may write already goes straight to the lock.
    if (!mayWrite(state)) {
      if (const DMError refused = lockChangeRefusal(state, kDMFnLockFile); refused.fErrorCode != 0) return refused;
    }
    // Taken also by a connection that may write already: the lock is counted.
    if (!state.GetLockFile().Lock(kLockSlotUserFile)) return dmError(kDMFileLockRefused, kDMFnLockFile);
    return DMError{};
  });
}

bool DataManager::DMUnlockFile(DMHandle handle) {
  return RunRecorded(handle, [](DM_GLOBAL& state) {
    // The tests apply only when this unlock gives up the last hold. With the lock taken twice, the
    // first unlock passes even inside a transaction, while the second is refused until the
    // transaction has ended and no records are in use.
    if (!state.WillFileLockRemainAfterUnlock()) {
      if (const DMError refused = lockChangeRefusal(state, kDMFnUnlockFile); refused.fErrorCode != 0) return refused;
    }
    if (!state.GetLockFile().Unlock(kLockSlotUserFile)) return dmError(kDMFileUnlockFailed, kDMFnUnlockFile);
    return DMError{};
  });
}

// Flattens the lock file's list into one handle of records laid end to end, each kIMNodeStoredSize
// bytes. No count is answered, so a caller works it out from the handle's size: three records make
// 3 * kIMNodeStoredSize bytes. Nothing here keeps the handle afterwards.
char** DataManager::DMGetNodeStoredList(DMHandle handle) {
  if (!DMSync(handle)) return nullptr;
  // One error serves both the failed list read and the failed allocation, so the recorded code
  // does not tell them apart.
  const DMError refused = dmError(kDMInternal, kDMFnGetNodeStoredList);
  IMNodeStoredList list;
  if (!DMGVar->GetLockFile().GetNodeStoredList(list, false)) {
    DMGVar->SetDMErrorTestOK(refused);
    return nullptr;
  }
  char** records = muAllocHandle(list.GetNumItems() * kIMNodeStoredSize);
  if (records == nullptr) {
    DMGVar->SetDMErrorTestOK(refused);
    return nullptr;
  }
  // Record i starts at byte i * kIMNodeStoredSize. The handle is dereferenced again on each pass,
  // and an empty list copies nothing.
  for (short i = 0; i < list.GetNumItems(); ++i) {
    list.GetData(i, *records + i * kIMNodeStoredSize, kIMNodeStoredSize);
  }
  return records;
}

// The lock file builds the handle itself; a null one is the only sign of failure, and it is
// recorded as kDMInternal.
char** DataManager::DMGetNodeStoredUserIDs(DMHandle handle) {
  if (!DMSync(handle)) return nullptr;
  char** ids = DMGVar->GetLockFile().GetNodeStoredUserIDs(true);
  if (ids == nullptr) DMGVar->SetDMErrorTestOK(dmError(kDMInternal, kDMFnGetNodeStoredUserIDs));
  return ids;
}

bool DataManager::DMRegisterUser(DMHandle handle, std::int16_t, const IMNodeStored* node, std::int16_t userKind) {
  return RunRecorded(handle, [node, userKind](DM_GLOBAL& state) {
    // The node is dereferenced in the next step, so a null one has to be turned away first.
    if (node == nullptr) return dmError(kDMInternal, kDMFnRegisterUser);
    const std::int16_t code = registrationCode(state.GetLockFile().RegisterUser(*node, userKind));
    // Success is an empty DMError rather than dmError(0, ...), so it carries no function number.
    return code == 0 ? DMError{} : dmError(code, kDMFnRegisterUser);
  });
}

bool DataManager::DMUnregisterUser(DMHandle handle) {
  return RunRecorded(handle, [](DM_GLOBAL& state) {
    return state.GetLockFile().UnregisterUser() ? DMError{} : dmError(kDMInternal, kDMFnUnregisterUser);
  });
}

bool DataManager::DMBroadcastEvents(DMHandle handle) {
  return RunRecorded(handle, [](DM_GLOBAL& state) { return state.BroadcastEvents(); });
}

// The lock file answers only yes or no, so whatever made it refuse is recorded as kDMInternal.
bool DataManager::DMSetNotificationsRequested(DMHandle handle, std::int32_t userID, bool requested) {
  return RunRecorded(handle, [userID, requested](DM_GLOBAL& state) {
    return state.GetLockFile().SetNotificationsRequested(userID, requested)
               ? DMError{}
               : dmError(kDMInternal, kDMFnSetNotificationsRequested);
  });
}

bool DataManager::DMBeginBackup(DMHandle handle, char* path, bool) {
  return RunRecorded(handle, [path](DM_GLOBAL& state) {
    // The path lives in this local string and is gone when the step returns, so it must be copied
    // out here. The copy takes the terminator too: a path of 20 characters writes 21 bytes. A
    // failed start leaves the caller's buffer untouched, and a null buffer still begins the
    // backup.
    CKVString held;
    const DMError began = state.BeginBackup(held);
    // The caller's buffer holds a company file's path (under 260 characters).
    if (began.fErrorCode == 0 && path != nullptr) std::memcpy(path, static_cast<const char*>(held), static_cast<std::size_t>(held.GetSizeOfString()) + 1);
    return began;
  });
}

bool DataManager::DMEndBackup(DMHandle handle) {
  return RunRecorded(handle, [](DM_GLOBAL& state) { return state.EndBackup(); });
}

// Both references must exist and the file must have no redo journal before anything is moved. No
// error is recorded here, so false is all the caller learns. The caller's file changes only after
// a successful move, when it takes the new path.
bool DataManager::DMMoveFile(DMHandle, FileSpec& file, const FileSpec& folder) {
  FSRef item{};
  FSRef into{};
  FSRef moved{};
  if (!refsOf(file, folder, item, into) || dmHasRedoJournal(item) || CFile::FSMoveObject(item, into, moved) != kFsNoErr)
    return false;
  file = moved.path;
  return true;
}

// The tests run in the order of DMMoveFile and stop at the first that fails. The caller's file
// goes on naming the source, and the copy's location is not reported.
bool DataManager::DMCopyFile(DMHandle, const FileSpec& file, const FileSpec& folder) {
  FSRef item{};
  FSRef into{};
  FSRef copied{};
  return refsOf(file, folder, item, into) && !dmHasRedoJournal(item) && CFile::FSCopyFile(item, into, copied) == kFsNoErr;
}
