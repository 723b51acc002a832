// Closing a company file: a connection leaves it, and the last of this
// server's connections on it closes the engine side.
#include "datamanager/engine/dm_codes.h"
#include "datamanager/state/dm_global.h"
#include "isam/access/isam_set.h"
#include "isam/file/file_flush.h"
#include "schema/member_files.h"

namespace {

// The first failure of a sequence of steps that all run.
class FirstFailure {
 public:
  void Note(const DMError& e) {
    if (fFirst.fErrorCode == 0 && e.fErrorCode != 0) fFirst = e;
  }
  const DMError& Get() const { return fFirst; }

 private:
  DMError fFirst;
};

}  // namespace

DMError DM_GLOBAL::CloseDataFile(bool force) {
  if (IsInTransaction() && !force) return dmError(kDMInTransaction, kDMFnCloseDataFile);
  FirstFailure failure;
  if (fIsamFileNumber >= 0) {
    // Before-images are written back while the files are still open.
    if (force) failure.Note(fTransController.RollbackBeforeForcedClose());
    // Counted by this server's registry, whatever kinds the users are: the
    // lock file's count leaves kind 3 out and counts other processes in.
    const bool last = m_databases.GetUserCount(DatabaseKey()) <= 1;
    if (last) failure.Note(CloseDataFileInternal(force));
  }
  fDataAccess.Close();
  if (!CloseLockFiles()) failure.Note(dmError(kDMLockFileCloseFailed, kDMFnCloseDataFile));
  LeaveRegistry();
  ForgetDataFile();
  return failure.Get();
}

DMError DM_GLOBAL::CloseDataFileInternal(bool force) {
  FirstFailure failure;
  failure.Note(CloseDataFileMembers(force));
  failure.Note(fTransController.Release());
  if (fIsamFileNumber >= 0) {
    const int flushed = IXFLUSH(fIsamFileNumber);
    if (flushed != 0) failure.Note(dmEngineError(kDMFnFlushDataFile, kIxFnIXFLUSH, flushed));
    const int closed = CLRFIL(fIsamFileNumber);
    if (closed != 0) failure.Note(dmEngineError(kDMFnCloseDataFileInternal, kIxFnCLRFIL, closed));
    fDataAccess.Close();
    fIsamFileNumber = -1;
  }
  ClearAntiAltSeq();
  ReleaseAllMemFCB();
  return failure.Get();
}

// A member that refuses an unforced close (records held, lock slot 60) is
// closed all the same once its refusal is noted: the company file closes
// around it, and a member left open would hold an engine file that nothing
// names any more.
DMError DM_GLOBAL::CloseDataFileMembers(bool force) {
  FirstFailure failure;
  for (std::int16_t n = 1; n <= schema::kMemberFileCount; ++n) {
    MEMFCB& block = fMemFCBs[n];
    if (block.GetFileNumber() < 0) continue;
    failure.Note(block.CloseFile(force));
    if (block.GetFileNumber() >= 0) block.CloseFile(true);
  }
  return failure.Get();
}

bool DM_GLOBAL::CloseLockFiles() { return !fLockFile.IsOpen() || fLockFile.CloseFile(GetUserKind()); }

void DM_GLOBAL::ForgetDataFile() {
  ClearAllMemFCB();
  const DMTransController none(*this, *this);
  fTransController = none;
  fIsamFileNumber = -1;
  ClearDataFile();
  fDataAccess.Clear();
  fDatabaseName.Set("");
}

void DM_GLOBAL::LeaveRegistry() {
  if (firstDMGVar != this && fDatabaseName[0] != '\0') {
    const CKVString name = DatabaseKey();
    m_databases.RemoveUser(name);
    if (m_databases.GetUserCount(name) == 0) m_databases.RemoveDatabaseEntry(name);
  }
  fDatabaseName.Set("");
}
