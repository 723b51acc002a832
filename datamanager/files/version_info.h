// The company file's version record (VER_INFO of message/fixed_records.h,
// 24 bytes) as the file keeps it: the engine resource (100000, 1) named
// "VER_INFO", its numbers little-endian. Only clients give its fields
// meaning; the server moves the bytes between the file and its clients.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kVersionInfoResType = 100000;
inline constexpr std::uint32_t kVersionInfoResNumber = 1;
inline constexpr char kVersionInfoResName[] = "VER_INFO";

// Converts the numbers of a 24-byte record in place between the file's
// little-endian order and the host's (nothing on a little-endian host). One
// step serves both ways; `toFile` names the way for the reader only.
void FlipVersionInfo(std::uint8_t* record, bool toFile);
