/*
 * Decodes a node's header from its disk bytes, sets the geometry for its level, then checks the
 * entries against it, stopping at the first failure. The geometry must come first, since the entry
 * limits depend on the level.
 */
#include "isam/tree/node_check.h"

#include "isam/tree/node_entry.h"
#include "isam/tree/node_errors.h"

namespace isam {

namespace {

std::int16_t check_entries(const node_image& b) {
  const node_header& h = b.hdr;
  if (h.bytes_used > b.key_space() || h.entry_count > b.entry_limit()) return node_err::kEntryArea;
  if (!b.compressed()) {
    const std::uint32_t expected = std::uint32_t{h.entry_count} * static_cast<std::uint32_t>(b.fixed_entry_size());
    return expected == h.bytes_used ? 0 : node_err::kEntryArea;
  }
  const int c = b.compressible_length();
  std::uint32_t offset = 0;
  int prev_trail = 0;
  stored_entry e;
  for (int i = 1; i <= h.entry_count; ++i) {
    if (const std::int16_t err = decode_entry(b, offset, e)) return err;
    if (i == 1 && e.lead != 0) return node_err::kCompression;
    // A prefix may not reach into the previous key's trimmed pad run: with c = 10 and a previous
    // trail of 4, a lead of 6 passes and 7 is refused.
    if (e.lead + prev_trail > c) return node_err::kCompression;
    prev_trail = e.trail;
    offset += static_cast<std::uint32_t>(e.size);
  }
  // With no entries the offset stays 0, so bytes_used must be 0 too.
  return offset == h.bytes_used ? 0 : node_err::kEntryArea;
}

}  // namespace

std::int16_t accept_node(node_image& b) {
  b.hdr = rev_nhdr(b.node_bytes());
  b.clear_expansion();
  const node_header& h = b.hdr;
  const bool released = h.predecessor == kReleasedNode && h.successor != kReleasedNode;
  // A leaf flag above 1 passes here and gets the non-leaf geometry.
  if (released) {
    ixnodcap(b, h.leaf == 1);
    return 0;
  }
  if (h.member != b.params().member) return node_err::kForeignMember;
  if (h.leaf > 1) return node_err::kBadNode;
  ixnodcap(b, h.leaf == 1);
  if (h.leaf == 0 && h.exception_count != 0) return node_err::kBadNode;
  return check_entries(b);
}

}  // namespace isam
