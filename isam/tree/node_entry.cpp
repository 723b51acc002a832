/*
 * Turns stored node entries into full keys, record positions and child pointers. valpnt, drnpnt
 * and nodpnt all go through expval, which finds entry i and notes its place in b.exp. In a
 * compressed node expval runs decode_entry on each entry it walks and rebuilds the key in the
 * image's work area, so b.exp and that area must stay in step.
 */
#include "isam/tree/node_entry.h"

#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "isam/tree/node_errors.h"

namespace isam {

namespace {

// The bytes an entry may occupy: the used bytes, but never past the image.
std::uint32_t used_limit(const node_image& b) {
  // A damaged header can give a bytes_used larger than the image, so the smaller bound wins.
  return std::min<std::uint32_t>(b.hdr.bytes_used, b.entry_capacity());
}

}  // namespace

std::int16_t decode_entry(const node_image& b, std::uint32_t offset, stored_entry& e) {
  const std::uint32_t limit = used_limit(b);
  const int c = b.compressible_length();
  const std::uint8_t* p = b.entries() + offset;
  e.key_at = b.pointer_size() + b.compression_bytes();
  // The offset is compared first because limit - offset is unsigned and would wrap.
  if (offset > limit || limit - offset < static_cast<std::uint32_t>(e.key_at)) {
    return node_err::kEntryArea;
  }
  e.lead = b.lead_compressed() ? p[b.pointer_size()] : 0;
  e.trail = b.trail_compressed() ? p[e.key_at - 1] : 0;
  // With c = 20, L = 12 and T = 3, five key bytes are stored; L + T = 21 would make that count
  // negative.
  if (e.lead + e.trail > c) return node_err::kCompression;
  e.key_bytes = c - e.lead - e.trail;
  e.size = e.key_at + e.key_bytes + b.position_size();
  if (limit - offset < static_cast<std::uint32_t>(e.size)) return node_err::kEntryArea;
  return 0;
}

std::int16_t expval(node_image& b, int i) {
  if (i < 1 || i > b.hdr.entry_count + 1) return node_err::kEntryNumber;
  if (!b.compressed()) {
    const std::uint32_t size = static_cast<std::uint32_t>(b.fixed_entry_size());
    const std::uint32_t start = static_cast<std::uint32_t>(i - 1) * size;
    if (start + size > used_limit(b)) return node_err::kEntryArea;
    b.exp = node_expansion{static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(size), i, 0};
    return 0;
  }
  if (i == b.exp.number) return 0;

  // A lower i restarts at entry 1, since shared prefixes can only be rebuilt going forward.
  int k = 1;
  std::uint32_t offset = 0;
  if (b.exp.number != 0 && i > b.exp.number) {
    k = b.exp.number + 1;
    offset = std::uint32_t{b.exp.start} + b.exp.size;
  }
  const int c = b.compressible_length();
  std::uint8_t* key = b.work_key();
  stored_entry e;
  for (;; ++k) {
    if (const std::int16_t err = decode_entry(b, offset, e)) {
      // Earlier rounds may have overwritten the work key, so the old b.exp no longer describes it.
      b.clear_expansion();
      return err;
    }
    const std::uint8_t* p = b.entries() + offset;
    if (b.pointer_size() != 0) std::memcpy(b.work(), p, kPointerSize);
    // key[0, L) still holds the previous key's leading bytes.
    std::memcpy(key + e.lead, p + e.key_at, static_cast<std::size_t>(e.key_bytes));
    // The pad run is written out in full, so no byte of the previous key survives there.
    std::memset(key + c - e.trail, b.pad_byte(), static_cast<std::size_t>(e.trail));
    if (b.position_size() != 0) {
      std::memcpy(key + c, p + e.key_at + e.key_bytes, kRecordPositionSize);
    }
    if (k == i) break;
    offset += static_cast<std::uint32_t>(e.size);
  }
  b.exp = node_expansion{static_cast<std::uint16_t>(offset), static_cast<std::uint16_t>(e.size), i,
                         static_cast<std::uint8_t>(e.trail)};
  return 0;
}

std::int16_t valpnt(node_image& b, int i, const std::uint8_t*& key) {
  if (const std::int16_t err = expval(b, i)) return err;
  key = b.compressed() ? b.work_key() : b.entries() + b.exp.start + b.pointer_size();
  return 0;
}

std::int16_t drnpnt(node_image& b, int i, std::uint32_t& position) {
  if (const std::int16_t err = expval(b, i)) return err;
  position = expanded_position(b);
  return 0;
}

std::int16_t nodpnt(node_image& b, int i, std::uint32_t& child) {
  if (b.layout() == kLayoutDupLeaf) return node_err::kLayout0Pointer;
  if (const std::int16_t err = expval(b, i)) return err;
  child = codec::load_le32(b.entries() + b.exp.start);
  return 0;
}

int trailing_pad(const std::uint8_t* key, int n, std::uint8_t pad) {
  int t = 0;
  while (t < n && key[n - 1 - t] == pad) ++t;
  // A key of nothing but pad gives n, and n = 0 gives 0.
  return t;
}

}  // namespace isam
