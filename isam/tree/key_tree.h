// What the key search, insertion and deletion share: the walk from the root
// down to a leaf, moving right along a level, and the bounds that keep every
// walk finite on a damaged or cyclic index.
//
// Internal to the engine's key code; callers use key_search.h and
// key_change.h.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"
#include "isam/tree/node_buffer.h"
#include "isam/tree/node_image.h"
#include "isam/tree/node_search.h"

namespace isam {

// A walk restarts from the root when it meets a released node; a file that
// keeps producing them is damaged, so the restarts are counted.
inline constexpr int kMaxRestarts = 100;

// Non-leaf levels an index may have.
inline constexpr int kMaxNonLeafLevels = 10;

// The non-leaf nodes a descent passed, root first.
struct tree_path {
  std::uint32_t node[kMaxNonLeafLevels] = {};
  int depth = 0;
};

// How far one walk may go: one more step than the file has nodes, since a
// walk that visits more nodes than exist has met a cycle. Restarts from the
// root spend the same budget, each as one step (it reads the header of a
// shared file again): a released node that stays linked into the tree ends
// the walk within the file's size instead of renewing the budget on every
// pass.
class walk_budget {
 public:
  explicit walk_budget(wfils* index);
  // False (with the call failed with IX_NO_LEAF and a status-log line naming who)
  // once the walk has taken more steps than the file has nodes.
  bool step(const char* who);
  // False after kMaxRestarts (the call failed through the give-up routine),
  // or as step(who) when the restart's step passes the budget.
  bool restart(const char* who, std::int16_t filno, std::uint32_t node);

 private:
  wfils* index_;
  std::uint32_t limit_ = 0;
  std::uint32_t steps_ = 0;
  int restarts_ = 0;
};

// Fails the call with err and returns record position 0.
std::uint32_t no_position(int err);

inline node_image& image_of(trebuf* b) { return b->image; }

// The current key value of an index: the first of its three key buffers.
inline std::uint8_t* cur_key(wfils& index) { return index.key_buffers.get(); }

// The name of the index's physical file, for status-log lines.
const char* physical_name(wfils* index);

// Logs "No leaf node found during <who>..." with the physical file's name
// and fails the call with IX_NO_LEAF.
int no_leaf(wfils* index, const char* who);

// Logs one line "Leaf chain out of key order during <who>..." with the
// leaf reached and the physical file's name, and fails the call with IX_NO_LEAF: a leaf
// chain that steps onto keys not beyond the last one returned is a cycle,
// a back link or a leaf out of key order, never a concurrent split.
int out_of_order(wfils* index, std::uint32_t node, const char* who);

// Outcome of a descent.
enum class descent : int {
  leaf = 0,     // *leaf holds the leaf reached (got with ixgetnod mode 0)
  restart = 1,  // a released node was met: start again from the root
  failed = 2,   // the call failed; uerr_cod holds the error
};

// Walks from root to the leaf level for target with in-node mode 'L',
// moving right on -1. With path, records the node each level descends from
// (more than kMaxNonLeafLevels levels fail with IX_FATAL_TREE_DEPTH). A
// non-leaf node that covers no entry for the target fails with not_covered
// (IX_FATAL_SEARCH_214 for searches, IX_FATAL_INSERT_218 and
// IX_FATAL_INSERT_220 for the insertion and deletion). who names the caller in the
// missing-child log line.
descent descend(wfils* index, std::uint32_t root, const std::uint8_t* target, tree_path* path,
                walk_budget& budget, int not_covered, const char* who, trebuf*& leaf,
                std::uint32_t& leaf_node);

// From the locked node held in b (at node), moves right with lock coupling
// while target lies beyond it: locks the successor, unlocks the current node,
// gets the successor (mode 2). On success b and node are the locked node
// where target belongs and st and result hold its nodser ('L'). Returns
// descent::restart (the node held unlocked) on a released node,
// descent::failed (every lock released) on a lock, read or walk failure.
descent movrgt(const std::uint8_t* target, wfils* index, trebuf*& b, std::uint32_t& node,
               node_search& st, int& result, walk_budget& budget);

// putnod that, when the write fails, frees the buffer (its image no longer
// matches the disk, and a changed buffer must never be served again) and,
// with unlock, still releases the node's lock.
// Returns: IX_NO_ERROR or the write error.
int write_node(wfils* index, trebuf* b, int count, int make_recent, bool unlock);

// Builds the complete key of a caller's key in out: key length bytes, or for
// an index with duplicates the key length - 4 leading bytes followed by the
// record position, most significant byte first.
void complete_key(wfils* index, const std::uint8_t* key, std::uint32_t position, std::uint8_t* out);

// The entry's key copied out, key length bytes.
std::int16_t copy_key(node_image& b, int entry, std::uint8_t* out);

}  // namespace isam
