#pragma once

#include <cstdint>

namespace schema {

// Member files are numbered 1 to 47; number 0 is never a member.
inline constexpr int kMemberFileCount = 47;

constexpr bool isMemberFileNumber(int n) { return n >= 1 && n <= kMemberFileCount; }

// Every record starts with the 16-byte record header; its record ID at byte
// 8 is the one segment of index 1 of every member file.
inline constexpr std::uint16_t kRecordHeaderSize = 16;
inline constexpr std::uint16_t kRecordIdOffset = 8;
inline constexpr std::uint16_t kRecordIdLength = 4;
// The header's change stamp at byte 14, a 16-bit count of the record's
// rewrites, tells a holder whether someone else rewrote it meanwhile.
inline constexpr std::uint16_t kChangeStampOffset = 14;

}  // namespace schema
