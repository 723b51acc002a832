/*
 * Answers a request by rewriting its message in place, either through the installed handlers or,
 * when they cannot take it, as an empty reply with its own ID.
 */
#include "datamanager/net/request_dispatch.h"

#include "datamanager/state/dm_global.h"
#include "message/message.h"

namespace {

// Not owned: replacing the handlers deletes nothing, so whoever installs them also manages their
// lifetime.
ServerRequestHandlers* gInstalledHandlers = nullptr;

}  // namespace

ServerRequestHandlers* GetServerDM() { return gInstalledHandlers; }

ServerRequestHandlers* dmSetServerDM(ServerRequestHandlers* handlers) {
  ServerRequestHandlers* const previous = gInstalledHandlers;
  gInstalledHandlers = handlers;
  return previous;
}

void DM_GLOBAL::DoMakeResponse(DM_GLOBAL* state, CMessage& message) {
  // Taken as unsigned, so that negative IDs fall outside the table too.
  const auto id = static_cast<std::uint32_t>(message.GetID());
  ServerRequestHandlers* const handlers = GetServerDM();
  if (id < kRequestTableSize && handlers != nullptr && handlers->HandleRequest(id, state, message)) return;
  message.Empty();
  message.SetID(kNoHandlerReplyID);
}
