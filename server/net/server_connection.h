// ServerConnection: one client's socket with its reassembly buffer and its
// output queue. Requests are served one at a time in arrival order; while a
// reply waits to go out, no further request of this connection is read or
// served, so a slow reader holds back only itself.
//
// What it holds waiting (the request bytes not yet served and the reply
// bytes not yet sent) counts against the server's ByteBudget. The first
// kFreeRequestBytes of a request are always read; beyond them a connection
// reads only what the budget has room for, and with none it stops reading
// (starved) until the listener sees room return (Resume).
//
// A request may be put back by its handler (Park): it is served again when
// its timer fires, and the connection reads and serves nothing else
// meanwhile, so its requests keep their order.
//
// Each request is taken into the connection's one message, which its
// handler turns into the reply: the message's block serves request after
// request, so that an ordinary request costs no allocation. A block grown
// past kKeptMessageBytes goes back once its reply is out of the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/posix_io.h"
#include "message/message.h"
#include "server/net/byte_budget.h"
#include "server/net/event_loop.h"
#include "server/net/message_framing.h"

class ServerConnection {
 public:
  enum class Outcome { kKeep, kEnd };
  // Request bytes a connection may always hold, whatever the budget: small
  // requests are served while large ones wait for room.
  static constexpr std::size_t kFreeRequestBytes = 64 * 1024;
  // The served message's block is kept up to this size for the next request.
  static constexpr std::uint32_t kKeptMessageBytes = 64 * 1024;

  // Takes ownership of a connected, non-blocking socket; `budget` outlives it.
  ServerConnection(int socket, std::uint32_t max_request_length, ByteBudget& budget);
  ~ServerConnection();
  ServerConnection(const ServerConnection&) = delete;
  ServerConnection& operator=(const ServerConnection&) = delete;

  int Socket() const { return fSocket.get(); }
  EventLoop::WatchId Watch() const { return fWatch; }
  // The watch made for this socket, with the events it was made for.
  void SetWatch(EventLoop::WatchId watch, std::uint32_t events) {
    fWatch = watch;
    fWatchedEvents = events;
  }
  // Changes the watch's events to WantedEvents() when they differ.
  bool UpdateWatch(EventLoop& loop);

  // The loop's events for this socket (none: a put-back request's timer
  // fired): sends what waits, serves a put-back request that is due, reads
  // what arrived and serves each complete request (ServerNet::ProcessMessage).
  // kEnd when the connection is to end: peer closed, a read or write error,
  // bad framing, a complete request that is not valid, or the disconnect
  // request's reply sent. The caller ends it; nothing here closes it.
  Outcome OnEvents(std::uint32_t events);
  // Sends the reply now as far as the socket takes it; the rest is copied
  // into the output queue. A write error ends the connection at the next
  // step of OnEvents.
  void SendReply(const CMessage& reply);
  // Keeps the request, unanswered, to be served again after `delay` on
  // `loop` (ServerNet::SendResponse with no events).
  void Park(EventLoop& loop, CMessage& request, std::chrono::milliseconds delay);
  // How many times in a row the request now served was put back.
  int TimesParked() const { return fTimesParked; }
  bool IsParked() const { return fParked != nullptr; }

  // No room in the budget stopped the reading; Resume lets it try again.
  // The time the server would not read is not the peer's: the wait for the
  // rest of a request starts again when reading does.
  bool IsStarved() const { return fStarved; }
  void Resume() {
    fStarved = false;
    fLastByte = EventLoop::Clock::now();
  }
  // Part of a request is held and the connection waits for the rest, its
  // last byte `timeout` ago or longer; never while the server itself has
  // stopped reading it (parked, starved, or a reply waiting).
  bool IsStalled(EventLoop::Clock::time_point now, std::chrono::milliseconds timeout) const;

  // The peer's IPv4 address, network order, as accepted.
  std::uint32_t Peer() const { return fPeer; }
  void SetPeer(std::uint32_t address) { fPeer = address; }

  // The events to watch for next: writable while output waits, none while
  // a request is put back or the budget has no room, else readable.
  std::uint32_t WantedEvents() const;
  bool HasPendingOutput() const { return fOutSent < fOut.size(); }
  const MessageFramer& Framer() const { return fFramer; }
  // The room the connection's message keeps for the next request: at most
  // kKeptMessageBytes once a request has been served.
  std::uint32_t KeptMessageBytes() const { return fMessage.GetCapacity(); }

 private:
  Outcome ReadAvailable();
  Outcome ServeWaiting();
  Outcome Serve(CMessage& message);
  // Gives back the served message's block when it grew past what is kept.
  void TrimMessage();
  // What the next read may take in: 0 when the budget has no room for it.
  std::size_t ReadLimit() const;
  // Reports to the budget what the connection holds now.
  void Account();
  // Writes from the output queue; false on a write error.
  bool Flush();
  // Writes bytes directly; how many went out, or -1 on a write error.
  std::ptrdiff_t Write(const std::uint8_t* bytes, std::size_t n);

  foundation::FileDescriptor fSocket;
  ByteBudget& fBudget;
  std::uint64_t fAccounted = 0;
  EventLoop::WatchId fWatch = 0;
  std::uint32_t fWatchedEvents = 0;
  std::uint32_t fPeer = 0;
  MessageFramer fFramer;
  // The request being served, then its reply; kept between requests.
  CMessage fMessage;
  // From the last byte received, or from when reading resumed.
  EventLoop::Clock::time_point fLastByte;
  std::vector<std::uint8_t> fOut;
  std::size_t fOutSent = 0;
  bool fWriteFailed = false;
  bool fEndAfterFlush = false;
  bool fStarved = false;
  std::unique_ptr<CMessage> fParked;
  EventLoop* fParkLoop = nullptr;
  EventLoop::TimerId fParkTimer = 0;
  bool fParkDue = false;
  int fTimesParked = 0;
};
