// What the handlers ask of the connections the socket layer above serves.
// Declared here and defined by server/net (server_listener.cpp), so that
// the include still points down.
#pragma once

class DM_GLOBAL;

namespace server_handlers {

// The socket of the connection whose state is `state`; -1 for none.
int SocketOf(const DM_GLOBAL* state);
// The state the connection on `socket` is served with now; null for none.
DM_GLOBAL* StateOf(int socket);
// Stops the server once the reply to the request being served is out
// (ServerNet::QuitServer).
void QuitServer();

}  // namespace server_handlers
