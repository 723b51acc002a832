// The connections a state is served to and the listening socket, as far as
// the data manager needs them. They belong to the socket layer above, which
// holds the socket-to-state map and installs its entry when it is linked in
// (dmInstallConnectionEntry); with none installed there are no connections
// and no socket: nothing to forget or re-point, no client, no listening.
//
// One process-wide slot, written before any request is served (and by
// tests) on the server's single thread.
#pragma once

#include <cstdint>

#include "dmtypes/dm_error.h"

class DM_GLOBAL;

struct DMConnectionEntry {
  // Erases the map entry naming `state`; true when there was one.
  bool (*forgetState)(DM_GLOBAL* state);
  // Re-points the connection whose state is `from` to `to`; false when no
  // connection holds `from`.
  bool (*replaceState)(DM_GLOBAL* from, DM_GLOBAL* to);
  // Connections now.
  std::int16_t (*clientCount)();
  // The start of the first state (dmStartListening's contract); null or a
  // loop-less network layer: nothing opened, success.
  DMError (*startListening)(DM_GLOBAL& state);
  // Withdraws the service, ends every connection and the socket; true when
  // a socket was open.
  bool (*stopListening)();
};

// Installs `entry` (which must outlive its use; null: none) and answers
// what was installed before.
const DMConnectionEntry* dmInstallConnectionEntry(const DMConnectionEntry* entry);

// The entry's calls, each answering as "no connections" without one.
bool dmForgetConnectionState(DM_GLOBAL* state);
bool dmReplaceConnectionState(DM_GLOBAL* from, DM_GLOBAL* to);
std::int16_t dmConnectionCount();
bool dmStopListening();
