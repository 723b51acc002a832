// Whole reads and writes on a blocking TCP socket for the notification
// transport, with the system's error number as the result.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace socket_io {

// Receive and send time-outs of the socket (0: wait for ever).
void SetTimeouts(int fd, std::chrono::milliseconds timeout);

// Reads exactly n bytes: 0 on success, else errno (ECONNRESET when the peer
// closed first, EAGAIN when the time-out passed).
int ReceiveAll(int fd, std::uint8_t* buffer, std::size_t n);

// Writes all n bytes without raising SIGPIPE: 0 on success, else errno.
int SendAll(int fd, std::uint8_t const* data, std::size_t n);

// Reads and drops what the peer still sends, up to its close, an error, a
// time-out or 64 KiB.
void Drain(int fd);

}  // namespace socket_io
