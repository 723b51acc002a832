#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace testing_support {

// Bytes from hex text written by hand in tests; spaces and line breaks are
// ignored so fixtures can be grouped by field.
inline std::vector<std::uint8_t> hexBytes(std::string_view text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (char c : text) {
    const int v = nibble(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return bytes;
}

}  // namespace testing_support
