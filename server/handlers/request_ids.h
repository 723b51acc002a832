// The request IDs the table and the connections agree on.
#pragma once

#include <cstdint>

// Request IDs 0 to kRequestTableSize - 1 may have a handler.
inline constexpr std::uint32_t kRequestTableSize = 122;
// The reply's ID for a request without a handler (the reply is empty).
inline constexpr std::int32_t kNoHandlerReplyID = -2;
// After the reply to this request is sent, the connection ends.
inline constexpr std::int32_t kDisconnectRequestID = 114;
