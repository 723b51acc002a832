// The seam to the notification layer for the one event the server raises
// itself: "reload everything", after a rollback rewrote records behind the
// clients' backs. The layer is not part of the server yet; until it is, the
// seam answers as a layer switched off does.
#pragma once

#include <cstdint>

// The notification layer's answer that it is switched off, the server's normal case.
inline constexpr std::int32_t kIMNotEnabled = 3;

// Queues the update-all event on notification handle `handle`: 0 when
// queued, otherwise the layer's error code (kIMNotEnabled while switched off).
std::int32_t imAddUpdateAllEvent(std::uint32_t handle);
