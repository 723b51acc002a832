/*
 * Converts the node header between its little-endian disk bytes and the host struct, field by
 * field at fixed offsets that both directions must share.
 */
#include "isam/tree/node_header.h"

#include "codec/byte_order.h"

namespace isam {

// Values are taken as the disk holds them, so readers of the counts must bound them.
node_header rev_nhdr(const std::uint8_t* disk) {
  node_header h;
  h.successor = codec::load_le32(disk + 0);
  h.predecessor = codec::load_le32(disk + 4);
  h.entry_count = codec::load_le16(disk + 8);
  h.bytes_used = codec::load_le16(disk + 10);
  h.exception_count = codec::load_le16(disk + 12);
  h.zero = codec::load_le16(disk + 14);
  h.member = disk[16];
  h.leaf = disk[17];
  return h;
}

void rev_nhdr(const node_header& host, std::uint8_t* disk) {
  codec::store_le32(disk + 0, host.successor);
  codec::store_le32(disk + 4, host.predecessor);
  codec::store_le16(disk + 8, host.entry_count);
  codec::store_le16(disk + 10, host.bytes_used);
  codec::store_le16(disk + 12, host.exception_count);
  codec::store_le16(disk + 14, host.zero);
  disk[16] = host.member;
  disk[17] = host.leaf;
}

}  // namespace isam
