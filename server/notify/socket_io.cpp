/*
 * Turns single recv and send calls into whole transfers that end in 0 or an errno value. Reads
 * wait in poll for whatever is left until one deadline, shared by all chunks of a transfer. Writes
 * have no deadline and depend on the send time-out that SetTimeouts puts on the socket.
 */
#include "server/notify/socket_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>

namespace socket_io {

void SetTimeouts(int fd, std::chrono::milliseconds timeout) {
  auto const ms = timeout.count() < 0 ? 0 : timeout.count();
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

namespace {

// Waits until fd can be read or the deadline passes: 0, or errno.
int WaitReadable(int fd, Deadline deadline) {
  for (;;) {
    // Worked out afresh on each pass, so an interrupted poll does not extend the wait; less than 1
    // ms left truncates to 0 and counts as expired.
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd p{fd, POLLIN, 0};
    int const ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready > 0) return 0;
    if (ready < 0 && errno != EINTR) return errno;
  }
}

}  // namespace

int ReceiveAll(int fd, std::uint8_t* buffer, std::size_t n, Deadline deadline) {
  std::size_t got = 0;
  while (got < n) {
    if (int const error = WaitReadable(fd, deadline)) return error;
    ssize_t const r = recv(fd, buffer + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      return ECONNRESET;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return ETIMEDOUT;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

int SendAll(int fd, std::uint8_t const* data, std::size_t n) {
  std::size_t sent = 0;
  while (sent < n) {
    ssize_t const r = send(fd, data + sent, n - sent, MSG_NOSIGNAL);
    if (r >= 0) {
      sent += static_cast<std::size_t>(r);
    } else if (errno != EINTR) {
      // A send time-out arrives here as EAGAIN; the caller does not learn how many bytes went out.
      return errno;
    }
  }
  return 0;
}

void Drain(int fd, Deadline deadline) {
  constexpr std::size_t kLimit = 64 * 1024;
  std::uint8_t scrap[2048];
  // The limit is tested before each read, so the last one can pass it by up to 2047 bytes.
  for (std::size_t total = 0; total < kLimit;) {
    if (WaitReadable(fd, deadline) != 0) return;
    ssize_t const r = recv(fd, scrap, sizeof scrap, 0);
    if (r > 0) {
      total += static_cast<std::size_t>(r);
    } else if (r == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace socket_io
