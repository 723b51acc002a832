/*
 * Forwards both notification calls through one replaceable table of functions, and answers
 * kDMNotifyNotEnabled when the table or the function needed is null.
 */
#include "datamanager/state/update_all_event.h"

#include "datamanager/state/broadcast_events.h"

namespace {

const DMNotifyEntry* gNotifyEntry = nullptr;

}  // namespace

// Passing the returned pointer back in restores the earlier table.
const DMNotifyEntry* DMInstallNotifyEntry(const DMNotifyEntry* entry) {
  const DMNotifyEntry* const previous = gNotifyEntry;
  gNotifyEntry = entry;
  return previous;
}

std::int32_t imAddUpdateAllEvent(std::uint32_t handle) {
  if (gNotifyEntry == nullptr || gNotifyEntry->addUpdateAllEvent == nullptr) return kDMNotifyNotEnabled;
  return gNotifyEntry->addUpdateAllEvent(handle);
}

// The span only views the caller's records, which must stay in place during the call.
std::int32_t imBroadcastEvents(std::uint32_t handle, std::span<const IMNodeStored> users) {
  if (gNotifyEntry == nullptr || gNotifyEntry->broadcastEvents == nullptr) return kDMNotifyNotEnabled;
  return gNotifyEntry->broadcastEvents(handle, users);
}
