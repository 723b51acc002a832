// How a number DataType's values are ordered, and a value's key under that
// order: a few bytes whose byte compare (memcmp) orders two values as the
// comparison of their numbers does, equal exactly when the numbers are.
// What collating_ranks.h is to texts, this is to numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/byte_order.h"

enum class NumberOrder : std::uint8_t {
  kNone,        // not one of these: the values are compared by their owner
  kUnsigned8,   // the first byte, unsigned
  kSigned16,    // big-endian, two's complement
  kSigned32,    // big-endian, two's complement
  kUnsigned32,  // big-endian
  kFloat64,     // big-endian IEEE double; -0 equals 0, a NaN has no key
};

// The bytes of a key under `order` (0 for kNone).
constexpr std::size_t NumberKeySize(NumberOrder order) {
  switch (order) {
    case NumberOrder::kUnsigned8: return 1;
    case NumberOrder::kSigned16: return 2;
    case NumberOrder::kSigned32:
    case NumberOrder::kUnsigned32: return 4;
    case NumberOrder::kFloat64: return 8;
    case NumberOrder::kNone: break;
  }
  return 0;
}

// The key of `value` (the number's own bytes, at least NumberKeySize of
// them) into out (NumberKeySize bytes). False, nothing written, for a NaN
// (unordered: no byte order agrees with a comparison that finds it equal
// to every value) and for kNone.
inline bool WriteNumberKey(NumberOrder order, std::uint8_t const* value, std::uint8_t* out) {
  switch (order) {
    case NumberOrder::kUnsigned8: out[0] = value[0]; return true;
    case NumberOrder::kSigned16:
      codec::store_be16(out, static_cast<std::uint16_t>(codec::load_be16(value) ^ 0x8000u));
      return true;
    case NumberOrder::kSigned32: codec::store_be32(out, codec::load_be32(value) ^ 0x80000000u); return true;
    case NumberOrder::kUnsigned32: codec::store_be32(out, codec::load_be32(value)); return true;
    case NumberOrder::kFloat64: {
      constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
      constexpr std::uint64_t kExponent = std::uint64_t{0x7FF} << 52;
      constexpr std::uint64_t kFraction = (std::uint64_t{1} << 52) - 1;
      std::uint64_t bits = codec::load_be64(value);
      if ((bits & kExponent) == kExponent && (bits & kFraction) != 0) return false;
      if (bits == kSign) bits = 0;
      bits = (bits & kSign) != 0 ? ~bits : bits | kSign;
      codec::store_be64(out, bits);
      return true;
    }
    case NumberOrder::kNone: break;
  }
  return false;
}
