// Byte-order codecs: loads and stores of 16-, 32- and 64-bit values and of
// IEEE floats at a byte address, most significant byte first (be) or least
// significant byte first (le).
//
// Record images, messages and key segments are big-endian byte layouts; the
// engine's stored structures are little-endian. Code never casts a byte
// pointer to a struct of native integers: it goes through these functions,
// which are alignment-free and give the same bytes on every processor.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace codec {

// ---- big-endian ------------------------------------------------------------

constexpr std::uint16_t load_be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

constexpr std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
         (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

constexpr std::uint64_t load_be64(const std::uint8_t* p) {
  return (std::uint64_t{load_be32(p)} << 32) | load_be32(p + 4);
}

constexpr void store_be16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

constexpr void store_be32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

constexpr void store_be64(std::uint8_t* p, std::uint64_t v) {
  store_be32(p, static_cast<std::uint32_t>(v >> 32));
  store_be32(p + 4, static_cast<std::uint32_t>(v));
}

// ---- little-endian ---------------------------------------------------------

constexpr std::uint16_t load_le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

constexpr std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
         (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

constexpr std::uint64_t load_le64(const std::uint8_t* p) {
  return std::uint64_t{load_le32(p)} | (std::uint64_t{load_le32(p + 4)} << 32);
}

constexpr void store_le16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

constexpr void store_le32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

constexpr void store_le64(std::uint8_t* p, std::uint64_t v) {
  store_le32(p, static_cast<std::uint32_t>(v));
  store_le32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// ---- IEEE 754 floats, by their bit patterns ---------------------------------

constexpr float load_be_f32(const std::uint8_t* p) { return std::bit_cast<float>(load_be32(p)); }
constexpr double load_be_f64(const std::uint8_t* p) { return std::bit_cast<double>(load_be64(p)); }
constexpr void store_be_f32(std::uint8_t* p, float v) { store_be32(p, std::bit_cast<std::uint32_t>(v)); }
constexpr void store_be_f64(std::uint8_t* p, double v) { store_be64(p, std::bit_cast<std::uint64_t>(v)); }

constexpr float load_le_f32(const std::uint8_t* p) { return std::bit_cast<float>(load_le32(p)); }
constexpr double load_le_f64(const std::uint8_t* p) { return std::bit_cast<double>(load_le64(p)); }
constexpr void store_le_f32(std::uint8_t* p, float v) { store_le32(p, std::bit_cast<std::uint32_t>(v)); }
constexpr void store_le_f64(std::uint8_t* p, double v) { store_le64(p, std::bit_cast<std::uint64_t>(v)); }

// ---- reversal in place -------------------------------------------------------

// Reverses n bytes in place; the engine's field conversion between file and
// host layout of a record is exactly this for every numeric field.
constexpr void reverse_bytes(std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0, j = n; i + 1 < j; ++i, --j) {
    std::uint8_t t = p[i];
    p[i] = p[j - 1];
    p[j - 1] = t;
  }
}

// Reverses each of `count` adjacent fields of `width` bytes from `p` on: one
// loop for each width, the widths of numbers one load and one store a field.
constexpr void reverse_each(std::uint8_t* p, std::size_t width, std::size_t count) {
  switch (width) {
    case 2:
      for (std::size_t i = 0; i < count; ++i, p += 2) store_le16(p, load_be16(p));
      break;
    case 4:
      for (std::size_t i = 0; i < count; ++i, p += 4) store_le32(p, load_be32(p));
      break;
    case 8:
      for (std::size_t i = 0; i < count; ++i, p += 8) store_le64(p, load_be64(p));
      break;
    default:
      for (std::size_t i = 0; i < count; ++i, p += width) reverse_bytes(p, width);
      break;
  }
}

}  // namespace codec
