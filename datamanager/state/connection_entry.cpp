/*
 * Forwards connection and listening calls through one installed table of function pointers, giving
 * a neutral answer when the table or the pointer needed is null.
 */
#include "datamanager/state/connection_entry.h"

#include "datamanager/state/state_start.h"

namespace {

const DMConnectionEntry* gConnectionEntry = nullptr;

}  // namespace

const DMConnectionEntry* dmInstallConnectionEntry(const DMConnectionEntry* entry) {
  // Read before the overwrite, so a caller can later reinstall the result and restore the earlier
  // entry.
  const DMConnectionEntry* const previous = gConnectionEntry;
  gConnectionEntry = entry;
  return previous;
}

bool dmForgetConnectionState(DM_GLOBAL* state) {
  // The && order matters: the table is tested before its member is read.
  return gConnectionEntry != nullptr && gConnectionEntry->forgetState != nullptr &&
         gConnectionEntry->forgetState(state);
}

bool dmReplaceConnectionState(DM_GLOBAL* from, DM_GLOBAL* to) {
  return gConnectionEntry != nullptr && gConnectionEntry->replaceState != nullptr &&
         gConnectionEntry->replaceState(from, to);
}

std::int16_t dmConnectionCount() {
  // && binds tighter than ?:, so either null gives 0.
  return gConnectionEntry != nullptr && gConnectionEntry->clientCount != nullptr ? gConnectionEntry->clientCount()
                                                                                  : 0;
}

bool dmStopListening() {
  return gConnectionEntry != nullptr && gConnectionEntry->stopListening != nullptr &&
         gConnectionEntry->stopListening();
}

DMError dmStartListening(DM_GLOBAL& state) {
  // An empty DMError counts as success.
  if (gConnectionEntry == nullptr || gConnectionEntry->startListening == nullptr) return {};
  return gConnectionEntry->startListening(state);
}
