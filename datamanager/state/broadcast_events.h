// The seam to the notification layer for sending the queued change events
// to a company file's users; reached through the entry the server installs
// (update_all_event.h).
#pragma once

#include <cstdint>
#include <span>

#include "datamanager/state/update_all_event.h"
#include "message/fixed_records.h"

// Sends the events queued on notification handle `handle` to the users in
// `users` (the lock file's records, in its order): 0 when sent, otherwise
// the layer's error code (kDMNotifyNotEnabled while switched off or with no entry
// installed).
std::int32_t imBroadcastEvents(std::uint32_t handle, std::span<const IMNodeStored> users);
