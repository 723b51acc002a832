// Small node images for the node tests: parameters of a tiny index, hex
// fixtures written by hand, and the used entry bytes of an image.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "isam/tree/node_edit.h"
#include "isam/tree/node_image.h"
#include "isam/tree/node_search.h"

namespace isam::testing {

using Bytes = std::vector<std::uint8_t>;

// "41 42 0a" -> {0x41, 0x42, 0x0a}; spaces and '|' separate, nothing else is allowed.
inline Bytes hex(const std::string& text) {
  Bytes out;
  int nibbles = 0;
  std::uint8_t byte = 0;
  for (char ch : text) {
    if (ch == ' ' || ch == '|') continue;
    const int v = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
                                                               : std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10;
    byte = static_cast<std::uint8_t>((byte << 4) | v);
    if (++nibbles % 2 == 0) out.push_back(byte);
  }
  return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A 128-byte node: non-leaf key space 110, leaf key space 80, at most 8 leaf entries.
inline node_params small_index(int key_length, std::uint8_t key_type, bool duplicates) {
  node_params p;
  p.node_size = 128;
  p.key_length = static_cast<std::uint16_t>(key_length);
  p.key_type = key_type;
  p.duplicates = duplicates;
  p.pad_byte = 0x20;
  p.leaf_key_space = 80;
  p.nonleaf_key_space = 110;
  p.leaf_entry_limit = 8;
  p.member = 3;
  return p;
}

// Sets the image up as a node of that index holding `entries` (stored form)
// with `count` entries; a leaf gets an all-0xFF high key.
inline void load(node_image& b, const node_params& p, bool leaf, int count, const Bytes& entries) {
  ASSERT_EQ(b.init(p), 0);
  b.hdr.leaf = leaf ? 1 : 0;
  b.hdr.member = static_cast<std::uint8_t>(p.member);
  b.hdr.entry_count = static_cast<std::uint16_t>(count);
  b.hdr.bytes_used = static_cast<std::uint16_t>(entries.size());
  ixnodcap(b, leaf);
  std::copy(entries.begin(), entries.end(), b.entries());
  if (leaf) std::fill_n(hghpnt(b), p.key_length, std::uint8_t{0xFF});
}

inline Bytes used_bytes(const node_image& b) {
  return Bytes(b.entries(), b.entries() + b.hdr.bytes_used);
}

// Puts key into its place the way the tree's insertion does: search in mode
// 'L', append when the place is past either end, insert, count the entry.
inline std::int16_t insert_key(node_image& b, const Bytes& key, std::uint32_t pointer) {
  node_search st;
  int result = 0;
  if (const std::int16_t err = nodser(b, key.data(), kSearchDescend, st, result)) return err;
  if (result == kSearchMoveRight || result == kSearchReleased) return -1;
  if (st.element == 0 || st.element > b.hdr.entry_count) st.comparison = 0;
  if (const std::int16_t err = insexp(b, st, key.data(), pointer)) return err;
  ++b.hdr.entry_count;
  return 0;
}

}  // namespace isam::testing
