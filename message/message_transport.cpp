#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "foundation/system_log.h"
#include "message/message.h"
#include "message/receive_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

// Body reads go in pieces of at most this much, so a length word alone
// never makes the store grow beyond what has really arrived.
constexpr std::uint32_t kReadPiece = 1u << 20;

enum class Wait { kReadable, kTimedOut, kFailed };

// Waits until fd has bytes (or end of file) to read, at most timeout seconds.
Wait WaitReadable(int fd, double timeout) {
  Clock::time_point const deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
  for (;;) {
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Round up so that a wait never ends just before the deadline.
    long long const ms = std::clamp<long long>(left.count() + 1, 0, INT_MAX);
    pollfd p{fd, POLLIN, 0};
    int const ready = poll(&p, 1, left.count() < 0 ? 0 : static_cast<int>(ms));
    if (ready > 0) return Wait::kReadable;
    if (ready == 0) {
      if (Clock::now() >= deadline) return Wait::kTimedOut;
      continue;
    }
    if (errno != EINTR) return Wait::kFailed;
  }
}

// One read of at most n bytes after waiting; >0 bytes read, 0 end of file or
// time-out, -1 error. timed_out tells the two zeros apart.
long ReadSome(int fd, std::uint8_t* into, std::size_t n, double timeout, bool& timed_out) {
  timed_out = false;
  for (;;) {
    Wait const wait = WaitReadable(fd, timeout);
    if (wait == Wait::kTimedOut) {
      timed_out = true;
      return 0;
    }
    if (wait == Wait::kFailed) return -1;
    ssize_t const got = read(fd, into, n);
    if (got >= 0) return static_cast<long>(got);
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
  }
}

}  // namespace

double CMessage::GetRecieveMessageTimeout() const { return ReceiveTimeoutForID(mID); }

bool CMessage::Send(int fd) const {
  std::uint8_t const* bytes = Bytes();
  std::size_t const length = GetLength();
  std::size_t sent = 0;
  bool socket = true;
  while (sent < length) {
    // MSG_NOSIGNAL: a peer that has gone must fail the send, not end the
    // process with SIGPIPE.
    ssize_t const n = socket ? send(fd, bytes + sent, length - sent, MSG_NOSIGNAL)
                             : write(fd, bytes + sent, length - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOTSOCK && socket) {
      socket = false;
      continue;
    }
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return sent == length;
}

bool CMessage::Receive(int fd) {
  Empty();
  double const timeout = GetRecieveMessageTimeout();
  std::uint8_t header[kHeaderSize];
  std::size_t got = 0;
  bool timed_out = false;
  while (got < kHeaderSize) {
    long const n = ReadSome(fd, header + got, kHeaderSize - got, timeout, timed_out);
    if (timed_out) SystemLog("message %d timed out! Timeout interval is %g", mID, timeout);
    if (n < 0) SystemLog("CMessage::Receive - encountered a problem reading the stream.");
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < kHeaderSize) return false;

  std::uint32_t const length = StreamInfo(header).GetLength();
  std::uint32_t const cap = GetReceiveSettings().max_message_length;
  if (length < kHeaderSize || length > cap) {
    SystemLog("CMessage::Receive - refused a message of length %u (accepted: 12 to %u).", length, cap);
    return false;
  }
  std::int32_t const count = StreamInfo(header).GetCount();
  if (!CountFitsBytes(count, length)) {
    SystemLog("CMessage::Receive - refused a message of length %u that claims %d elements.", length, count);
    return false;
  }

  CDynamicBuffer::Empty();
  if (!AppendBytes(header, kHeaderSize)) {
    Empty();
    return false;
  }
  while (GetLength() < length) {
    std::uint32_t const before = GetLength();
    std::uint32_t const piece = std::min(length - before, kReadPiece);
    std::uint8_t* into = AppendSpace(piece);
    if (into == nullptr) break;
    long const n = ReadSome(fd, into, piece, timeout, timed_out);
    Truncate(before + static_cast<std::uint32_t>(n > 0 ? n : 0));
    if (timed_out) SystemLog("message %d timed out! Timeout interval is %g", mID, timeout);
    if (n < 0) SystemLog("    CMessage::Receive - encountered a problem reading the stream.");
    if (n <= 0) break;
  }
  if (GetLength() != length) {
    Empty();
    return false;
  }
  TakeHeader();
  ResetCurrentIndex();
  return true;
}

bool CMessage::SendAndReceive(int out_fd, int in_fd) { return Send(out_fd) && Receive(in_fd); }
