// DM_Msg: the request-handler interface. One operation per Data Manager
// operation that a client's request may name (the DM_REQUEST rows of
// requests.def, in the interface's own order), each taking the
// connection's state and its request, which the operation rewrites in
// place as the reply.
#pragma once

class CMessage;
class DM_GLOBAL;

// No destructor and no fields: the one implementation (ServerDM) lives from
// static initialisation to the end of the process.
class DM_Msg {
 public:
#define DM_REQUEST(id, handler) virtual void handler(DM_GLOBAL* state, CMessage& message) = 0;
#define SERVER_REQUEST(id, handler)
#include "server/handlers/requests.def"

 protected:
  DM_Msg() = default;
  ~DM_Msg() = default;
  DM_Msg(const DM_Msg&) = delete;
  DM_Msg& operator=(const DM_Msg&) = delete;
};
