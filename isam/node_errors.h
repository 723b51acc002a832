// Engine error numbers raised by the node-image code. They are kept here in
// one place so that the engine's error table can take them over unchanged.
//
// The original engine ended the process for several of these (its "fatal"
// node codes). Every one of them that a damaged node image can produce is an
// ordinary error return here: a bad file must never end the server. Those
// that only a broken caller can produce (kInsertOrder, and kEntryNumber from
// delexp without an expanded entry) are returned too, so the caller decides.
#pragma once

#include <cstdint>

namespace isam::node_err {

inline constexpr std::int16_t kNodeTooSmall = 20;     // key spaces do not fit the node size
inline constexpr std::int16_t kNodeTooLarge = 40;     // node size above kMaxNodeSize
inline constexpr std::int16_t kKeyTooLong = 45;       // key length 0 or 256 or more
inline constexpr std::int16_t kKeyType = 52;          // key type bits 0x03
inline constexpr std::int16_t kForeignMember = 69;    // node's member byte is another index's
inline constexpr std::int16_t kNoMemory = 82;
inline constexpr std::int16_t kBadNode = 527;         // bad leaf flag, or non-leaf with exceptions
inline constexpr std::int16_t kLayout0Pointer = 209;  // child pointer asked of a duplicates leaf
inline constexpr std::int16_t kEntryArea = 216;       // entries do not fill the used bytes, or overflow
inline constexpr std::int16_t kEntryNumber = 232;     // entry number outside 1..count + 1
inline constexpr std::int16_t kCompression = 233;     // L/T bytes break the stored-form invariants
inline constexpr std::int16_t kInsertOrder = 235;     // insertion without a fitting search result
inline constexpr std::int16_t kDeleteShift = 238;     // successor would take bytes the entry lacks

}  // namespace isam::node_err
