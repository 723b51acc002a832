// A blocking TCP connection to a port of this host, for tests and
// benchmarks that play a server's client.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

// The connected descriptor, or -1. With `from` (an address of the
// loopback net, such as "127.0.0.2"), the connection comes from it.
inline int connectLoopback(std::uint16_t port, const char* from = nullptr) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (from != nullptr) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads exactly n bytes; false when the peer closed, failed or a receive
// time-out set on the socket ran out first.
inline bool receiveFully(int fd, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// Sends one message of the server's protocol and reads one whole message
// back, as long as its length word (bytes 8 to 11, most significant first)
// says. Empty when the connection failed or the length word is below the
// 12-byte header.
inline std::vector<std::uint8_t> roundTrip(int fd, const std::vector<std::uint8_t>& request) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
  constexpr std::size_t kHeader = 12;
  std::vector<std::uint8_t> reply(kHeader);
  if (!receiveFully(fd, reply.data(), kHeader)) return {};
  const std::uint32_t length = std::uint32_t{reply[8]} << 24 | std::uint32_t{reply[9]} << 16 |
                               std::uint32_t{reply[10]} << 8 | reply[11];
  if (length < kHeader) return {};
  reply.resize(length);
  if (!receiveFully(fd, reply.data() + kHeader, length - kHeader)) return {};
  return reply;
}

}  // namespace testing_support
