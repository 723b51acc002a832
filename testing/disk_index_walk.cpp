/*
 * Walks the tree breadth first: the nodes of a level are read in the order their parents list
 * them, and the child pointers and keys gathered on the way become the next level and the high
 * keys expected of it. A broken rule is reported and the walk goes on, but a node that is
 * repeated, misplaced, undecodable or of the wrong kind for its level ends it. The key layout is
 * tested before the walker starts, because decoding the entries depends on it.
 */
#include "testing/disk_index_walk.h"

#include <set>

namespace testing_support {

namespace {

// Depth counts from 0 at the root, so leaves at depth 10, under ten non-leaf levels, still pass
// and depth 11 is reported. The limit also ends the loop when empty non-leaf nodes leave a level
// without children.
constexpr int kMaxNonLeafLevels = 10;

class TreeWalker {
 public:
  TreeWalker(DiskBytes file, const DiskHeader& index, const std::string& where, const DiskNodePlacement& placement,
             DiskFindings& findings, DiskIndexWalk& out)
      : file_(file), index_(index), where_(where), placement_(placement), findings_(findings), out_(out) {}

  void run() {
    if (index_.root == 0) {
      if (index_.active_count != 0)
        findings_.add(where_, "empty tree but active count " + std::to_string(index_.active_count));
      if (index_.leftmost_leaf != 0)
        findings_.add(where_, "empty tree but leftmost leaf " + disk_hex(index_.leftmost_leaf));
      return;
    }
    std::vector<std::uint32_t> level{index_.root};
    // The root has no parent entry to compare with, so the all-0xFF key takes its place.
    std::vector<DiskKey> expected_high{DiskKey(index_.key_length, 0xFF)};
    for (int depth = 0;; ++depth) {
      if (depth > kMaxNonLeafLevels) return findings_.add(where_, "more than 10 non-leaf levels");
      // Skips the count below: a walk cut short holds only part of the leaf entries.
      if (!walk_level(level, expected_high)) return;
      ++out_.levels;
      if (leaf_level_) break;
    }
    if (out_.leaf_entries.size() != index_.active_count)
      findings_.add(where_, "leaves hold " + std::to_string(out_.leaf_entries.size()) + " keys, active count is " +
                                std::to_string(index_.active_count));
  }

 private:
  // Walks one level; on return level and expected_high describe the next.
  // False when the walk cannot go on.
  bool walk_level(std::vector<std::uint32_t>& level, std::vector<DiskKey>& expected_high) {
    std::vector<std::uint32_t> children;
    std::vector<DiskKey> child_high;
    // Both carry over from node to node, so order is checked across node boundaries too; they
    // start afresh on each level because non-leaf keys repeat the high keys below them.
    DiskKey previous_key;  // empty before the level's first key
    DiskKey previous_high;
    DiskNode node;
    for (std::size_t n = 0; n < level.size(); ++n) {
      const std::uint32_t position = level[n];
      const std::string where = where_ + ", node " + disk_hex(position);
      // The set spans the whole tree, so a pointer back to an upper level is caught as well as a
      // shared child.
      if (!seen_.insert(position).second) {
        findings_.add(where, "reached twice");
        return false;
      }
      if (!placement_(position, where, findings_)) return false;
      if (!decode_disk_node(file_, position, index_, where, findings_, node)) return false;
      out_.nodes.push_back(position);
      if (n == 0) leaf_level_ = node.leaf == 1;
      if ((node.leaf == 1) != leaf_level_) {
        findings_.add(where, "leaf flag differs from the rest of its level");
        return false;
      }
      const std::uint32_t next = n + 1 < level.size() ? level[n + 1] : 0;
      if (node.successor != next)
        findings_.add(where, "successor " + disk_hex(node.successor) + ", next on its level is " + disk_hex(next));
      if (leaf_level_) {
        const std::uint32_t before = n == 0 ? 0 : level[n - 1];
        if (node.predecessor != before)
          findings_.add(where, "predecessor " + disk_hex(node.predecessor) + ", previous leaf is " + disk_hex(before));
        if (n == 0 && index_.leftmost_leaf != position)
          findings_.add(where_, "leftmost leaf (offset 72) " + disk_hex(index_.leftmost_leaf) + ", tree's is " +
                                    disk_hex(position));
      } else {
        if (node.predecessor != 0) findings_.add(where, "non-leaf node with predecessor " + disk_hex(node.predecessor));
        if (node.entries.empty()) findings_.add(where, "empty non-leaf node");
      }
      for (std::size_t i = 0; i < node.entries.size(); ++i) {
        const DiskNodeEntry& e = node.entries[i];
        const std::string entry = where + ", entry " + std::to_string(i + 1);
        if (!previous_key.empty() && !(previous_key < e.key))
          findings_.add(entry, "key " + disk_key_text(e.key) + " not above " + disk_key_text(previous_key));
        previous_key = e.key;
        if (leaf_level_) {
          // A high key may exceed the leaf's last key, so the test against the previous key is not
          // enough. With keys 10 and 20 and high key 30, a next leaf starting at 25 passes that
          // test and fails this one.
          if (!previous_high.empty() && !(previous_high < e.key))
            findings_.add(entry, "key " + disk_key_text(e.key) + " not above the previous leaf's high key");
          if (node.high_key < e.key)
            findings_.add(entry, "key " + disk_key_text(e.key) + " above the leaf's high key");
        } else {
          // Pushed in pairs, so item n of one list belongs to item n of the other on the next
          // level.
          children.push_back(e.pointer);
          child_high.push_back(e.key);
        }
      }
      // Null for an empty non-leaf node, which was reported above and has no last key to compare.
      const DiskKey* high = leaf_level_ ? &node.high_key : node.entries.empty() ? nullptr : &node.entries.back().key;
      if (high != nullptr && *high != expected_high[n])
        findings_.add(where, "high key " + disk_key_text(*high) + ", parent key " + disk_key_text(expected_high[n]));
      if (leaf_level_) {
        if (!previous_high.empty() && !(previous_high < node.high_key))
          findings_.add(where, "high key not above the previous leaf's");
        previous_high = node.high_key;
        out_.leaf_entries.insert(out_.leaf_entries.end(), node.entries.begin(), node.entries.end());
        out_.leaf_fill.push_back(static_cast<int>(node.entries.size()));
      } else {
        ++out_.nonleaf_nodes;
      }
    }
    level = std::move(children);
    expected_high = std::move(child_high);
    return true;
  }

  DiskBytes file_;
  const DiskHeader& index_;
  const std::string& where_;
  const DiskNodePlacement& placement_;
  DiskFindings& findings_;
  DiskIndexWalk& out_;
  std::set<std::uint32_t> seen_;
  bool leaf_level_ = false;
};

}  // namespace

std::string disk_key_text(const DiskKey& key) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : key) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

DiskIndexWalk walk_disk_index(DiskBytes file, const DiskHeader& index, const std::string& where,
                              const DiskNodePlacement& placement, DiskFindings& findings) {
  DiskIndexWalk out;
  if (!disk_tree_walkable(index)) {
    findings.add(where, "key layout fields leave no tree to walk");
    return out;
  }
  TreeWalker(file, index, where, placement, findings, out).run();
  return out;
}

}  // namespace testing_support
