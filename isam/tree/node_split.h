// Dividing an overfull node image between itself and a new right sibling.
//
// Pure image work: no buffers, locks or I/O, so the caller can refuse a split
// before anything of it reaches disk.
#pragma once

#include <cstdint>

#include "isam/tree/node_image.h"

namespace isam {

// Number of the n entries now in b that stay in b. Split mode 0 keeps about
// half, 1 (keys arriving in ascending order) six sevenths, any other (keys
// arriving in descending order) one seventh and one. In a compressed node the
// count is moved by bytes so that both halves fit their key space: the left
// part never beyond it, the right part (whose first entry is stored again
// without its shared prefix) not starved below two entries' worth. Always
// 1..n - 1; -1 when an entry cannot be decoded.
int split_point(const node_image& b, int n, int mode);

// Moves entries s + 1 .. n of b into the empty image r (of the same level):
// entry s + 1 is stored whole (no shared prefix), the rest byte for byte.
// Copies the key of entry s, b's new high key, to split_key. Sets the entry
// counts and bytes used of both. Does not touch links or high keys. Returns
// 0 or an error (IX_FATAL_INSERT_218 when either half would overrun its key
// space, or a node-code error); both images are unchanged on failure.
std::int16_t split_entries(node_image& b, node_image& r, int n, int s, std::uint8_t* split_key);

}  // namespace isam
