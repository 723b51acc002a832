// ServerConnection: one client's socket with its reassembly buffer and its
// output queue. Requests are served one at a time in arrival order; while a
// reply waits to go out, no further request of this connection is read or
// served, so a slow reader holds back only itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/posix_io.h"
#include "server/net/event_loop.h"
#include "server/net/message_framing.h"

class CMessage;

class ServerConnection {
 public:
  enum class Outcome { kKeep, kEnd };

  // Takes ownership of a connected, non-blocking socket.
  ServerConnection(int socket, std::uint32_t max_request_length);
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

  // The loop's events for this socket: sends what waits, reads what
  // arrived and serves each complete request (ServerNet::ProcessMessage).
  // kEnd when the connection is to end: peer closed, a read or write error,
  // bad framing, a complete request that is not valid, or the disconnect
  // request's reply sent. The caller ends it; nothing here closes it.
  Outcome OnEvents(std::uint32_t events);
  // Sends the reply now as far as the socket takes it; the rest is copied
  // into the output queue. A write error ends the connection at the next
  // step of OnEvents.
  void SendReply(const CMessage& reply);

  // The events to watch for next: writable while output waits, else readable.
  std::uint32_t WantedEvents() const;
  bool HasPendingOutput() const { return fOutSent < fOut.size(); }
  const MessageFramer& Framer() const { return fFramer; }

 private:
  Outcome ReadAvailable();
  Outcome ServeWaiting();
  // Writes from the output queue; false on a write error.
  bool Flush();
  // Writes bytes directly; how many went out, or -1 on a write error.
  std::ptrdiff_t Write(const std::uint8_t* bytes, std::size_t n);

  foundation::FileDescriptor fSocket;
  EventLoop::WatchId fWatch = 0;
  std::uint32_t fWatchedEvents = 0;
  MessageFramer fFramer;
  std::vector<std::uint8_t> fOut;
  std::size_t fOutSent = 0;
  bool fWriteFailed = false;
  bool fEndAfterFlush = false;
};
