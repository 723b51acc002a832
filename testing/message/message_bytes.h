// Messages to and from hand-written hex, for the message tests.
#pragma once

#include <cstdint>
#include <vector>

#include "message/message.h"
#include "testing/hex_bytes.h"

namespace message_testing {

// Every byte the message holds, header included.
inline std::vector<std::uint8_t> BytesOf(CMessage const& m) {
  return {m.GetBuffer(), m.GetBuffer() + m.GetLength()};
}

// A message built over the bytes as if they had just arrived.
inline CMessage FromHex(char const* hex) {
  std::vector<std::uint8_t> const bytes = testing_support::hexBytes(hex);
  return CMessage(bytes.data(), bytes.size());
}

}  // namespace message_testing
