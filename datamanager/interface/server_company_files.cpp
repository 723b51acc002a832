// The server's operations on its company files: the open for a connection
// (first opener or joiner), deleting one of "Databases", the free-space test
// and the list of company files on offer.
#include <sys/statvfs.h>

#include <string>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/data_manager.h"
#include "datamanager/state/connection_entry.h"
#include "foundation/directory_items.h"
#include "foundation/posix_fs.h"
#include "serverfolders/server_folders.h"

bool ServerDataManager::DMOpenDataFile(DMHandle handle, const char* path, const char* name, bool exclusive,
                                       bool transactions, std::int16_t userKind) {
  if (!DMSync(handle)) return false;
  DM_GLOBAL* connection = DMGVar;
  if (dmConnectionCount() >= kDMMaxConnections) {
    return connection->SetDMErrorTestOK(dmError(kDMConnectionLimit, 0));
  }
  // On its own instance, before anything else is current: a join would
  // otherwise keep the old file's lock-file record and registry user, and a
  // first open would close the old file on the new file's instance.
  const DMError closed = connection->CloseDataFile(true);
  if (closed.fErrorCode != 0) return connection->SetDMErrorTestOK(closed);

  const FileStr key = DM_GLOBAL::DatabaseKeyOf(path, name);
  DM_GLOBAL* fresh = nullptr;
  DMError outcome = connection->OpenDataFile(key, exclusive, userKind, &fresh);
  if (outcome.fErrorCode == kDMNewStateMade && fresh != nullptr) {
    if (!dmReplaceConnectionState(connection, fresh)) {
      // Nothing would hold the new state: it ends here.
      DMExit(fresh->GetHandle());
      if (!DMSync(handle)) return false;
      return connection->SetDMErrorTestOK(outcome);
    }
    if (!DMSync(fresh->GetHandle())) return false;
    if (connection != firstDMGVar) delete connection;
    outcome = fresh->OpenDataFile(path, key, exclusive, transactions, userKind);
    if (outcome.fErrorCode == 0 && !DM_GLOBAL::AddDatabaseEntry(key, *fresh, exclusive)) {
      fresh->CloseDataFile(true);
      outcome = dmError(kDMNoMemory, 0);
    }
    return fresh->SetDMErrorTestOK(outcome);
  }
  // A failed start of a first opener's state left none current.
  if (DMGVar != connection && !DMSync(handle)) return false;
  return connection->SetDMErrorTestOK(outcome);
}

bool ServerDataManager::DMDeleteDatabase(DMHandle handle, const char* name) {
  if (!DMSync(handle) || !IsPlainFileName(name)) return false;
  const CKVString path = MakeDatabasePath(name);
  return path[0] != '\0' && DataManager::DMDeleteDatabase(handle, path);
}

bool ServerDataManager::DMHasEnoughFreeSpace(DMHandle handle) { return DMSync(handle) && DMGVar->HasEnoughFreeSpace(); }

bool DM_GLOBAL::HasEnoughFreeSpace() const {
  const CKVString folder = MakeDatabasePath("");
  foundation::ResolvedPath resolved;
  if (folder[0] == '\0' || foundation::ResolveMacPath(folder, &resolved) != kFsNoErr) return false;
  struct statvfs volume {};
  if (statvfs(resolved.posix.c_str(), &volume) != 0) return false;
  const auto available = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
  return available > kMinFreeBytes;
}

void ServerDataManager::DMGetDatabaseNameList(DMHandle, std::list<CKVString>& names) {
  if (gServer == nullptr || gServer->DatabasesFolder() == nullptr) return;
  FSRef folder = *gServer->DatabasesFolder();
  GetDirectoryItemsList(folder, names);
}
