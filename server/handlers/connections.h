// What the handlers ask of the connections the socket layer above serves.
// Declared here and defined by server/net (server_listener.cpp), so that
// the include still points down.
#pragma once

#include <chrono>

class DM_GLOBAL;

namespace server_handlers {

// The socket of the connection whose state is `state`; -1 for none.
int SocketOf(const DM_GLOBAL* state);
// The state the connection on `socket` is served with now; null for none.
DM_GLOBAL* StateOf(int socket);
// Stops the server once the reply to the request being served is out
// (ServerNet::QuitServer).
void QuitServer();
// How many times the request being served was put back (RetryRequestLater);
// -1 when it is not served from a connection's loop, where nothing can be
// put back and a wait holds the caller's thread.
int TimesRequestWaited();
// Puts the request being served back: no reply goes out now, and after
// `delay` it is served again as it came, while the connection serves
// nothing else. The handler leaves the message untouched.
void RetryRequestLater(std::chrono::milliseconds delay);

}  // namespace server_handlers
