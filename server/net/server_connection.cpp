#include "server/net/server_connection.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "datamanager/state/dm_global.h"
#include "foundation/system_log.h"
#include "message/message.h"
#include "server/handlers/request_ids.h"
#include "server/net/server_listener.h"
#include "server/net/server_net.h"

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;
// Reads per event: a client that sends without end still lets the others in.
constexpr int kReadsPerEvent = 16;

}  // namespace

ServerConnection::ServerConnection(int socket, std::uint32_t max_request_length, ByteBudget& budget)
    : fSocket(socket), fBudget(budget), fFramer(max_request_length), fLastByte(EventLoop::Clock::now()) {}

ServerConnection::~ServerConnection() {
  if (fParkTimer != 0) fParkLoop->CancelTimer(fParkTimer);
  fBudget.Change(fAccounted, 0);
}

std::uint32_t ServerConnection::WantedEvents() const {
  if (HasPendingOutput()) return EPOLLOUT;
  if (fParked != nullptr || fStarved) return 0;
  return EPOLLIN;
}

void ServerConnection::Account() {
  const std::uint64_t held = fFramer.GetMessageBuffer().size() + (fOut.size() - fOutSent);
  fBudget.Change(fAccounted, held);
  fAccounted = held;
}

std::size_t ServerConnection::ReadLimit() const {
  const std::size_t held = fFramer.GetMessageBuffer().size();
  const std::uint64_t free = held < kFreeRequestBytes ? kFreeRequestBytes - held : 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(std::max(free, fBudget.Room()), kReadPiece));
}

bool ServerConnection::IsStalled(EventLoop::Clock::time_point now, std::chrono::milliseconds timeout) const {
  if (fParked != nullptr || fStarved || HasPendingOutput() || fFramer.GetMessageBuffer().empty()) return false;
  return fFramer.Check() == MessageFramer::Status::kNeedMore && now - fLastByte >= timeout;
}

void ServerConnection::Park(EventLoop& loop, CMessage& request, std::chrono::milliseconds delay) {
  fParked.reset(new (std::nothrow) CMessage(request));
  if (fParked == nullptr) {
    fWriteFailed = true;  // no memory to keep it: the connection ends
    return;
  }
  ++fTimesParked;
  fParkLoop = &loop;
  fParkTimer = loop.AddTimer(EventLoop::Clock::now() + delay, [this] {
    fParkTimer = 0;
    fParkDue = true;
    ServerNet::SendResponse(Socket(), 0);
  });
}

bool ServerConnection::UpdateWatch(EventLoop& loop) {
  const std::uint32_t wanted = WantedEvents();
  if (wanted == fWatchedEvents) return true;
  if (!loop.Modify(fWatch, wanted)) return false;
  fWatchedEvents = wanted;
  return true;
}

std::ptrdiff_t ServerConnection::Write(const std::uint8_t* bytes, std::size_t n) {
  std::size_t sent = 0;
  while (sent < n) {
    const ssize_t w = send(fSocket.get(), bytes + sent, n - sent, MSG_NOSIGNAL);
    if (w > 0) {
      sent += static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      return -1;
    }
  }
  return static_cast<std::ptrdiff_t>(sent);
}

void ServerConnection::SendReply(const CMessage& reply) {
  const std::uint8_t* const bytes = reply.GetBuffer();
  const std::size_t n = reply.GetLength();
  std::size_t sent = 0;
  if (!HasPendingOutput()) {
    const std::ptrdiff_t w = Write(bytes, n);
    if (w < 0) {
      fWriteFailed = true;
      return;
    }
    sent = static_cast<std::size_t>(w);
    fOut.clear();
    fOutSent = 0;
  }
  if (sent == n) return;
  try {
    fOut.insert(fOut.end(), bytes + sent, bytes + n);
  } catch (const std::bad_alloc&) {
    // A reply that cannot be sent whole must not be sent in part.
    fWriteFailed = true;
  }
}

bool ServerConnection::Flush() {
  if (!HasPendingOutput()) return true;
  const std::ptrdiff_t w = Write(fOut.data() + fOutSent, fOut.size() - fOutSent);
  if (w < 0) return false;
  fOutSent += static_cast<std::size_t>(w);
  if (!HasPendingOutput()) {
    std::vector<std::uint8_t>().swap(fOut);
    fOutSent = 0;
    fLastByte = EventLoop::Clock::now();  // reading resumes
  }
  Account();
  return true;
}

ServerConnection::Outcome ServerConnection::Serve(CMessage& message) {
  // A complete request that is not valid: the client and the server no
  // longer agree on the stream.
  const Outcome outcome = ServerNet::ProcessMessage(fSocket.get(), message) && !fWriteFailed ? Outcome::kKeep
                                                                                              : Outcome::kEnd;
  if (fParked != nullptr) return outcome;
  fTimesParked = 0;
  if (message.GetID() == kDisconnectRequestID) fEndAfterFlush = true;
  return outcome;
}

void ServerConnection::TrimMessage() {
  // No bytes: the block goes and a header of the default size replaces it.
  if (fMessage.GetCapacity() > kKeptMessageBytes) fMessage.Assign(nullptr, 0);
}

ServerConnection::Outcome ServerConnection::ServeWaiting() {
  if (fParked != nullptr) {
    if (!fParkDue || dmServerQuitPending()) return Outcome::kKeep;
    fParkDue = false;
    const std::unique_ptr<CMessage> request = std::move(fParked);
    const Outcome outcome = Serve(*request);
    Account();
    if (outcome == Outcome::kEnd || fParked != nullptr) return outcome;
    fLastByte = EventLoop::Clock::now();  // reading resumes
  }
  // Once the quit request is answered, what follows waits for the end.
  while (!HasPendingOutput() && fParked == nullptr && !fEndAfterFlush && !dmServerQuitPending()) {
    switch (fFramer.Check()) {
      case MessageFramer::Status::kNeedMore:
        return Outcome::kKeep;
      case MessageFramer::Status::kBadLength:
        SystemLog("connection %d: request length out of range; connection ended", fSocket.get());
        return Outcome::kEnd;
      case MessageFramer::Status::kComplete:
        break;
    }
    if (!fFramer.TakeMessage(fMessage)) return Outcome::kEnd;  // no memory for the request
    const Outcome outcome = Serve(fMessage);
    TrimMessage();
    Account();
    if (outcome == Outcome::kEnd) return outcome;
  }
  return Outcome::kKeep;
}

ServerConnection::Outcome ServerConnection::ReadAvailable() {
  std::uint8_t piece[kReadPiece];
  for (int i = 0; i < kReadsPerEvent && !HasPendingOutput() && fParked == nullptr && !fEndAfterFlush; ++i) {
    const std::size_t limit = ReadLimit();
    if (limit == 0) {
      // The bytes stay with the system, which makes the peer wait.
      fStarved = true;
      break;
    }
    const ssize_t n = recv(fSocket.get(), piece, limit, 0);
    if (n == 0) return Outcome::kEnd;  // the peer closed
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return Outcome::kEnd;
    }
    fLastByte = EventLoop::Clock::now();
    if (!fFramer.AppendToMessageBuffer(piece, static_cast<std::size_t>(n))) return Outcome::kEnd;
    Account();
    if (ServeWaiting() == Outcome::kEnd) return Outcome::kEnd;
    // A short read took all there was; the watch is level-triggered, so
    // anything that arrives meanwhile is reported again.
    if (static_cast<std::size_t>(n) < limit) break;
  }
  return Outcome::kKeep;
}

ServerConnection::Outcome ServerConnection::OnEvents(std::uint32_t events) {
  if (fWriteFailed || !Flush()) return Outcome::kEnd;
  // The system reports a hang-up or an error even while nothing is watched,
  // and a connection that is not reading now would hear of it again at
  // once.
  if ((events & (EPOLLHUP | EPOLLERR)) != 0 && !HasPendingOutput() && (fParked != nullptr || fStarved)) {
    return Outcome::kEnd;
  }
  if (!HasPendingOutput()) {
    if (fEndAfterFlush) return Outcome::kEnd;
    // Requests that waited behind a reply.
    if (ServeWaiting() == Outcome::kEnd) return Outcome::kEnd;
    if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0 && ReadAvailable() == Outcome::kEnd) return Outcome::kEnd;
  }
  if (fEndAfterFlush && !HasPendingOutput()) return Outcome::kEnd;
  return Outcome::kKeep;
}
