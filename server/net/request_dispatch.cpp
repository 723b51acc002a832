#include "server/net/server_net.h"

#include "message/message.h"
#include "server/handlers/server_dm.h"

void ServerNet::DoMakeResponse(DM_GLOBAL* state, CMessage& message) {
  // Taken as unsigned, so that negative IDs fall outside the table too.
  const auto id = static_cast<std::uint32_t>(message.GetID());
  if (gServerDataManager.HandleRequest(id, state, message)) return;
  message.Empty();
  message.SetID(kNoHandlerReplyID);
}
