#include "isam/tree/node_edit.h"

#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "isam/tree/node_entry.h"
#include "isam/tree/node_errors.h"

namespace isam {

std::int16_t shfrgt(int n, node_image& b, std::uint32_t offset) {
  const std::uint32_t used = b.hdr.bytes_used;
  if (n < 0 || offset > used || used > b.entry_capacity() ||
      static_cast<std::uint32_t>(n) > b.entry_capacity() - used) {
    return node_err::kEntryArea;
  }
  std::uint8_t* area = b.entries();
  std::memmove(area + offset + n, area + offset, used - offset);
  return 0;
}

std::int16_t shflft(int n, node_image& b, std::uint32_t offset) {
  const std::uint32_t used = b.hdr.bytes_used;
  if (n < 0 || offset > used || used > b.entry_capacity() || static_cast<std::uint32_t>(n) > offset) {
    return node_err::kEntryArea;
  }
  std::uint8_t* area = b.entries();
  std::memmove(area + offset - n, area + offset, used - offset);
  return 0;
}

namespace {

void add_used(node_image& b, int delta) {
  b.hdr.bytes_used = static_cast<std::uint16_t>(b.hdr.bytes_used + delta);
}

}  // namespace

std::int16_t insexp(node_image& b, const node_search& st, const std::uint8_t* key, std::uint32_t pointer) {
  if (st.comparison > 0 || st.prev_comparison < 0) return node_err::kInsertOrder;
  const bool before = st.comparison < 0;
  if (before && (b.exp.number < 1 || b.exp.number > b.hdr.entry_count)) return node_err::kInsertOrder;

  const int c = b.compressible_length();
  const int trail = b.trail_compressed() ? trailing_pad(key, c, b.pad_byte()) : 0;
  int lead = 0;
  if (b.lead_compressed() && st.prev_comparison - 1 > 0) {
    lead = std::min(st.prev_comparison - 1, c - trail);
    if (b.trail_compressed()) lead = std::min(lead, c - st.prev_pad);
    lead = std::max(lead, 0);
  }
  const int key_at = b.pointer_size() + b.compression_bytes();
  const int key_bytes = c - lead - trail;
  const int size = key_at + key_bytes + b.position_size();
  const std::uint32_t at = before ? b.exp.start : b.hdr.bytes_used;

  // The following entry's prefix is re-fitted to the new key before it: it
  // may now share more (its stored form shrinks), or, when its old prefix
  // would reach into the new key's pad run, less (it takes back the bytes
  // from its expanded key, which the work area holds). Shrinking and making
  // room are two moves, so a shrink larger than the new entry is no problem.
  stored_entry next;  // L stays 0 when there is no prefix to re-fit
  int next_lead = 0;
  if (before && b.lead_compressed()) {
    if (const std::int16_t err = decode_entry(b, at, next)) return err;
    next_lead = std::max(0, std::min({-st.comparison - 1, c - next.trail, c - trail}));
  }
  const int next_growth = next.lead - next_lead;  // > 0 shrinks, < 0 grows
  const std::int64_t final_used = std::int64_t{b.hdr.bytes_used} - next_growth + size;
  if (b.hdr.bytes_used > b.entry_capacity() || final_used > b.entry_capacity()) {
    return node_err::kEntryArea;
  }

  std::uint8_t* area = b.entries();
  if (next_lead > next.lead) {
    const int d = next_lead - next.lead;
    area[at + b.pointer_size()] = static_cast<std::uint8_t>(next_lead);
    shflft(d, b, at + next.key_at + d);
    add_used(b, -d);
    b.exp.size = static_cast<std::uint16_t>(b.exp.size - d);
  } else if (next_lead < next.lead) {
    const int g = next.lead - next_lead;
    shfrgt(g, b, at + next.key_at);
    add_used(b, g);
    std::memcpy(area + at + next.key_at, b.work_key() + next_lead, static_cast<std::size_t>(g));
    area[at + b.pointer_size()] = static_cast<std::uint8_t>(next_lead);
    b.exp.size = static_cast<std::uint16_t>(b.exp.size + g);
  }
  if (before) shfrgt(size, b, at);

  std::uint8_t* p = area + at;
  if (b.pointer_size() != 0) codec::store_le32(p, pointer);
  if (b.lead_compressed()) p[b.pointer_size()] = static_cast<std::uint8_t>(lead);
  if (b.trail_compressed()) p[key_at - 1] = static_cast<std::uint8_t>(trail);
  std::memcpy(p + key_at, key + lead, static_cast<std::size_t>(key_bytes));
  if (b.position_size() != 0) std::memcpy(p + key_at + key_bytes, key + c, kRecordPositionSize);
  add_used(b, size);
  if (before) {
    b.exp.start = static_cast<std::uint16_t>(b.exp.start + size);
    ++b.exp.number;
  }
  return 0;
}

std::int16_t delexp(node_image& b, bool& was_last) {
  const int e = b.exp.number;
  if (e < 1 || e > b.hdr.entry_count) return node_err::kEntryNumber;
  const std::uint32_t start = b.exp.start;
  const int size = b.exp.size;
  std::uint8_t* area = b.entries();

  was_last = e == b.hdr.entry_count;
  if (was_last || !b.compressed()) {
    if (const std::int16_t err = shflft(size, b, start + size)) return err;
    add_used(b, -size);
    --b.hdr.entry_count;
    // Fixed-size entries: the next entry now sits where the removed one did,
    // so the expansion state already describes it.
    if (was_last) b.clear_expansion();
    return 0;
  }

  stored_entry removed;
  if (const std::int16_t err = decode_entry(b, start, removed)) return err;
  if (const std::int16_t err = expval(b, e + 1)) return err;
  const std::uint32_t next_start = b.exp.start;
  const int next_size = b.exp.size;
  const int next_lead = b.lead_compressed() ? area[next_start + b.pointer_size()] : 0;

  int shift = size;
  int new_next_size = next_size;
  if (next_lead > removed.lead) {
    // The next entry takes over the key bytes it shared with the removed one
    // only; they lie in the removed entry's stored bytes, at the same offset.
    const int take = next_lead - removed.lead;
    if (take > removed.key_bytes) return node_err::kDeleteShift;
    const int key_at = removed.key_at;
    if (b.pointer_size() != 0) std::memmove(area + start, area + next_start, kPointerSize);
    area[start + b.pointer_size()] = static_cast<std::uint8_t>(removed.lead);
    if (b.trail_compressed()) area[start + key_at - 1] = b.exp.trail;
    shift = size - take;
    shflft(shift, b, next_start + key_at);
    new_next_size = next_size + take;
  } else {
    shflft(size, b, next_start);
  }
  add_used(b, -shift);
  --b.hdr.entry_count;
  b.exp.start = static_cast<std::uint16_t>(start);
  b.exp.size = static_cast<std::uint16_t>(new_next_size);
  b.exp.number = e;
  return 0;
}

}  // namespace isam
