// The seams to the notification layer: the one event the server raises
// itself ("reload everything", after a rollback rewrote records behind the
// clients' backs) and the sending of the queued change events to a company
// file's users. The layer sits above the data manager, so the server
// installs its entry at start (DMInstallNotifyEntry); with none installed
// each seam answers as a layer switched off does.
//
// One process-wide slot, written at start-up (and by tests) on the
// server's single thread before any request is served.
#pragma once

#include <cstdint>
#include <span>

#include "message/fixed_records.h"

// The notification layer's answer that it is switched off, the server's normal case.
inline constexpr std::int32_t kDMNotifyNotEnabled = 3;

struct DMNotifyEntry {
  // Queues the update-all event on notification handle `handle`: 0 when
  // queued, otherwise the layer's error code.
  std::int32_t (*addUpdateAllEvent)(std::uint32_t handle);
  // Sends the events queued on `handle` to `users`: 0 when sent, otherwise
  // the layer's error code.
  std::int32_t (*broadcastEvents)(std::uint32_t handle, std::span<const IMNodeStored> users);
};

// Installs `entry` (which must outlive its use; null: none) and answers
// what was installed before.
const DMNotifyEntry* DMInstallNotifyEntry(const DMNotifyEntry* entry);

// Queues the update-all event on notification handle `handle`: 0 when
// queued, otherwise the layer's error code (kDMNotifyNotEnabled while switched
// off or with no entry installed).
std::int32_t imAddUpdateAllEvent(std::uint32_t handle);
