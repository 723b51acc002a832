// The request table: request ID to handler, one entry per ID 0 to 121,
// made from the rows of requests.def.
#include <array>
#include <cstddef>

#include "server/handlers/server_dm.h"

namespace {

using Handler = void (ServerDM::*)(DM_GLOBAL*, CMessage&);
using RequestTable = std::array<Handler, kRequestTableSize>;

// Every entry without a row stays null and its ID is answered as one
// without a handler. An ID past the table does not compile.
constexpr RequestTable makeRequestTable() {
  RequestTable table{};
#define DM_REQUEST(id, handler) table[id] = &ServerDM::handler;
#define SERVER_REQUEST(id, handler) table[id] = &ServerDM::handler;
#include "server/handlers/requests.def"
  return table;
}

constexpr RequestTable kRequestTable = makeRequestTable();

constexpr std::size_t handledIDs() {
  std::size_t count = 0;
  for (const Handler handler : kRequestTable) count += handler != nullptr;
  return count;
}

constexpr std::size_t requestRows() {
  std::size_t count = 0;
#define DM_REQUEST(id, handler) ++count;
#define SERVER_REQUEST(id, handler) ++count;
#include "server/handlers/requests.def"
  return count;
}

// No two rows name one ID; 89 IDs have a handler.
static_assert(handledIDs() == requestRows());
static_assert(handledIDs() == 89);

DM* gHandlerDataManagerForTesting = nullptr;

}  // namespace

ServerDM gServerDataManager;

bool ServerDM::HasHandler(std::uint32_t id) { return id < kRequestTable.size() && kRequestTable[id] != nullptr; }

bool ServerDM::HandleRequest(std::uint32_t id, DM_GLOBAL* state, CMessage& message) {
  if (!HasHandler(id)) return false;
  (this->*kRequestTable[id])(state, message);
  return true;
}

DM& dmHandlerDataManager() {
  return gHandlerDataManagerForTesting != nullptr ? *gHandlerDataManagerForTesting : GetDataManager();
}

DM* dmSetHandlerDataManagerForTesting(DM* manager) {
  DM* const previous = gHandlerDataManagerForTesting;
  gHandlerDataManagerForTesting = manager;
  return previous;
}
