// A record layout to cache for a file in tests, and one record in its host
// layout and in the file order that layout stores it in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "isam/tests/support/node_fixture.h"

namespace isam::testing {

// A u16, two u32 and 6 text bytes: map head {2, 2, 0, 0x20, length 28,
// 4 fields, 3 blocks} and the blocks {2, 0x21, 0}, {4, 0x33, 1}, {1, 0x10, 5},
// numbers in the processor's order as the cached image holds them.
inline Bytes layout_image() {
  Bytes image = hex("02 02 00 20 00000000 00000000 00000000 0000 21 00 0000 33 01 0000 10 05");
  auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(image.data() + at, &v, 2); };
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(image.data() + at, &v, 4); };
  put32(4, 28);
  put32(8, 4);
  put32(12, 3);
  put16(16, 2);
  put16(20, 4);
  put16(24, 1);
  return image;
}

// The layout's fields, then `length` bytes in all, the rest 0x55.
inline Bytes host_record(std::size_t length = 100) {
  Bytes r = hex("1234 00000102 0a0b0c0d 616263646566");
  r.resize(length, 0x55);
  return r;
}

inline Bytes disk_record(std::size_t length = 100) {
  Bytes r = hex("3412 02010000 0d0c0b0a 616263646566");
  r.resize(length, 0x55);
  return r;
}

}  // namespace isam::testing
