#include "server/shell/lock_file_node_store.h"

#include "datamanager/files/file_lock_file.h"
#include "datamanager/interface/dm_entry.h"
#include "datamanager/state/dm_global.h"

namespace {

// The lock file of a live state, null when the handle names none or its
// company file's lock file is not open.
FileLockFile* OpenLockFile(IMDMHandle dm) {
  DM_GLOBAL* const state = DM_GLOBAL::FindLive(dm);
  if (state == nullptr || !state->GetLockFile().IsOpen()) return nullptr;
  return &state->GetLockFile();
}

}  // namespace

bool LockFileNodeStore::IsLockedByOther(IMDMHandle dm) {
  FileLockFile* const lock = OpenLockFile(dm);
  return lock == nullptr || lock->IsLockedByOther(kLockSlotUserFile);
}

std::int32_t LockFileNodeStore::GetUniqueAppID(IMDMHandle dm) {
  std::int32_t id = FileLockFile::kFirstAppID;
  if (FileLockFile* const lock = OpenLockFile(dm)) lock->GetUniqueAppID(&id);
  return id;
}

bool LockFileNodeStore::SetNotificationsRequested(IMDMHandle dm, std::int32_t user_id, bool requested) {
  return DMSetNotificationsRequested(dm, user_id, requested);
}
