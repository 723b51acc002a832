// The seam to the notification layer for sending the queued change events
// to a company file's users. The layer is not part of the data manager;
// until it is joined here, the seam answers as a layer switched off does.
#pragma once

#include <cstdint>
#include <span>

#include "datamanager/update_all_event.h"
#include "message/fixed_records.h"

// Sends the events queued on notification handle `handle` to the users in
// `users` (the lock file's records, in its order): 0 when sent, otherwise
// the layer's error code (kIMNotEnabled while switched off).
std::int32_t imBroadcastEvents(std::uint32_t handle, std::span<const IMNodeStored> users);
