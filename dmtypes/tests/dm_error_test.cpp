/*
 * Checks the DMError wire form in both directions against literal bytes, with negative and extreme
 * values that would expose a lost sign or a swapped byte.
 */
#include "dmtypes/dm_error.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "testing/hex_bytes.h"

namespace {

using testing_support::hexBytes;

TEST(DMError, WireFormIsTwelveBigEndianBytes) {
  struct Case { DMError error; const char* hex; };
  const Case cases[] = {
      {{0, 0, 0, 0}, "0000 00000000 00000000 0000"},
      {{-3000, 5060, 7001, 42}, "f448 000013c4 00001b59 002a"},
      {{-9999, 5000, 0, 0}, "d8f1 00001388 00000000 0000"},
      {{-1, -2, 0x7fffffff, -32768}, "ffff fffffffe 7fffffff 8000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex);
    std::array<std::uint8_t, kDMErrorWireSize> wire{};
    encodeDMError(c.error, wire);
    EXPECT_EQ(std::vector<std::uint8_t>(wire.begin(), wire.end()), hexBytes(c.hex));
    // Decoding must give back an equal error, so ffff has to return as -1, not 65535.
    EXPECT_EQ(decodeDMError(wire), c.error);
  }
}

}  // namespace
