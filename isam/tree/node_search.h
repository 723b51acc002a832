// The search inside one node that every tree walk uses, and the results it
// leaves for the insertion code.
#pragma once

#include <cstdint>

#include "isam/platform/byte_routines.h"
#include "isam/tree/node_image.h"

namespace isam {

// Results of the last nodser, per engine instance. A tree operation uses
// them (insexp reads all four) before it runs the next search.
struct node_search {
  int element = 0;          // entry number found, 0 or count + 1 at the ends
  int comparison = 0;       // key comparison at the element (0 equal, < 0 entry greater)
  int prev_comparison = 0;  // comparison with the entry before the element (> 0), 0 when none
  int prev_pad = 0;         // T of that entry
};

// In-node search modes.
inline constexpr char kSearchDescend = 'L';  // non-leaf walk; insertion place in a leaf
inline constexpr char kSearchAtLeast = 'S';  // first entry >= target, moving right over empty leaves
inline constexpr char kSearchEqual = 'E';    // an equal entry

// nodser results besides an entry number (>= 1).
inline constexpr int kSearchMoveRight = -1;  // target lies beyond this node: go to the successor
inline constexpr int kSearchNotHere = -2;    // no such entry in this node
inline constexpr int kSearchReleased = -3;   // released node: restart from the root

// Byte-wise unsigned comparison of a and b over n bytes: 0 when equal, else
// the 1-based position of the first differing byte, negative when a's byte is
// the smaller. The magnitude minus one is the length of the shared prefix.
inline int compare_keys(const std::uint8_t* a, const std::uint8_t* b, int n) {
  return n > 0 ? ixcomp_bytes(a, b, static_cast<std::size_t>(n)) : 0;
}

// Searches node b for target (key length bytes) in mode 'L', 'S' or 'E'.
// Sets `result` to the first entry >= target (comparison 0 when equal,
// negative when greater; in mode 'E' a greater entry gives kSearchNotHere),
// or to kSearchMoveRight, kSearchNotHere (element count + 1 when the target
// is above every entry), kSearchReleased; fills st. Leaves the entry compared
// last expanded. Returns 0 or the error of a damaged entry.
std::int16_t nodser(node_image& b, const std::uint8_t* target, char mode, node_search& st, int& result);

}  // namespace isam
