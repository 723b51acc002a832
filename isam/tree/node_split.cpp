/*
 * Picks the entry count at which an overfull node divides, then carries out the division in
 * memory. split_point turns the mode into a count and, for compressed nodes, corrects it by
 * walking the stored sizes. split_entries takes such a count, rebuilds the first moved entry and
 * copies the rest.
 */
#include "isam/tree/node_split.h"

#include <cstring>

#include "codec/byte_order.h"
#include "isam/core/errors.h"
#include "isam/tree/node_edit.h"
#include "isam/tree/node_entry.h"
#include "isam/tree/node_search.h"

namespace isam {

namespace {

// Walks the stored entries of a node from the first, giving the offset just
// past each one.
class entry_ends {
 public:
  explicit entry_ends(const node_image& b) : b_(b) {}

  // Offset just past entry i (i >= the last one asked for, or restarts).
  bool end(int i, std::uint32_t& out) {
    // Sizes come only from decoding in order, so a smaller i starts over while a larger one
    // continues from the last call.
    if (i < number_) {
      number_ = 0;
      offset_ = 0;
    }
    stored_entry e;
    while (number_ < i) {
      if (decode_entry(b_, offset_, e) != 0) return false;
      offset_ += static_cast<std::uint32_t>(e.size);
      ++number_;
    }
    out = offset_;
    return true;
  }

 private:
  const node_image& b_;
  int number_ = 0;
  std::uint32_t offset_ = 0;
};

int count_split(int n, int mode) {
  // For n = 10, modes 0, 1 and 2 keep 5, 8 and 2. The clamps leave both sides an entry from n = 2
  // on.
  int s = mode == 0 ? (n + 1) / 2 : mode == 1 ? (6 * n) / 7 : n / 7 + 1;
  if (s > n - 1) s = n - 1;
  return s < 1 ? 1 : s;
}

}  // namespace

int split_point(const node_image& b, int n, int mode) {
  int s = count_split(n, mode);
  // Entries of uncompressed nodes share one size: any count split fits.
  if (!b.compressed() || n < 3) return s;
  const int e = b.key_length() + b.compression_bytes() + (b.layout() == kLayoutDupLeaf ? 0 : kPointerSize);
  const std::uint32_t space = b.key_space();
  entry_ends ends(b);
  std::uint32_t at = 0;
  if (!ends.end(s, at)) return -1;
  int first = 0;
  std::uint32_t threshold = 0;
  if (at > space) {
    first = 1;
    // Rescanning from one entry, the loop stops within one whole entry of the limit: with space
    // 1000 and e 40 the threshold is 960, so of the ends 950 and 985 it takes 985.
    threshold = space > static_cast<std::uint32_t>(e) ? space - static_cast<std::uint32_t>(e) : 0;
  } else if (s < n - 1 && static_cast<int>(at) < 2 * e - b.compression_bytes() - 4) {
    first = s + 1;
    threshold = static_cast<std::uint32_t>(2 * e - b.compression_bytes() - 4);
  } else {
    return s;
  }
  int i = first;
  for (; i < n - 1; ++i) {
    if (!ends.end(i, at)) return -1;
    if (at >= threshold) break;
  }
  if (!ends.end(i, at)) return -1;
  if (at > space && i > 1) --i;
  return i;
}

std::int16_t split_entries(node_image& b, node_image& r, int n, int s, std::uint8_t* split_key) {
  if (s < 1 || s >= n) return IX_FATAL_INSERT_218;
  // Entry s + 1 and its stored form decide both halves' sizes.
  if (const std::int16_t err = expval(b, s + 1)) return err;
  const std::uint32_t start = b.exp.start;
  const std::uint32_t size = b.exp.size;
  stored_entry first;
  if (const std::int16_t err = decode_entry(b, start, first)) return err;
  const std::uint32_t rest = b.hdr.bytes_used - (start + size);
  // Entry s + 1 regains its lead shared bytes: size 8, lead 5 and rest 192 need 205.
  const std::uint32_t right = static_cast<std::uint32_t>(first.size + first.lead) + rest;
  if (start > b.key_space() || right > r.key_space() || right > r.entry_capacity()) return IX_FATAL_INSERT_218;

  std::uint8_t key[kMaxKeyLength];
  const std::uint8_t* k = nullptr;
  if (const std::int16_t err = valpnt(b, s + 1, k)) return err;
  // Copied out because k is pointed at entry s next, while insexp still needs this key.
  std::memcpy(key, k, static_cast<std::size_t>(b.key_length()));
  const std::uint32_t pointer = b.pointer_size() != 0 ? codec::load_le32(b.entries() + start) : 0;
  if (const std::int16_t err = valpnt(b, s, k)) return err;
  std::memcpy(split_key, k, static_cast<std::size_t>(b.key_length()));

  r.hdr.entry_count = 0;
  r.hdr.bytes_used = 0;
  r.clear_expansion();
  const node_search append;  // comparisons 0: at the end, no shared prefix
  if (const std::int16_t err = insexp(r, append, key, pointer)) return err;
  // These bytes stay valid because entry s + 2 omits only what it shares with entry s + 1, whose
  // full key now stands right before it in r.
  std::memcpy(r.entries() + r.hdr.bytes_used, b.entries() + start + size, rest);
  r.hdr.bytes_used = static_cast<std::uint16_t>(r.hdr.bytes_used + rest);
  r.hdr.entry_count = static_cast<std::uint16_t>(n - s);
  r.clear_expansion();

  // b is cut only after the last step that can fail. Entry s + 1 began at start, so the left half
  // ends there.
  b.hdr.bytes_used = static_cast<std::uint16_t>(start);
  b.hdr.entry_count = static_cast<std::uint16_t>(s);
  b.clear_expansion();
  return 0;
}

}  // namespace isam
