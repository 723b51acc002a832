// Changing the entries of a node image: inserting an entry at the place the
// last nodser found, removing the expanded entry, and the byte moves both use.
//
// Compressed nodes keep two invariants after every change, for every entry:
// L + T <= compressible length, and L + T of the entry before <= compressible
// length (a shared prefix never reaches into the previous key's pad run).
#pragma once

#include <cstdint>

#include "isam/tree/node_image.h"
#include "isam/tree/node_search.h"

namespace isam {

// Moves the entry-area bytes from offset to the end of the used bytes n bytes
// to the right. Bytes used is left to the caller. Returns 0, or kEntryArea
// when offset lies past the used bytes or the moved bytes would leave the image.
std::int16_t shfrgt(int n, node_image& b, std::uint32_t offset);

// Moves the entry-area bytes from offset to the end of the used bytes n bytes
// to the left. Returns 0, or kEntryArea when offset lies past the used bytes
// or n exceeds offset.
std::int16_t shflft(int n, node_image& b, std::uint32_t offset);

// Inserts key (key length bytes, ending in the record position with
// duplicates) with pointer (ignored in layout 0, whose key carries it):
// before the expanded entry when st.comparison < 0, after every entry when it
// is 0. Raises bytes used; the entry count is the caller's (putnod). The
// entry after the new one stays expanded. Requires the results of the nodser
// that found the place (st.prev_comparison and st.prev_pad too). Returns 0,
// kInsertOrder (st.comparison > 0, st.prev_comparison < 0, or no expanded
// entry to insert before), kEntryArea (no room in the image),
// or decode_entry's error; the node is unchanged on failure.
std::int16_t insexp(node_image& b, const node_search& st, const std::uint8_t* key, std::uint32_t pointer);

// Removes the expanded entry, lowering bytes used and the entry count. The
// entry after it becomes the expanded one (same number); removing the last
// entry clears the expansion state and sets was_last. Returns 0,
// kEntryNumber (no expanded entry), kDeleteShift, or expval's error; the node
// is unchanged on failure.
std::int16_t delexp(node_image& b, bool& was_last);

}  // namespace isam
