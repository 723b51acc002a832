/*
 * Adapts the two notification calls to the data manager's table of function pointers, turning true
 * into 0 and false into the error's code. Both install and removal go through
 * DMInstallNotifyEntry.
 */
#include "server/shell/notify_entry.h"

#include <cstdint>
#include <span>

#include "datamanager/state/update_all_event.h"
#include "server/notify/im_interface.h"

namespace {

std::int32_t addUpdateAllEvent(std::uint32_t handle) {
  IMError error;
  return IMRAddUpdateAllEvent(handle, error) ? 0 : error.fErrorCode;
}

std::int32_t broadcastEvents(std::uint32_t handle, std::span<const IMNodeStored> users) {
  IMError error;
  return IMRBroadcastEvents(handle, users, error) ? 0 : error.fErrorCode;
}

constexpr DMNotifyEntry kNotifyEntry{&addUpdateAllEvent, &broadcastEvents};

}  // namespace

void InstallNotifyEntry() { DMInstallNotifyEntry(&kNotifyEntry); }

void RemoveNotifyEntry() {
  const DMNotifyEntry* const previous = DMInstallNotifyEntry(nullptr);
  // Another entry was in place, so it goes back.
  if (previous != &kNotifyEntry) DMInstallNotifyEntry(previous);
}
