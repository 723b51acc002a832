// The server's network front: the listening socket (IPv4, any local
// address), its connections (one ServerConnection and one DM_GLOBAL each,
// the state found through ServerNet::m_globalsMap) and its advertising.
// Everything runs on ServerNet::sRunLoop; the ServerNet statics declared in
// server_net.h are the interface:
//
// - ServerSocketCreate (port): opens the socket (port 0: the system
//   chooses) and advertises the bound port. Success when a socket is open
//   already. kDMListenFailed (function 0) when no loop is installed or the socket
//   cannot be opened; kDMAdvertiseFailed (function 0) when advertising cannot start (the
//   socket stays open, the server runs unadvertised).
// - ServerSocketRelease: withdraws the service and ends every connection
//   (its company file closed, forced) and the socket. Always succeeds.
// - AcceptConnection, SendResponse: the loop's callbacks of the listening
//   socket and of a connection.
// - ProcessMessage (socket, message): false, nothing sent, when the request
//   is not valid (CMessage::IsValid); else DoMakeResponse and the reply
//   sent, or, when the handler put the request back
//   (server_handlers::RetryRequestLater), the request kept by its
//   connection for later and nothing sent.
// - Time-outs: a sweep every quarter of the request time-out (at most 1 s)
//   ends the connections whose begun request stalled (ServerConnection::
//   IsStalled), with a log line each.
// - GetClientCount, ConnectedUsers: connections now (m_globalsMap's size).
// - GetUsersConnectedToServer, GetOpenDatabaseCount: counts of the
//   open-database registry.
// - QuitServer: the loop stops once the current request's reply is sent;
//   dmServerQuitRequested tells the shell why Run returned.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "dmtypes/dm_error.h"
#include "foundation/posix_io.h"
#include "server/net/byte_budget.h"
#include "server/net/event_loop.h"
#include "server/net/server_connection.h"

class DM_GLOBAL;

// The advertised service type (the original's trailing dot dropped).
inline constexpr char kServiceType[] = "_zentrovalis13._tcp";
// The error note written when the listening socket fails at start.
inline constexpr char kServerNoteName[] = "Zentrovalis DM Message";
inline constexpr char kPortOutOfRangeNote[] = "Specified port is out of range.";
inline constexpr char kPortFailedNote[] = "Could not connect to the specified port.";

class ServerListener {
 public:
  // A listening socket on port, watched by loop; null when it cannot be
  // made (errno tells why).
  static std::unique_ptr<ServerListener> Open(EventLoop& loop, std::uint16_t port);
  // Ends every connection, then closes the socket.
  ~ServerListener();
  ServerListener(const ServerListener&) = delete;
  ServerListener& operator=(const ServerListener&) = delete;

  std::uint16_t Port() const { return fPort; }
  // Accepts what waits: each connection gets a copy of firstDMGVar as its
  // state; beyond the connection cap or its peer's, or without firstDMGVar,
  // it is closed at once. A refusal is logged once for the cap and once for
  // each peer; the further ones are counted and logged as a total once the
  // count drops below the cap. Running out of descriptors pauses accepting
  // for a moment.
  void Accept();
  ServerConnection* Find(int socket);
  // Ends a connection: its state made current and its company file closed
  // (forced), its map entry erased, the state deleted, then the socket
  // closed. Unknown sockets are ignored.
  void EndConnection(int socket);
  std::size_t ConnectionCount() const { return fConnections.size(); }
  // What the connections hold waiting, summed.
  const ByteBudget& Budget() const { return fBudget; }
  // After a connection's events: a connection the budget stopped is noted,
  // and those stopped read again once the budget has room.
  void AfterEvents(ServerConnection& connection);
  void ResumeStarved();

 private:
  // Connections of one peer address, and its refusals not yet logged.
  struct Peer {
    std::uint32_t connections = 0;
    std::uint32_t unlogged_refusals = 0;
    bool refusal_logged = false;
  };
  // Refusals of one cap: the first logged, the rest counted.
  struct Refusals {
    std::uint32_t unlogged = 0;
    bool logged = false;
  };

  ServerListener(EventLoop& loop, int socket, std::uint16_t port);
  void PauseAccepting();
  // Ends the connections whose begun request stalled past the time-out,
  // then arms the next sweep.
  void SweepStalled();
  void ArmSweep();
  void PeerEnded(std::uint32_t address);

  EventLoop& fLoop;
  foundation::FileDescriptor fSocket;
  std::uint16_t fPort;
  EventLoop::WatchId fWatch = 0;
  EventLoop::TimerId fResume = 0;
  EventLoop::TimerId fSweep = 0;
  ByteBudget fBudget;
  std::map<int, std::unique_ptr<ServerConnection>> fConnections;
  std::map<std::uint32_t, Peer> fPeers;
  Refusals fCapRefusals;
  std::set<int> fStarved;
};

// True once QuitServer has stopped the loop (cleared by the next socket).
bool dmServerQuitRequested();
// True from QuitServer until the loop stops: no further request is served.
bool dmServerQuitPending();
