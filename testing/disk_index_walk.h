// Walk of one B-tree on disk, level by level from the root, checking the
// invariants every tree the engine writes keeps:
//   - keys ascend strictly (unsigned bytes over the key length) within each
//     node and across the nodes of a level; a leaf's keys lie above the
//     previous leaf's high key and at most at its own;
//   - each non-leaf entry's key is its child's high key (a leaf's stored high
//     key, a non-leaf node's last key); the rightmost node of every level
//     ends in the all-0xFF key; non-leaf nodes are never empty;
//   - the nodes of a level, in the order their parents give, are chained by
//     successor links ending in 0; leaves also by predecessor links starting
//     at 0 from the leftmost leaf (header offset 72); non-leaf nodes keep 0;
//   - the leaf entries number the header's active count (offset 24);
//   - no node is reached twice, at most 10 non-leaf levels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/disk_bytes.h"
#include "testing/disk_header.h"
#include "testing/disk_node.h"

namespace testing_support {

// Checks that a node may stand at position in the physical file (inside it,
// on its boundary, inside the host record that carries it); reports what is
// wrong and returns false when the node must not be read.
using DiskNodePlacement = std::function<bool(std::uint32_t position, const std::string& where, DiskFindings&)>;

struct DiskIndexWalk {
  std::vector<DiskNodeEntry> leaf_entries;  // in key order
  std::vector<std::uint32_t> nodes;         // every node read, root first
  int levels = 0;                           // levels walked whole, the leaf level included
  int nonleaf_nodes = 0;
  std::vector<int> leaf_fill;               // entries of each leaf, in key order
};

// Walks the tree of the index whose header is given (root at offset 28).
// Findings go under where; a node that cannot be read ends the walk of this
// tree, and the entries gathered so far are returned.
DiskIndexWalk walk_disk_index(DiskBytes file, const DiskHeader& index, const std::string& where,
                              const DiskNodePlacement& placement, DiskFindings& findings);

// Hex text of a key, for findings.
std::string disk_key_text(const DiskKey& key);

}  // namespace testing_support
