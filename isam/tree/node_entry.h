// Reading the entries of a node image: the stored form of one entry, the
// expansion of compressed entries into the key work area, and the key,
// record position and child pointer of entry i.
//
// Entries are numbered from 1. Entry count + 1 is accepted too: right after
// an insertion the new entry is in the bytes used before the count is raised.
// Every access is bounded by the bytes used and the image, whatever the
// header says, so a node that was not validated can still be walked safely.
#pragma once

#include <cstdint>

#include "codec/byte_order.h"
#include "isam/tree/node_image.h"

namespace isam {

// The stored form of one entry: [pointer] [L] [T] key bytes [record position].
struct stored_entry {
  int lead = 0;       // L: leading bytes shared with the previous entry's key
  int trail = 0;      // T: trailing pad bytes left out of the compressible length
  int key_at = 0;     // offset of the stored key bytes within the entry
  int key_bytes = 0;  // compressible length - L - T
  int size = 0;       // bytes of the whole stored entry
};

// Decodes the entry that starts `offset` bytes into the entry area. Returns 0,
// kCompression when L + T exceeds the compressible length, or kEntryArea when
// the entry runs past the bytes used.
std::int16_t decode_entry(const node_image& b, std::uint32_t offset, stored_entry& e);

// Makes entry i the expanded one (b.exp); for a compressed node its pointer
// and key are built in the work area, walking on from the entry expanded last
// when i lies beyond it. Returns 0, kEntryNumber, or decode_entry's error
// (the expansion state is then cleared).
std::int16_t expval(node_image& b, int i);

// Points `key` at the key of entry i: the work area of a compressed node,
// the stored entry otherwise. Returns expval's error.
std::int16_t valpnt(node_image& b, int i, const std::uint8_t*& key);

// The keys of an uncompressed node, read where they lie: b.exp stays as it
// was. The bounds are taken once, for a search that reads many keys while
// the image's bytes used and layout stay as they are.
class fixed_keys {
 public:
  explicit fixed_keys(node_image& b)
      : b_(b),
        size_(static_cast<std::uint32_t>(b.fixed_entry_size())),
        bound_(b.hdr.bytes_used < b.entry_capacity() ? b.hdr.bytes_used : b.entry_capacity()),
        first_(b.entries() + b.pointer_size()) {}

  // Points `key` at entry i (from 1); when the entry does not end within
  // the bytes used and the image, valpnt's error says why.
  [[gnu::always_inline]] std::int16_t at(int i, const std::uint8_t*& key) const {
    const std::uint32_t end = static_cast<std::uint32_t>(i) * size_;
    if (i >= 1 && end <= bound_) {
      key = first_ + (end - size_);
      return 0;
    }
    return valpnt(b_, i, key);
  }

 private:
  node_image& b_;
  const std::uint32_t size_;
  const std::uint32_t bound_;
  const std::uint8_t* const first_;
};

// The record position of entry i: in layout 0 the key's last 4 bytes,
// most significant first; otherwise the little-endian pointer.
std::int16_t drnpnt(node_image& b, int i, std::uint32_t& position);

// drnpnt's position of the entry expval expanded last (b.exp.number, which
// must be an entry expanded without error since b last changed), read
// without expanding it again. The pointer and the record position are never
// compressed: both are read from the stored entry, the pointer leading it,
// the position ending it.
inline std::uint32_t expanded_position(const node_image& b) {
  const std::uint8_t* p = b.entries() + b.exp.start;
  return b.layout() == kLayoutDupLeaf ? codec::load_be32(p + b.exp.size - kRecordPositionSize)
                                      : codec::load_le32(p);
}

// The child node of entry i; kLayout0Pointer for a duplicates leaf, whose
// entries carry no pointer.
std::int16_t nodpnt(node_image& b, int i, std::uint32_t& child);

// Number of trailing bytes among the first n of key that equal pad.
int trailing_pad(const std::uint8_t* key, int n, std::uint8_t pad);

}  // namespace isam
