/*
 * Accepts clients, pairs each socket with a connection and a data manager state, and routes the
 * loop's events to them. An event reaches SendResponse, which finds the connection by socket
 * number and lets it read; complete requests come back through ProcessMessage, whose handler
 * answers, asks for a retry or asks to quit by way of the variables below. Afterwards SendResponse
 * ends the connection or brings its watch up to date. Connections and states sit in two maps under
 * the same socket number, and EndConnection takes both apart before the socket closes. The data
 * manager starts and stops all this through the table of functions near the end.
 */
#include "datamanager/state/state_start.h"
#include "server/net/server_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>
#include <new>
#include <optional>
#include <vector>

#include "datamanager/engine/dm_codes.h"
#include "datamanager/interface/data_manager.h"
#include "datamanager/state/connection_entry.h"
#include "datamanager/state/dm_global.h"
#include "foundation/cfile.h"
#include "foundation/system_log.h"
#include "message/message.h"
#include "server/handlers/connections.h"
#include "server/net/server_net.h"
#include "server/net/server_settings.h"
#include "server/net/service_advertiser.h"

// Holds plain pointers: EndConnection deletes the state it finds here. ReplaceGlobalsEntry and
// ForgetState change entries without deleting anything, so a state they take out is no longer this
// map's to free.
std::map<int, DM_GLOBAL*> ServerNet::m_globalsMap;
std::unique_ptr<ServerListener> ServerNet::sServerSocket;
std::unique_ptr<ServiceAdvertiser> ServerNet::sNetService;
EventLoop* ServerNet::sRunLoop = nullptr;
// When set, StartListening uses this port and does not read the port setting.
std::optional<std::uint16_t> ServerNet::sStartPort;

namespace {

// Bounds one burst of accepts so that other watches get their turn; the level-triggered watch
// reports the rest of the queue in the next round.
constexpr int kAcceptsPerEvent = 64;
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// The connection whose request is being served, how many times that
// request was put back before, and the delay its handler asked to put it
// back for; and whether the quit request's reply is what the loop waits for.
int gServingSocket = -1;
// -1 while no request is being served, 0 the first time a request is served, then one more for
// each time it was put back.
int gServingTimesParked = -1;
std::optional<std::chrono::milliseconds> gRetryAfter;
bool gQuitPending = false;
int gQuitSocket = -1;
bool gQuitDone = false;

// Both marks are cleared before the loop is told to stop, so ending the quitting connection
// afterwards does not come here a second time.
void StopForQuit() {
  gQuitPending = false;
  gQuitSocket = -1;
  gQuitDone = true;
  if (ServerNet::sRunLoop != nullptr) ServerNet::sRunLoop->Stop();
}

}  // namespace

// ---- the listening socket ------------------------------------------------

ServerListener::ServerListener(EventLoop& loop, int socket, std::uint16_t port)
    : fLoop(loop), fSocket(socket), fPort(port) {}

// Once the listener object exists it owns the socket, so the later failure returns need no close
// of their own. Its destructor copes with a half-made listener, since ids of 0 are unknown to the
// loop and are ignored.
std::unique_ptr<ServerListener> ServerListener::Open(EventLoop& loop, std::uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return nullptr;
  std::unique_ptr<ServerListener> listener(new (std::nothrow) ServerListener(loop, s, port));
  if (listener == nullptr) {
    close(s);
    return nullptr;
  }
  // A restarted server must not wait for the old connections' TIME_WAIT.
  const int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(port);
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return nullptr;
  if (listen(s, SOMAXCONN) != 0) return nullptr;
  socklen_t length = sizeof address;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return nullptr;
  // Read back from the system because port 0 asks it to choose one; the advertiser needs the real
  // number.
  listener->fPort = ntohs(address.sin_port);
  listener->fWatch = loop.Watch(s, EPOLLIN, [](std::uint32_t events) { ServerNet::AcceptConnection(events); });
  if (listener->fWatch == 0) return nullptr;
  listener->ArmSweep();
  return listener;
}

// Each EndConnection erases its entry, so begin() moves on until the map is empty. The timers hold
// this listener's address and must be cancelled before it is gone.
ServerListener::~ServerListener() {
  while (!fConnections.empty()) EndConnection(fConnections.begin()->first);
  fLoop.CancelTimer(fResume);
  fLoop.CancelTimer(fSweep);
  fLoop.Unwatch(fWatch);
}

void ServerListener::ArmSweep() {
  // A stalled request ends within a quarter of the time-out after it is due.
  const auto timeout = std::chrono::milliseconds(GetServerSettings().request_timeout_ms);
  // A time-out of 2000 ms sweeps every 500 ms; 20 ms would give 5 and is raised to 10, and 60000
  // ms would give 15000 and is lowered to 1000.
  const auto period = std::clamp<std::chrono::milliseconds>(timeout / 4, std::chrono::milliseconds(10),
                                                             std::chrono::milliseconds(1000));
  fSweep = fLoop.AddTimer(EventLoop::Clock::now() + period, [this] {
    fSweep = 0;
    SweepStalled();
  });
}

void ServerListener::SweepStalled() {
  const auto timeout = std::chrono::milliseconds(GetServerSettings().request_timeout_ms);
  const auto now = EventLoop::Clock::now();
  // Collected first, because EndConnection erases from the map being walked.
  std::vector<int> stalled;
  for (const auto& [socket, connection] : fConnections) {
    if (connection->IsStalled(now, timeout)) stalled.push_back(socket);
  }
  for (const int socket : stalled) {
    SystemLog("connection %d: no byte of its request for %u ms; connection ended", socket,
              GetServerSettings().request_timeout_ms);
    EndConnection(socket);
  }
  // The ended connections gave their held bytes back to the budget, which may leave room for
  // starved ones.
  if (!stalled.empty()) ResumeStarved();
  // Timers fire once, so each sweep must arm the next.
  ArmSweep();
}

void ServerListener::AfterEvents(ServerConnection& connection) {
  // Entered before ResumeStarved runs, so a connection that starved while room has since returned
  // is resumed in the same step.
  if (connection.IsStarved()) fStarved.insert(connection.Socket());
  ResumeStarved();
}

void ServerListener::ResumeStarved() {
  if (fStarved.empty() || fBudget.Room() == 0) return;
  // Walks a set of its own, because EndConnection below erases from fStarved and would otherwise
  // invalidate the loop's iterator. A moved-from set has no promised content, hence the clear.
  const std::set<int> starved = std::move(fStarved);
  fStarved.clear();
  for (const int socket : starved) {
    ServerConnection* const connection = Find(socket);
    if (connection == nullptr) continue;
    // The starved mark must go before UpdateWatch, which would otherwise still want no events. If
    // the room is used up again by the time it reads, the connection starves anew and AfterEvents
    // puts it back in the set.
    connection->Resume();
    if (!connection->UpdateWatch(fLoop)) {
      SystemLog("connection %d: cannot change what the loop watches; connection ended", socket);
      EndConnection(socket);
    }
  }
}

// The first refusal of a peer at its limit is logged and later ones are only counted. With four
// refusals, one line was written at the time and this adds "3 more" when a connection of that peer
// ends. Resetting both fields lets the next refusal be logged again.
void ServerListener::PeerEnded(std::uint32_t address) {
  const auto it = fPeers.find(address);
  if (it == fPeers.end()) return;
  Peer& peer = it->second;
  if (peer.connections > 0) --peer.connections;
  if (peer.refusal_logged && peer.unlogged_refusals > 0) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    SystemLog("connections from %s: %u more refused at the limit", text, peer.unlogged_refusals);
  }
  peer.refusal_logged = false;
  peer.unlogged_refusals = 0;
  if (peer.connections == 0) fPeers.erase(it);
}

ServerConnection* ServerListener::Find(int socket) {
  const auto it = fConnections.find(socket);
  return it == fConnections.end() ? nullptr : it->second.get();
}

void ServerListener::PauseAccepting() {
  // A set fResume means a pause is already running; a second timer would overwrite the id the
  // destructor needs for cancelling.
  if (fResume != 0) return;
  fLoop.Modify(fWatch, 0);
  fResume = fLoop.AddTimer(EventLoop::Clock::now() + kAcceptPause, [this] {
    fResume = 0;
    fLoop.Modify(fWatch, EPOLLIN);
  });
}

void ServerListener::Accept() {
  for (int i = 0; i < kAcceptsPerEvent; ++i) {
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    // The new socket must be non-blocking, since the connection reads and writes until the system
    // answers EAGAIN.
    const int s = accept4(fSocket.get(), reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // Out of descriptors or memory: the waiting connection stays queued,
      // and accepting again at once would only spin.
      SystemLog("accept failed: %s; accepting again shortly", std::strerror(errno));
      PauseAccepting();
      return;
    }
    std::unique_ptr<ServerConnection> connection(
        new (std::nothrow) ServerConnection(s, GetServerSettings().max_request_length, fBudget));
    if (connection == nullptr) {
      close(s);
      continue;
    }
    // From here on the connection owns the socket: every `continue` closes it.
    const std::uint32_t cap = GetServerSettings().max_connections;
    // Tested after accepting, so that a refused client leaves the queue and is closed. Left in the
    // queue, it would make the level-triggered watch fire round after round.
    if (fConnections.size() >= cap) {
      if (fCapRefusals.logged) {
        ++fCapRefusals.unlogged;
      } else {
        SystemLog("connection refused: %u connections are served already", cap);
        fCapRefusals.logged = true;
      }
      continue;
    }
    const std::uint32_t address = peerLength >= sizeof peer ? peer.sin_addr.s_addr : 0;
    // Looked up with find, so that a refused client creates no entry.
    const auto peerEntry = fPeers.find(address);
    if (peerEntry != fPeers.end() && peerEntry->second.connections >= GetServerSettings().max_connections_per_peer) {
      Peer& from = peerEntry->second;
      if (from.refusal_logged) {
        ++from.unlogged_refusals;
      } else {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &address, text, sizeof text);
        SystemLog("connection from %s refused: %u connections from it are served already", text,
                  from.connections);
        from.refusal_logged = true;
      }
      continue;
    }
    if (firstDMGVar == nullptr) continue;
    // Every connection starts from its own copy of the first state, so none can be served before
    // StartListening has set one.
    std::unique_ptr<DM_GLOBAL> state(new (std::nothrow) DM_GLOBAL(*firstDMGVar));
    if (state == nullptr) continue;
    // Entries are erased before their sockets close, so a reused number
    // never finds one; an entry here would be another connection's.
    if (ServerNet::m_globalsMap.count(s) != 0) {
      SystemLog("connection %d: socket already has a state; connection refused", s);
      continue;
    }
    // The callback keeps the socket number, not a pointer, and SendResponse looks the connection
    // up each time; one that has ended is simply not found.
    connection->SetWatch(fLoop.Watch(s, EPOLLIN, [s](std::uint32_t events) { ServerNet::SendResponse(s, events); }),
                         EPOLLIN);
    if (connection->Watch() == 0) continue;
    connection->SetPeer(address);
    // Counted only when no refusal can follow, so that each count is matched by one PeerEnded.
    ++fPeers[address].connections;
    ServerNet::m_globalsMap.emplace(s, state.release());
    fConnections.emplace(s, std::move(connection));
  }
}

// Ends a connection in a fixed order: out of the maps and the loop first, then its state, and the
// socket last. The local pointer keeps the descriptor open until the return, so the system cannot
// hand out the same number while the old state is still being closed. Callers that want starved
// connections to use the freed budget call ResumeStarved themselves.
void ServerListener::EndConnection(int socket) {
  const auto it = fConnections.find(socket);
  if (it == fConnections.end()) return;
  const std::unique_ptr<ServerConnection> connection = std::move(it->second);
  fConnections.erase(it);
  // Left behind, the number could later name a new connection that is not starved.
  fStarved.erase(socket);
  fLoop.Unwatch(connection->Watch());
  PeerEnded(connection->Peer());
  // Refusals at the cap are summed up once there is room again, and the reset lets the next full
  // spell log its first refusal.
  if (fCapRefusals.logged && fConnections.size() < GetServerSettings().max_connections) {
    if (fCapRefusals.unlogged > 0) {
      SystemLog("%u more connections refused at the connection cap", fCapRefusals.unlogged);
    }
    fCapRefusals = Refusals{};
  }

  const auto entry = ServerNet::m_globalsMap.find(socket);
  if (entry != ServerNet::m_globalsMap.end()) {
    DM_GLOBAL* const state = entry->second;
    // The data manager works on a current state, so this one must be made current before its file
    // is closed; on failure the close is skipped rather than done for another state.
    if (GetDataManager().DMSync(state->GetHandle())) {
      state->CloseDataFile(true);
    } else {
      SystemLog("connection %d: its state could not be made current; its company file is left open", socket);
    }
    // The entry goes before the state, so no lookup can return a deleted one.
    ServerNet::m_globalsMap.erase(entry);
    delete state;
  }
  // The quit reply can no longer be delivered, and without this the loop would wait for it for
  // good.
  if (gQuitPending && gQuitSocket == socket) StopForQuit();
  // The socket closes with connection, after its entry is gone.
}

// ---- the network's statics --------------------------------------------

DMError ServerNet::ServerSocketCreate(std::uint16_t port) {
  // Already listening counts as success, and the port asked for is then ignored.
  if (sServerSocket != nullptr) return {};
  if (sRunLoop == nullptr) return dmError(kDMListenFailed, 0);
  // Replies go out with MSG_NOSIGNAL; this covers every other write to a closed peer.
  std::signal(SIGPIPE, SIG_IGN);
  sServerSocket = ServerListener::Open(*sRunLoop, port);
  if (sServerSocket == nullptr) {
    SystemLog("could not listen on port %u: %s", unsigned{port}, std::strerror(errno));
    return dmError(kDMListenFailed, 0);
  }
  // Cleared only once listening works, so a server started again in the same process does not look
  // as if it had already quit.
  gQuitDone = false;
  const std::uint16_t bound = sServerSocket->Port();
  SystemLog("listening on port %u", unsigned{bound});

  sNetService = dmMakeServiceAdvertiser(*sRunLoop);
  if (sNetService == nullptr || !sNetService->Register(kServiceType, bound, NetServiceCallBack)) {
    // The listening socket stays open: clients that know the address can still connect, and
    // StartListening treats this error as success.
    sNetService.reset();
    SystemLog("the service could not be advertised; the server runs unadvertised");
    return dmError(kDMAdvertiseFailed, 0);
  }
  return {};
}

DMError ServerNet::ServerSocketRelease() {
  // Withdrawn first, so that the service is not offered after its port has closed.
  if (sNetService != nullptr) {
    sNetService->Withdraw();
    sNetService.reset();
  }
  sServerSocket.reset();
  return {};
}

void ServerNet::NetServiceCallBack(ServiceEvent event) {
  if (sNetService == nullptr) return;
  switch (event) {
    case ServiceEvent::kEstablished:
      SystemLog("advertised as \"%s\"", sNetService->Name().c_str());
      break;
    case ServiceEvent::kCollision:
      sNetService->Rename();
      SystemLog("service name taken; advertising as \"%s\"", sNetService->Name().c_str());
      break;
    case ServiceEvent::kFailure:
      SystemLog("service advertising failed; withdrawn, the server runs unadvertised");
      sNetService->Withdraw();
      sNetService.reset();
      break;
  }
}

void ServerNet::AcceptConnection(std::uint32_t) {
  if (sServerSocket != nullptr) sServerSocket->Accept();
}

// Runs for socket events and, with events 0, for the timer of a request that was put back.
// Whatever the connection did, its watch is adjusted afterwards, because a waiting reply, a
// put-back request or an empty budget changes what it should hear of.
void ServerNet::SendResponse(int socket, std::uint32_t events) {
  if (sServerSocket == nullptr) return;
  ServerConnection* const connection = sServerSocket->Find(socket);
  if (connection == nullptr) return;
  if (connection->OnEvents(events) == ServerConnection::Outcome::kEnd) {
    if (gQuitPending && gQuitSocket == socket && !connection->HasPendingOutput()) StopForQuit();
    sServerSocket->EndConnection(socket);
    sServerSocket->ResumeStarved();
    return;
  }
  // The quit reply has gone out whole, so the loop can stop. While part of it still waits, control
  // passes on to watch for EPOLLOUT, and a later event arrives here once the queue is empty.
  if (gQuitPending && gQuitSocket == socket && !connection->HasPendingOutput()) {
    StopForQuit();
    return;
  }
  if (!connection->UpdateWatch(*sRunLoop)) {
    SystemLog("connection %d: cannot change what the loop watches; connection ended", socket);
    sServerSocket->EndConnection(socket);
    sServerSocket->ResumeStarved();
    return;
  }
  sServerSocket->AfterEvents(*connection);
}

// False makes the connection end; true means the request was answered or put back. The handler
// turns message from request into reply in place.
bool ServerNet::ProcessMessage(int socket, CMessage& message) {
  if (!message.IsValid()) return false;
  // Looked up for each request, since ReplaceGlobalsEntry may have put another state under this
  // socket.
  const auto entry = m_globalsMap.find(socket);
  ServerConnection* const connection = sServerSocket != nullptr ? sServerSocket->Find(socket) : nullptr;
  if (entry == m_globalsMap.end() || connection == nullptr) return false;
  // Set only around the handler, so that QuitServer and RetryRequestLater know which request is
  // meant and can tell when there is none.
  gServingSocket = socket;
  gServingTimesParked = connection->TimesParked();
  gRetryAfter.reset();
  DoMakeResponse(entry->second, message);
  gServingSocket = -1;
  gServingTimesParked = -1;
  if (gRetryAfter) {
    // Park copies message as the handler left it, so a handler that asks for a retry must leave
    // the request unchanged.
    connection->Park(*sRunLoop, message, *gRetryAfter);
    gRetryAfter.reset();
    return true;
  }
  connection->SendReply(message);
  return true;
}

// Counts states rather than sockets: a connection whose state was removed by ForgetState no longer
// counts.
std::int16_t ServerNet::GetClientCount() { return static_cast<std::int16_t>(m_globalsMap.size()); }

std::uint32_t ServerNet::ConnectedUsers() { return static_cast<std::uint32_t>(m_globalsMap.size()); }

// The open-database registry's totals: users registered on every open
// company file, and the files themselves.
std::int32_t ServerNet::GetUsersConnectedToServer() {
  return static_cast<std::int32_t>(DM_GLOBAL::m_databases.GetUserCount());
}
std::int32_t ServerNet::GetOpenDatabaseCount() {
  return static_cast<std::int32_t>(DM_GLOBAL::m_databases.GetOpenDatabaseCount());
}

void ServerNet::QuitServer() {
  // Outside a request there is no reply to wait for, so the loop stops at once. Within one, the
  // stop waits until that connection's reply is sent or the connection ends.
  if (gServingSocket < 0) {
    StopForQuit();
    return;
  }
  gQuitPending = true;
  gQuitSocket = gServingSocket;
}

bool ServerNet::ReplaceGlobalsEntry(DM_GLOBAL* from, DM_GLOBAL* to) {
  for (auto& entry : m_globalsMap) {
    if (entry.second == from) {
      entry.second = to;
      return true;
    }
  }
  return false;
}

// ---- what the handlers and the data manager ask of the connections ------------

namespace {

// The first state's start (dmStartListening's contract).
DMError StartListening(DM_GLOBAL& state) {
  // With no loop set there is nothing to listen with, and that counts as success.
  if (ServerNet::sRunLoop == nullptr) return {};
  if (firstDMGVar == nullptr) firstDMGVar = &state;
  if (ServerNet::sServerSocket != nullptr) return {};
  const std::optional<std::uint16_t> port = ServerNet::sStartPort ? ServerNet::sStartPort : dmReadPortSetting();
  if (!port) {
    CFile::LogError(kServerNoteName, kPortOutOfRangeNote);
    SystemLog("%s", kPortOutOfRangeNote);
    return dmError(kDMBadPort, 0);
  }
  const DMError opened = ServerNet::ServerSocketCreate(*port);
  // Only a failure to listen is passed on.
  if (opened.fErrorCode == kDMListenFailed) {
    CFile::LogError(kServerNoteName, kPortFailedNote);
    return opened;
  }
  return {};  // unadvertised is no failure
}

// A state's end: its connection, if any, forgets it.
bool ForgetState(DM_GLOBAL* state) {
  // The state is not deleted here. A connection left without one stays open until its next
  // request, which ProcessMessage turns down.
  for (auto it = ServerNet::m_globalsMap.begin(); it != ServerNet::m_globalsMap.end(); ++it) {
    if (it->second == state) {
      ServerNet::m_globalsMap.erase(it);
      return true;
    }
  }
  return false;
}

bool StopListening() {
  // Read before the release, which clears the pointer.
  const bool open = ServerNet::sServerSocket != nullptr;
  ServerNet::ServerSocketRelease();
  return open;
}

// Static storage is needed because the data manager is given this table's address.
constexpr DMConnectionEntry kConnectionEntry{&ForgetState, &ServerNet::ReplaceGlobalsEntry,
                                             &ServerNet::GetClientCount, &StartListening, &StopListening};

// Installed with this layer: whatever links the map serves its states to
// the data manager from the first state on.
[[maybe_unused]] const bool gConnectionEntryInstalled = (dmInstallConnectionEntry(&kConnectionEntry), true);

}  // namespace

int server_handlers::SocketOf(const DM_GLOBAL* state) {
  for (const auto& [socket, connectionState] : ServerNet::m_globalsMap) {
    if (connectionState == state) return socket;
  }
  return -1;
}

DM_GLOBAL* server_handlers::StateOf(int socket) {
  const auto entry = ServerNet::m_globalsMap.find(socket);
  return entry != ServerNet::m_globalsMap.end() ? entry->second : nullptr;
}

void server_handlers::QuitServer() { ServerNet::QuitServer(); }

int server_handlers::TimesRequestWaited() { return gServingTimesParked; }

void server_handlers::RetryRequestLater(std::chrono::milliseconds delay) {
  // Only notes the delay; the request is put back after the handler returns, and a second call
  // replaces the first delay. Outside a request the call does nothing.
  if (gServingSocket >= 0) gRetryAfter = delay;
}

bool dmServerQuitRequested() { return gQuitDone; }

// True from the request to quit until its reply is out, and while it is true connections serve no
// further requests. dmServerQuitRequested becomes true only after that.
bool dmServerQuitPending() { return gQuitPending; }
