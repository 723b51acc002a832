// The list requests, whose subsystem this server does not have yet: each
// answers as a build that returned no list, and logs why.
#include "foundation/system_log.h"
#include "server/handler_support.h"

using namespace server_handlers;

namespace {

// b false, an empty list, builder error 0: a build that returned no list.
// 117 would carry the sorter's elements between the list and the error;
// none are decoded, so there are none to send back.
void AnswerNoList(CMessage& message, const char* operation) {
  SystemLog("ServerDM::%s - lists are not built yet", operation);
  message.Empty();
  message.Add(false);
  message.Add(static_cast<char**>(nullptr));
  message.Add(0);
}

}  // namespace

void ServerDM::DMBuildList(DM_GLOBAL*, CMessage& message) { AnswerNoList(message, "DMBuildList"); }
void ServerDM::DMBuildLinkList(DM_GLOBAL*, CMessage& message) { AnswerNoList(message, "DMBuildLinkList"); }
