// One index node as it lies on disk: the 18-byte little-endian node header,
// the entries expanded from their stored layout (with leading-byte and
// trailing-pad compression undone) and, for a leaf, the high key.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/disk_bytes.h"
#include "testing/disk_header.h"

namespace testing_support {

inline constexpr std::uint32_t kDiskNodeHeaderSize = 18;
inline constexpr std::uint32_t kDiskReleasedNode = 0xFFFFFFFF;  // predecessor of a released node

using DiskKey = std::vector<std::uint8_t>;

struct DiskNodeEntry {
  DiskKey key;            // the whole key length, record position suffix included
  std::uint32_t pointer;  // child node (non-leaf) or record position (leaf)
};

struct DiskNode {
  std::uint32_t successor = 0;
  std::uint32_t predecessor = 0;
  std::uint16_t entry_count = 0;
  std::uint16_t bytes_used = 0;
  std::uint16_t exception_count = 0;
  std::uint16_t zero = 0;
  std::uint8_t member = 0;
  std::uint8_t leaf = 0;
  std::vector<DiskNodeEntry> entries;
  DiskKey high_key;  // leaves only
};

// Decodes the node at position of the index described by its header.
// Problems of the node itself (flags, counts against the capacities, the
// compression invariants, the member byte) go to findings under where.
// Returns false when the node cannot be read far enough to know its entries
// (it lies past the end, or an entry runs out of the bytes in use).
bool decode_disk_node(DiskBytes file, std::uint64_t position, const DiskHeader& index, const std::string& where,
                      DiskFindings& findings, DiskNode& out);

}  // namespace testing_support
