// Loads and stores of the engine's own stored structures as the block layer
// hands them out: in host order (kStructureOrder), before or after their
// conversion to the little-endian disk order.
#pragma once

#include <bit>
#include <cstdint>

#include "codec/byte_order.h"
#include "isam/format/convert.h"

namespace isam {

constexpr std::uint16_t load_host16(const std::uint8_t* p) {
  return kStructureOrder == std::endian::big ? codec::load_be16(p) : codec::load_le16(p);
}
constexpr std::uint32_t load_host32(const std::uint8_t* p) {
  return kStructureOrder == std::endian::big ? codec::load_be32(p) : codec::load_le32(p);
}
constexpr void store_host16(std::uint8_t* p, std::uint16_t v) {
  if constexpr (kStructureOrder == std::endian::big) codec::store_be16(p, v);
  else codec::store_le16(p, v);
}
constexpr void store_host32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (kStructureOrder == std::endian::big) codec::store_be32(p, v);
  else codec::store_le32(p, v);
}

}  // namespace isam
