// Sending the queued change events to the users of the company file.
#include <new>
#include <vector>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/state/broadcast_events.h"
#include "datamanager/state/dm_global.h"

DMError DM_GLOBAL::BroadcastEvents() {
  IMNodeStoredList list;
  // No user records to be had is nobody to tell.
  if (!fLockFile.IsOpen() || !fLockFile.GetNodeStoredList(list, false) || list.GetNumItems() == 0) return {};
  std::vector<IMNodeStored> users;
  try {
    users.resize(static_cast<std::size_t>(list.GetNumItems()));
  } catch (const std::bad_alloc&) {
    return dmError(kDMNoMemory, kDMFnBroadcastEvents);
  }
  for (short i = 0; i < list.GetNumItems(); ++i) list.GetNode(i, users[static_cast<std::size_t>(i)]);
  const std::int32_t e = imBroadcastEvents(fNotificationHandle, users);
  if (e == 0 || e == kDMNotifyNotEnabled) return {};
  return dmError(kDMBroadcastFailed, kDMFnBroadcastEvents);
}
