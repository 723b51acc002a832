// The company file's sync and the update-all event, which end every
// transaction and rollback.
#include "datamanager/engine/dm_codes.h"
#include "datamanager/state/dm_global.h"
#include "datamanager/state/update_all_event.h"
#include "isam/file/file_flush.h"

DMError DM_GLOBAL::FlushDataFileToDisk() {
  // The company file's own engine file: its members share its platform
  // file, and the engine refuses to flush a member alone (48).
  const int e = IXFLUSH(fIsamFileNumber);
  if (e != 0) return dmEngineError(kDMFnFlushDataFile, kIxFnIXFLUSH, e);
  return {};
}

DMError DM_GLOBAL::AddUpdateAllEvent() {
  const std::int32_t e = imAddUpdateAllEvent(fNotificationHandle);
  if (e == 0 || e == kDMNotifyNotEnabled) return {};
  return dmError(kDMUpdateAllEvent, kDMFnUpdateAllEvent);
}
