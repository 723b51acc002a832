// Whole reads and writes on a blocking TCP socket for the notification
// transport, with the system's error number as the result.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace socket_io {

// Receive and send time-outs of the socket (0: wait for ever).
void SetTimeouts(int fd, std::chrono::milliseconds timeout);

using Deadline = std::chrono::steady_clock::time_point;

// Reads exactly n bytes by the deadline: 0 on success, else errno
// (ECONNRESET when the peer closed first, ETIMEDOUT when the deadline or
// the socket's time-out passed), so a peer that trickles bytes is dropped
// like one that stays silent.
int ReceiveAll(int fd, std::uint8_t* buffer, std::size_t n, Deadline deadline);

// Writes all n bytes without raising SIGPIPE: 0 on success, else errno.
int SendAll(int fd, std::uint8_t const* data, std::size_t n);

// Reads and drops what the peer still sends, up to its close, an error,
// the deadline or 64 KiB.
void Drain(int fd, Deadline deadline);

}  // namespace socket_io
