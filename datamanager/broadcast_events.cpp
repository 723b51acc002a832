/*
 * Does no sending: ignores both arguments and always answers kIMNotEnabled.
 */
#include "datamanager/broadcast_events.h"

std::int32_t imBroadcastEvents(std::uint32_t /*handle*/, std::span<const IMNodeStored> /*users*/) {
  return kIMNotEnabled;
}
