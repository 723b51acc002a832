#pragma once

#include <cstdint>
#include <span>

// The outcome of nearly every data-manager step, passed by value. All fields
// are 0 on success. In a reply it travels as 12 packed bytes, most
// significant byte first; in memory it is a plain native value.
struct DMError {
  std::int16_t fErrorCode = 0;         // 0 success, negative failure, -3000 an engine call failed
  std::int32_t fDMFunction = 0;        // four-digit id of the data-manager step that failed
  std::int32_t fNativeFunction = 0;    // id of the engine call that failed, 0 when none
  std::int16_t fNativeErrorCode = 0;   // the engine's error number when fErrorCode is -3000

  friend bool operator==(const DMError&, const DMError&) = default;
};

inline constexpr std::int16_t kDMEngineCallFailed = -3000;
inline constexpr std::size_t kDMErrorWireSize = 12;

// Writes the 12-byte wire form: code at 0, DM function at 2, native
// function at 6, native error at 10, each big-endian, no gaps.
void encodeDMError(const DMError& error, std::span<std::uint8_t, kDMErrorWireSize> out);

// Reads the 12-byte wire form written by encodeDMError.
DMError decodeDMError(std::span<const std::uint8_t, kDMErrorWireSize> in);
