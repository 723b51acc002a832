/*
 * Hands each message to one process-wide handler object by its ID, and turns it into an empty
 * kNoHandlerReplyID reply when nothing takes it.
 */
#include "datamanager/request_dispatch.h"

#include "datamanager/dm_global.h"
#include "message/message.h"

namespace {

ServerRequestHandlers* gServerDataManager = nullptr;

}  // namespace

ServerRequestHandlers* GetServerDM() { return gServerDataManager; }

// Frees nothing: the replaced pointer goes back to the caller, and null uninstalls.
ServerRequestHandlers* dmSetServerDM(ServerRequestHandlers* handlers) {
  ServerRequestHandlers* const previous = gServerDataManager;
  gServerDataManager = handlers;
  return previous;
}

void DM_GLOBAL::DoMakeResponse(DM_GLOBAL* state, CMessage& message) {
  // Taken as unsigned, so that negative IDs fall outside the table too.
  const auto id = static_cast<std::uint32_t>(message.GetID());
  ServerRequestHandlers* const handlers = GetServerDM();
  // An ID of -1 has become 4294967295 and fails the range test before the handler is called.
  if (id < kRequestTableSize && handlers != nullptr && handlers->HandleRequest(id, state, message)) return;
  // A handler that answers false loses whatever it had put in the message.
  message.Empty();
  message.SetID(kNoHandlerReplyID);
}
