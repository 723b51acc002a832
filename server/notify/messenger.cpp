/*
 * Sends one notification message over a TCP connection of its own and waits for the answer. The
 * constructor puts the length prefix and the bytes into one buffer, and marks a message it refuses
 * with length -1. SendMessage then connects without blocking, after which RunEchoOnSocket makes
 * the socket blocking again for the timed write and the reply. A failure comes back as an IMError
 * that names the failing call, and the socket is closed either way.
 */
#include "server/notify/messenger.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "codec/byte_order.h"
#include "server/notify/im_notify.h"
#include "server/notify/im_transport_settings.h"
#include "server/notify/socket_io.h"

namespace {

constexpr std::size_t kReplyBufferSize = 16;

IMError SendFailure(std::int32_t native, int errno_value) {
  return imMakeSystemError(kIMFnNotifyTCPSendMessage, native, errno_value);
}

// Waits for a non-blocking connect to finish: 0 when connected, else errno.
int WaitForConnection(int fd, IMTransportSettings const& settings) {
  // An interrupted poll uses up one check without its full interval, so signals can only shorten
  // the total wait.
  for (int check = 0; check < settings.connect_checks; ++check) {
    pollfd p{fd, POLLOUT, 0};
    int const ready = poll(&p, 1, static_cast<int>(settings.check_interval.count()));
    if (ready < 0 && errno != EINTR) return errno;
    if (ready > 0) {
      // A writable socket only shows that the connect has ended; SO_ERROR tells how, with 0 for
      // success or an errno such as ECONNREFUSED.
      int error = 0;
      socklen_t length = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
      return error;
    }
  }
  return ETIMEDOUT;
}

}  // namespace

Messenger::Messenger(std::uint8_t const* data, std::int32_t length, std::uint32_t address,
                     std::uint16_t port)
    : fLength(length), fAddress(address), fPort(port) {
  if (!Usable(data)) {
    fLength = -1;  // refused by SendMessage
    return;
  }
  codec::store_be16(fMessage, static_cast<std::uint16_t>(fLength));
  if (fLength > 0) std::memcpy(fMessage + 2, data, static_cast<std::size_t>(fLength));
}

bool Messenger::Usable(std::uint8_t const* data) const {
  return fLength >= 0 && fLength <= kIMMaxMessageLength && (data != nullptr || fLength == 0);
}

IMError Messenger::SendMessage() {
  if (fLength < 0) return imMakeError(kIMInternal, kIMFnNotifyTCPSendMessage);
  int const fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return SendFailure(kIMNativeSocket, errno);
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(fPort);
  peer.sin_addr.s_addr = htonl(fAddress);
  IMError result;
  int error = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    error = errno == EINPROGRESS ? WaitForConnection(fd, imGetTransportSettings()) : errno;
  }
  if (error != 0) {
    result = SendFailure(kIMNativeConnect, error);
  } else {
    result = RunEchoOnSocket(fd);
  }
  close(fd);
  return result;
}

IMError Messenger::RunEchoOnSocket(int fd) {
  int const flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return SendFailure(kIMNativeSocket, errno);
  }
  auto const silence = imGetTransportSettings().peer_silence;
  socket_io::SetTimeouts(fd, silence);
  // Taken before the write, so time spent sending also counts against the wait for the reply.
  auto const deadline = std::chrono::steady_clock::now() + silence;
  if (int const error = socket_io::SendAll(fd, fMessage, static_cast<std::size_t>(2 + fLength))) {
    return SendFailure(kIMNativeSend, error);
  }
  std::uint8_t prefix[2];
  if (int const error = socket_io::ReceiveAll(fd, prefix, sizeof prefix, deadline)) {
    return SendFailure(kIMNativeRecv, error);
  }
  // The peer's announced length never decides more than the 16 bytes of reply: 4 reads 4, while
  // 300 reads 16 and leaves the rest.
  std::size_t const announced = codec::load_be16(prefix);
  std::uint8_t reply[kReplyBufferSize];
  std::size_t const take = announced < sizeof reply ? announced : sizeof reply;
  if (int const error = socket_io::ReceiveAll(fd, reply, take, deadline)) {
    return SendFailure(kIMNativeRecv, error);
  }
  return {};
}
