// Messenger: one outgoing message of the notification transport, sent on a
// connection of its own: {2-byte length, most significant byte first;
// bytes}, then the peer's reply {2-byte length; at most that many bytes},
// which is read but not inspected.
//
// The connect does not block: the sender checks the connection
// IMTransportSettings::connect_checks times, check_interval apart, and then
// gives up (about 5 seconds for an unreachable peer).
#pragma once

#include <cstdint>

#include "server/notify/im_error.h"
#include "server/notify/im_notify.h"

class Messenger {
 public:
  // The message is copied. A length outside 0 to kIMMaxMessageLength (or
  // NULL data with a length) makes SendMessage fail with kIMInternal.
  Messenger(std::uint8_t const* data, std::int32_t length, std::uint32_t address,
            std::uint16_t port);
  Messenger(Messenger const&) = delete;
  Messenger& operator=(Messenger const&) = delete;

  // Connects, writes, reads the reply, closes. kIMSystemError (step
  // kIMFnNotifyTCPSendMessage, the failing call and its errno) when the
  // peer cannot be reached, the write fails or no reply arrives;
  // ETIMEDOUT when the connection checks ran out.
  IMError SendMessage();

 private:
  IMError RunEchoOnSocket(int fd);
  bool Usable(std::uint8_t const* data) const;

  std::uint8_t fMessage[2 + kIMMaxMessageLength];
  std::int32_t fLength;
  std::uint32_t fAddress;
  std::uint16_t fPort;
};
