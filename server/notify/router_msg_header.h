// RouterMsgHeader: the 8 bytes in front of each router message.
//
//   0  4  tag "TAVO"
//   4  1  event queue type (1 to 4)
//   5  1  pad flag: 1 when the payload length is odd
//   6  2  payload length made even, most significant byte first
//   8     payload (events in wire order), then one zero byte when padded
//
// A broadcast message holds router messages back to back, at most
// kIMMaxMessageLength bytes in all.
#pragma once

#include <cstdint>

#include "server/notify/im_error.h"

struct RouterMsgHeader {
  static constexpr std::int32_t kSize = 8;

  std::uint8_t queue_type = 0;
  std::int32_t payload_length = 0;  // without the pad byte

  // The padded length: payload_length made even.
  std::int32_t PaddedLength() const { return payload_length + (payload_length & 1); }

  // Writes the header at p (kSize bytes).
  void Encode(std::uint8_t* p) const;
  // Reads the header at p (kSize bytes): kIMInternal for another tag, a pad
  // flag other than 0 or 1, or a padded length of 0 with a pad or above
  // kIMMaxMessageLength (step kIMFnRouterProcessEvents).
  static IMError Decode(std::uint8_t const* p, RouterMsgHeader& header);
};
