// Requests whose body is written by hand in hex, for the list tests: the
// header is made here (ID 117, the count given, the length of the bytes) so
// that a fixture shows only the elements under test.
#pragma once

#include <cstdint>
#include <vector>

#include "codec/byte_order.h"
#include "message/message.h"
#include "testing/hex_bytes.h"
#include "testing/message/message_bytes.h"

namespace lists_testing {

inline constexpr std::int32_t kBuildListRequest = 117;

inline CMessage RequestWithBody(std::int32_t count, char const* body_hex) {
  std::vector<std::uint8_t> const body = testing_support::hexBytes(body_hex);
  std::vector<std::uint8_t> bytes(CMessage::kHeaderSize);
  codec::store_be32(bytes.data(), kBuildListRequest);
  codec::store_be32(bytes.data() + 4, static_cast<std::uint32_t>(count));
  codec::store_be32(bytes.data() + 8, static_cast<std::uint32_t>(bytes.size() + body.size()));
  bytes.insert(bytes.end(), body.begin(), body.end());
  return CMessage(bytes.data(), bytes.size());
}

// The bytes after the header.
inline std::vector<std::uint8_t> BodyOf(CMessage const& m) {
  std::vector<std::uint8_t> bytes = message_testing::BytesOf(m);
  bytes.erase(bytes.begin(), bytes.begin() + CMessage::kHeaderSize);
  return bytes;
}

}  // namespace lists_testing
