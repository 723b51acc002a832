// The server's network: the socket-to-state map, the listening socket, its
// advertising and the loop they run on, with the calls that drive them.
// Everything runs on sRunLoop (server_listener.h tells what each call does).
// The data manager reaches the map and the listener only through the
// connection entry this layer installs (datamanager/state/connection_entry.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "dmtypes/dm_error.h"

class CMessage;
class DM_GLOBAL;
class EventLoop;
class ServerListener;
class ServiceAdvertiser;
enum class ServiceEvent;

class ServerNet {
 public:
  static DMError ServerSocketCreate(std::uint16_t port);
  static DMError ServerSocketRelease();
  static void NetServiceCallBack(ServiceEvent event);
  static void AcceptConnection(std::uint32_t events);
  static void SendResponse(int socket, std::uint32_t events);
  static bool ProcessMessage(int socket, CMessage& message);
  // The request table's reply to the request, written over it; a request
  // without a handler gets the empty kNoHandlerReplyID reply.
  static void DoMakeResponse(DM_GLOBAL* state, CMessage& message);
  static std::int16_t GetClientCount();
  static std::uint32_t ConnectedUsers();
  static std::int32_t GetUsersConnectedToServer();
  static std::int32_t GetOpenDatabaseCount();
  static void QuitServer();
  // Re-points the connection whose state is `from` to `to`; false when no
  // connection holds `from`.
  static bool ReplaceGlobalsEntry(DM_GLOBAL* from, DM_GLOBAL* to);

  // Connection socket to its state; one entry per live connection.
  static std::map<int, DM_GLOBAL*> m_globalsMap;
  static std::unique_ptr<ServerListener> sServerSocket;
  static std::unique_ptr<ServiceAdvertiser> sNetService;
  // The loop that serves the network; none (tests of states) opens no socket.
  static EventLoop* sRunLoop;
  // The port the first state's start listens on in place of "Port" (the
  // program's --port); none: "Port" is read.
  static std::optional<std::uint16_t> sStartPort;
};
