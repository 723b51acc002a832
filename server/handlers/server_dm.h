// ServerDM: the server's request handlers and the table from request ID to
// handler, which the connections call (ServerNet::DoMakeResponse).
//
// Every handler reads its arguments from the request in order (a missing
// one reads as 0, false or empty, and the Data Manager operation refuses it
// by its own checks), calls the operation of the same name on the
// process-wide Data Manager object with the connection's state as handle,
// empties the message (its ID stays) and appends the results. A failed
// operation is never a failed reply: it shows as false, 0 or an empty
// element, and the client fetches the reason with request 91 or 45. A
// request that a handler refuses on its own account (a bad name or a block
// of the wrong size) answers false without touching the Data Manager, so
// the connection's last error stays as it was. An echo handler leaves the
// request unchanged as its reply.
#pragma once

#include <cstdint>
#include <utility>

#include "datamanager/interface/data_manager.h"
#include "server/handlers/dm_msg.h"
#include "server/handlers/request_ids.h"

class ServerDM : public DM_Msg {
 public:
  ServerDM() = default;

  // The table: an ID with a row in requests.def runs its handler and
  // answers true; any other ID answers false, the message untouched, for
  // the dispatcher's no-handler reply.
  bool HandleRequest(std::uint32_t id, DM_GLOBAL* state, CMessage& message);
  // Whether the table holds a handler for id.
  static bool HasHandler(std::uint32_t id);

  // The handlers, one per row of requests.def: DM_Msg's, then the
  // server's own requests.
#define DM_REQUEST(id, handler) void handler(DM_GLOBAL* state, CMessage& message) override;
#define SERVER_REQUEST(id, handler) virtual void handler(DM_GLOBAL* state, CMessage& message);
#include "server/handlers/requests.def"

  // After an open: once per run, and only when the caller is the company
  // file's sole user, reads every record of the card file (member 11) along
  // its index 2 and releases each at once, so that later card reads find
  // their data cached; logs "cached %d card records" with the time taken.
  void SpeedupInitialFileAccess(DMHandle handle);
  // Test-only: sets whether that read has run (false: it runs at the next
  // open again); the previous setting. The server never calls it.
  bool SetInitialFileAccessDoneForTesting(bool done) { return std::exchange(fInitialFileAccessDone, done); }

 private:
  bool fInitialFileAccessDone = false;
};

// The process-wide request handlers.
extern ServerDM gServerDataManager;


// The Data Manager object the handlers call: GetDataManager() unless a test
// has put another in its place.
DM& dmHandlerDataManager();
// Test-only seam: substitutes the object the handlers call (null: back to
// GetDataManager()); the previous substitute. The server never calls it.
DM* dmSetHandlerDataManagerForTesting(DM* manager);
