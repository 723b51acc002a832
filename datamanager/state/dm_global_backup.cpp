// Backups: the company file held still for copying, and given back.
#include "datamanager/engine/dm_codes.h"
#include "datamanager/state/dm_global.h"
#include "isam/access/isam_set.h"

namespace {

// The engine's open mode of the company file, for the probe that it can be had.
constexpr std::int16_t kBackupProbeOpenMode = 2;

}  // namespace

void DM_GLOBAL::RefreshRegistryCopy() {
  // Joiners copy the registry's state: after a reopen it must name the
  // engine file and members that are open now, not the ones closed.
  DM_GLOBAL* copy = m_databases.FindGlobalsByName(DatabaseKey());
  if (copy != nullptr && copy != this) *copy = *this;
}

DMError DM_GLOBAL::HoldForCopy() {
  const DMError refused = dmError(kDMBackupRefused, kDMFnBeginBackup);
  if (!fDataAccess.Open(false)) return refused;
  const int probe = OPNRFIL(-1, GetEngineDataFile(), kBackupProbeOpenMode);
  if (probe < 0) {
    fDataAccess.Close();
    return refused;
  }
  CLRFIL(static_cast<std::int16_t>(probe));
  return {};
}

DMError DM_GLOBAL::BeginBackup(CKVString& path) {
  const DMError refused = dmError(kDMBackupRefused, kDMFnBeginBackup);
  if (!fLockFile.Lock(kLockSlotBackup)) return refused;
  // Every kind counts: a kind-3 connection works on the engine file too.
  DMError result = refused;
  if (fIsamFileNumber >= 0 && fLockFile.GetAllUserCount() == 1) {
    result = CloseDataFileInternal(false);
    if (result.fErrorCode == 0) result = HoldForCopy();
    if (result.fErrorCode != 0 && fIsamFileNumber < 0) {
      // Released first: the reopen refuses while slot 61 is held.
      fLockFile.Unlock(kLockSlotBackup);
      const DMError reopened = OpenDataFileInternal(true);
      if (reopened.fErrorCode != 0) result = reopened;
      RefreshRegistryCopy();
      return result;
    }
  }
  if (result.fErrorCode != 0) {
    fLockFile.Unlock(kLockSlotBackup);
    return result;
  }
  path = CKVString(GetDataFile());
  return {};
}

DMError DM_GLOBAL::EndBackup() {
  // Without a backup of its own running, the connection's marker keeps its
  // open company file guarded against other processes: nothing is closed.
  if (!fLockFile.IsLockedBySelf(kLockSlotBackup)) return dmError(kDMBackupRefused, kDMFnBeginBackup);
  fDataAccess.Close();
  fLockFile.Unlock(kLockSlotBackup);
  const DMError reopened = OpenDataFileInternal(true);
  RefreshRegistryCopy();
  return reopened;
}
