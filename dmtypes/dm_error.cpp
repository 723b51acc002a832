/*
 * Converts a DMError to and from its packed reply form field by field at fixed offsets, so neither
 * struct padding nor host byte order reaches the wire.
 */
#include "dmtypes/dm_error.h"

#include "codec/byte_order.h"

void encodeDMError(const DMError& error, std::span<std::uint8_t, kDMErrorWireSize> out) {
  std::uint8_t* p = out.data();
  // The unsigned cast keeps the two's complement bits: -3000 is stored as f4 48.
  codec::store_be16(p + 0, static_cast<std::uint16_t>(error.fErrorCode));
  codec::store_be32(p + 2, static_cast<std::uint32_t>(error.fDMFunction));
  codec::store_be32(p + 6, static_cast<std::uint32_t>(error.fNativeFunction));
  codec::store_be16(p + 10, static_cast<std::uint16_t>(error.fNativeErrorCode));
}

DMError decodeDMError(std::span<const std::uint8_t, kDMErrorWireSize> in) {
  const std::uint8_t* p = in.data();
  DMError error;
  // Casting back to the signed type restores negatives: 0xf448 becomes -3000.
  error.fErrorCode = static_cast<std::int16_t>(codec::load_be16(p + 0));
  error.fDMFunction = static_cast<std::int32_t>(codec::load_be32(p + 2));
  error.fNativeFunction = static_cast<std::int32_t>(codec::load_be32(p + 6));
  error.fNativeErrorCode = static_cast<std::int16_t>(codec::load_be16(p + 10));
  return error;
}
