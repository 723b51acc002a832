// Opening a company file: the first opener's road (a new state with its own
// engine instance opens the engine side) and the joiner's road (a state
// takes the registry's copy of the file's state and shares its engine
// instance, files and lock slots).
#include <new>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/members/member_file_defs.h"
#include "datamanager/state/dm_global.h"
#include "datamanager/state/state_start.h"
#include "foundation/cfile.h"
#include "isam/access/isam_set.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "schema/member_files.h"

namespace {

// A first opener's start-up record: the opener's notification handle, the
// codes of the server's files and the running program's folder.
DMINIT_STRUCT firstOpenerRecord(const DM_GLOBAL& opener) {
  DMINIT_STRUCT init;
  init.Set32(DMINIT_STRUCT::kNotifyHandle, static_cast<std::int32_t>(opener.GetNotificationHandle()));
  init.SetFileType(kCompanyFileCode, "DATA");
  init.SetFileType(kLockFileCode, "LkFl");
  init.SetFileType(kAccessMarkerCode, "LkFl");
  for (int i = 0; i < kFinderCodeCount; ++i) init.SetFileCreator(i, "RARE");
  init.SetText(DMINIT_STRUCT::kBundlePath, DMINIT_STRUCT::kBundlePathWidth, static_cast<const char*>(GetPathToBundle()));
  return init;
}

}  // namespace

FileStr DM_GLOBAL::DatabaseKeyOf(const char* path, const char* name) {
  if (name != nullptr && name[0] != '\0') {
    FileStr key;
    key.Set(name);
    return key;
  }
  DirStr full;
  full.Set(path != nullptr ? path : "");
  return full.GetFileName();
}

DMError DM_GLOBAL::OpenDataFile(const char* name, bool exclusive, std::int16_t userKind, DM_GLOBAL** newState) {
  *newState = nullptr;
  CDatabase* entry = m_databases.FindDatabaseByName(CKVString(name));
  if (entry == nullptr) {
    DMINIT_STRUCT init = firstOpenerRecord(*this);
    const std::int32_t instance = m_appInstance++;
    const DMHandle made = dmInitializeState(instance, &init);
    if (made == 0) {
      const std::int16_t failed = init.Get16(DMINIT_STRUCT::kResult);
      return dmError(failed != 0 ? failed : kDMInternal, kDMFnJoinDataFile);
    }
    *newState = DM_GLOBAL::FindLive(made);
    return dmError(kDMNewStateMade, 0);
  }
  if (entry->GetUserMode() || exclusive) return dmError(kDMFileInUse, kDMFnJoinDataFile);

  DM_GLOBAL* source = entry->GetGlobals();
  if (source != this) *this = *source;
  // The joiner's own kind, not the first opener's: the lock file counts and
  // checks each user under the kind it asked for.
  fUserKind = userKind;
  m_databases.AddUser(CKVString(GetDatabaseName()));

  DMError joined = OpenLockFiles();
  // A backup holds the engine file closed or about to close; a join now
  // would work on a file number that names nothing.
  if (joined.fErrorCode == 0 && fLockFile.IsLockedByOther(kLockSlotBackup)) {
    joined = dmError(kDMBackupRunning, kDMFnOpenDataFileInternal);
  }
  if (joined.fErrorCode != 0) {
    CloseLockFiles();
    LeaveRegistry();
    ForgetDataFile();
    return joined;
  }
  PointDataAccessMarker();
  // The first opener holds the marker shared: this hold only keeps it there.
  fDataAccess.Open(true);
  return {};
}

DMError DM_GLOBAL::OpenDataFile(const char* path, const char* name, bool exclusive, bool transactions,
                                std::int16_t userKind) {
  const DMError closed = CloseDataFile(false);
  if (closed.fErrorCode != 0) return closed;
  ReleaseAllMemFCB();

  fUseTransactions = transactions;
  fUserKind = userKind;
  const FileStr key = DatabaseKeyOf(path, name);
  if (path == nullptr || path[0] == '\0' || !SetDataFile(path) || key[0] == '\0' || !SetDatabaseName(key)) {
    ForgetDataFile();
    return dmError(kDMBadPath, kDMFnOpenDataFileInternal);
  }
  SetFileOpenMode(exclusive ? kFileOpenExclusive : kFileOpenShared);

  const DMError locked = OpenLockFiles();
  if (locked.fErrorCode != 0) {
    ForgetDataFile();
    return locked;
  }
  PointDataAccessMarker();

  const DMError opened = OpenDataFileInternal(true);
  if (opened.fErrorCode != 0) {
    CloseLockFiles();
    ForgetDataFile();
    return opened;
  }
  if (GetFileType(kCompanyFileCode) != 0) {
    File::SetMacTypeCreator(GetDataFile(), GetFileType(kCompanyFileCode), GetFileCreator(kCompanyFileCode));
  }
  return {};
}

void DM_GLOBAL::PointDataAccessMarker() {
  fDataAccess.SetAccessFileID(fLockFile.GetLockFileNumber());
  DirStr marker;
  marker.BuildFullName(fLockFile.GetFolder(), fDataAccess.BuildDataAccessFileName());
  fDataAccess.SetAccessFileName(marker);
}

DMError DM_GLOBAL::OpenLockFiles() {
  DirStr data;
  data.Set(GetDataFile());
  switch (fLockFile.OpenFile(data.GetDirectory(), GetDatabaseName(), GetUserKind())) {
    case FileLockFile::kOpened:
      return {};
    case FileLockFile::kNoLockFileNumber:
      return dmError(kDMNoLockFileNumber, kDMFnOpenLockFiles);
    case FileLockFile::kWrongVersion:
      return dmError(kDMLockFileVersion, kDMFnOpenLockFiles);
    case FileLockFile::kWrongAccessType:
      return dmError(kDMLockFileAccessType, kDMFnOpenLockFiles);
    default:
      return dmError(kDMLockFileOpenFailed, kDMFnOpenLockFiles);
  }
}

DMError DM_GLOBAL::OpenDataFileInternal(bool openMembers) {
  if (fIsamFileNumber >= 0) return dmError(kDMInternal, kDMFnOpenDataFileInternal);
  if (fLockFile.IsLockedByOther(kLockSlotBackup)) return dmError(kDMBackupRunning, kDMFnOpenDataFileInternal);
  if (!fDataAccess.Open(GetFileOpenMode() != kFileOpenExclusive)) {
    return dmError(kDMFileInUse, kDMFnOpenDataFileInternal);
  }
  const int filno = OPNRFIL(-1, GetEngineDataFile(), 2);
  if (filno < 0) {
    const int e = ixerror();
    fDataAccess.Close();
    return dmError(e == IX_OPEN_FAILED ? kDMFileInUse : kDMEngineOpenFailed, kDMFnOpenDataFileInternal);
  }
  fIsamFileNumber = static_cast<std::int16_t>(filno);

  DMError failed;
  if (fLockFile.IsLockedByOther(kLockSlotBackup)) {
    failed = dmError(kDMBackupRunning, kDMFnOpenDataFileInternal);
  } else {
    failed = fTransController.Initialize(fUseTransactions);
    if (failed.fErrorCode == 0 && openMembers) {
      failed = OpenDataFileMembers();
      // What a crash left half done is finished before anybody reads.
      if (failed.fErrorCode == 0) {
        failed = fTransController.RecoverCompanyFile();
        if (failed.fErrorCode != 0) CloseDataFileMembers(true);
      }
      if (failed.fErrorCode != 0) fTransController.Release();
    }
  }
  if (failed.fErrorCode == 0) return {};
  CLRFIL(fIsamFileNumber);
  fIsamFileNumber = -1;
  fDataAccess.Close();
  return failed;
}

DMError DM_GLOBAL::OpenDataFileMembers() {
  for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) {
    MEMFCB& block = fMemFCBs[n];
    if (block.GetFileNumber() >= 0) continue;
    MEMFCBInit init;
    DMError opened = dmGetMEMFCBInit(n, &init) ? block.OpenFile(this, &init)
                                                : dmError(kDMInternal, kDMFnOpenDataFileMembers);
    if (opened.fErrorCode != 0) {
      CloseDataFileMembers(true);
      return opened;
    }
  }
  return {};
}

bool DM_GLOBAL::AddDatabaseEntry(const char* name, DM_GLOBAL& state, bool exclusive) {
  const DM_GLOBAL& base = firstDMGVar != nullptr ? *firstDMGVar : state;
  auto* copy = new (std::nothrow) DM_GLOBAL(base);
  if (copy == nullptr) return false;
  *copy = state;
  if (!m_databases.AddDatabaseEntry(CKVString(name), copy, exclusive)) {
    // Not counted anywhere: its end must not count a user out.
    copy->SetDatabaseName("");
    delete copy;
    return false;
  }
  m_databases.AddUser(CKVString(name));
  return true;
}
