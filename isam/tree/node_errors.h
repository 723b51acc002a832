// The engine errors that the node-image code returns, under names that say
// which damage each one reports.
//
// The original engine ended the process for several of these (its "fatal"
// node codes). Every one of them that a damaged node image can produce is an
// ordinary error return here: a bad file must never end the server. Those
// that only a broken caller can produce (kInsertOrder, and kEntryNumber from
// delexp without an expanded entry) are returned too, so the caller decides.
#pragma once

#include <cstdint>

#include "isam/core/errors.h"

namespace isam::node_err {

inline constexpr std::int16_t kNodeTooSmall = IX_NODE_TOO_SMALL;     // key spaces do not fit the node size
inline constexpr std::int16_t kNodeTooLarge = IX_NODE_SIZE_LARGER;     // node size above kMaxNodeSize
inline constexpr std::int16_t kKeyTooLong = IX_KEY_TOO_LONG;       // key length 0 or 256 or more
inline constexpr std::int16_t kKeyType = IX_KEY_TYPE;          // key type bits 0x03
inline constexpr std::int16_t kForeignMember = IX_NODE_OTHER_MEMBER;    // node's member byte is another index's
inline constexpr std::int16_t kNoMemory = IX_NO_MEMORY;
inline constexpr std::int16_t kBadNode = IX_NO_LEAF;         // bad leaf flag, or non-leaf with exceptions
inline constexpr std::int16_t kLayout0Pointer = IX_FATAL_NODE_209;  // child pointer asked of a duplicates leaf
inline constexpr std::int16_t kEntryArea = IX_FATAL_NODE_216;       // entries do not fill the used bytes, or overflow
inline constexpr std::int16_t kEntryNumber = IX_FATAL_NODE_232;     // entry number outside 1..count + 1
inline constexpr std::int16_t kCompression = IX_FATAL_NODE_233;     // L/T bytes break the stored-form invariants
inline constexpr std::int16_t kInsertOrder = IX_FATAL_NODE_235;     // insertion without a fitting search result
inline constexpr std::int16_t kDeleteShift = IX_FATAL_NODE_238;     // successor would take bytes the entry lacks

}  // namespace isam::node_err
