/*
 * Converts a router message header between its fields and its 8 bytes, refusing malformed ones
 * before any field is set.
 */
#include "server/notify/router_msg_header.h"

#include <cstring>

#include "codec/byte_order.h"
#include "server/notify/im_notify.h"

namespace {
constexpr char kTag[4] = {'T', 'A', 'V', 'O'};
}

void RouterMsgHeader::Encode(std::uint8_t* p) const {
  std::memcpy(p, kTag, sizeof kTag);
  p[4] = queue_type;
  // A payload of 5 bytes gives pad 1 and length 6 here, and Decode gets back 6 - 1 = 5.
  p[5] = static_cast<std::uint8_t>(payload_length & 1);
  codec::store_be16(p + 6, static_cast<std::uint16_t>(PaddedLength()));
}

IMError RouterMsgHeader::Decode(std::uint8_t const* p, RouterMsgHeader& header) {
  std::uint8_t const pad = p[5];
  std::int32_t const padded = codec::load_be16(p + 6);
  if (std::memcmp(p, kTag, sizeof kTag) != 0 || pad > 1 || padded > kIMMaxMessageLength ||
      padded < pad) {
    return imMakeError(kIMInternal, kIMFnRouterProcessEvents);
  }
  header.queue_type = p[4];
  header.payload_length = padded - pad;
  return {};
}
