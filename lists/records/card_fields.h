// Where cards (member file 11) keep the fields that more than one part of the
// list engine reads: byte offsets from the record's start in host layout.
#pragma once

#include <cstdint>

namespace card_fields {

inline constexpr std::int32_t kFlagsAt = 176;  // 16-bit
// Set on a card for a person (first name, then name) rather than a business.
inline constexpr std::uint16_t kIndividualFlag = 0x8000;

}  // namespace card_fields
