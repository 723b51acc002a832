// The seam between the connections and the request handlers: dispatch of a
// request's ID to its handler, which rewrites the message in place as the
// reply (DM_GLOBAL::DoMakeResponse).
#pragma once

#include <cstdint>

class CMessage;
class DM_GLOBAL;

// Request IDs 0 to kRequestTableSize - 1 may have a handler.
inline constexpr std::uint32_t kRequestTableSize = 122;
// The reply's ID for a request without a handler (the reply is empty).
inline constexpr std::int32_t kNoHandlerReplyID = -2;
// After the reply to this request is sent, the connection ends.
inline constexpr std::int32_t kDisconnectRequestID = 114;

class ServerRequestHandlers {
 public:
  virtual ~ServerRequestHandlers() = default;
  // Handles request id (below kRequestTableSize) for the connection's state:
  // the message becomes the reply. False when id has no handler; the
  // message is then left for the dispatcher's own reply.
  virtual bool HandleRequest(std::uint32_t id, DM_GLOBAL* state, CMessage& message) = 0;
};

// The handlers in force; null until the server installs its own, and every
// request is then answered as one without a handler.
ServerRequestHandlers* GetServerDM();
// Installs handlers (null for none); returns the previous ones.
ServerRequestHandlers* dmSetServerDM(ServerRequestHandlers* handlers);
