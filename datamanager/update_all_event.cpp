/*
 * Answers every update-all request with kIMNotEnabled, ignoring the handle and queuing nothing.
 */
#include "datamanager/update_all_event.h"

std::int32_t imAddUpdateAllEvent(std::uint32_t /*handle*/) { return kIMNotEnabled; }
