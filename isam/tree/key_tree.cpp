/*
 * Takes a key operation from the root to a leaf and sideways along a level, charging each node it
 * moves to against the caller's walk_budget. descend calls no LOCK and reports a released node as
 * a restart, which the caller charges through walk_budget::restart before trying again; movrgt
 * starts from a node already locked and hands the lock along. The remaining helpers log failures,
 * write nodes and build or copy keys, with errors left in the instance error.
 */
#include "isam/tree/key_tree.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "codec/byte_order.h"
#include "isam/control/disk_extent.h"
#include "isam/control/fcb_lock.h"
#include "isam/control/file_control.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/core/fatal.h"
#include "isam/core/registry.h"
#include "isam/core/status_log.h"
#include "isam/tree/node_buffer.h"
#include "isam/tree/node_entry.h"

namespace isam {

namespace {

// One more than the nodes the physical file can hold: its bytes, not only
// what its header claims.
std::uint32_t nodes_in_file(wfils* index) {
  // A zero node size in a damaged header would otherwise divide by zero below.
  const std::uint32_t node_size = index->hdr.node_size != 0 ? index->hdr.node_size : 1;
  // With 10000 bytes and nodes of 4096 the division gives 2, and the limit is 4: one for the
  // remainder it drops, one spare.
  return ixwalkend(*index) / node_size + 2;
}

}  // namespace

walk_budget::walk_budget(wfils* index) : index_(index), limit_(nodes_in_file(index)) {}

bool walk_budget::step(const char* who) {
  if (++steps_ <= limit_) return true;
  // Other processes may have grown a shared file since its header was read.
  wfils* physical = ixphys(*index_);
  // The header is read again only once the budget is spent, so ordinary steps cost no extra read.
  // steps_ is kept, so a grown file adds just its new nodes to the walk.
  if (physical != nullptr && (physical->hdr.file_mode & IX_FM_SHARED) != 0 &&
      redhdr(*physical, IX_REDHDR_REREAD) == 0) {
    const std::uint32_t grown = nodes_in_file(index_);
    if (grown > limit_) {
      limit_ = grown;
      return true;
    }
  }
  char text[96];
  std::snprintf(text, sizeof text, "Index walk passed more nodes than the file holds during %s...", who);
  ixrcvlog(text, 0);
  ixfail(IX_NO_LEAF);
  return false;
}

bool walk_budget::restart(const char* who, std::int16_t filno, std::uint32_t node) {
  // Restarts 1 to 100 go on to spend a step; the 101st gives up here.
  if (++restarts_ > kMaxRestarts) {
    ixcatend(0, 57, filno, node);
    return false;
  }
  return step(who);
}

std::uint32_t no_position(int err) {
  uerr(err);
  return 0;
}

const char* physical_name(wfils* index) {
  const wfils* physical = ixphys(*index);
  return physical != nullptr ? physical->name : index->name;
}

int no_leaf(wfils* index, const char* who) {
  char text[64];
  std::snprintf(text, sizeof text, "No leaf node found during %s...", who);
  ixrcvlog(text, 0);
  ixrcvlog(physical_name(index), 0);
  return uerr(IX_NO_LEAF);
}

int out_of_order(wfils* index, std::uint32_t node, const char* who) {
  char text[IX_FILE_NAME_MAX + 96];
  std::snprintf(text, sizeof text, "Leaf chain out of key order during %s... node=%" PRIx32 "x %s", who, node,
                physical_name(index));
  ixrcvlog(text, 0);
  return uerr(IX_NO_LEAF);
}

descent descend(wfils* index, std::uint32_t root, const std::uint8_t* target, tree_path* path,
                walk_budget& budget, int not_covered, const char* who, trebuf*& leaf,
                std::uint32_t& leaf_node) {
  // A caller that restarts with the same path must not append to the levels of the abandoned pass.
  if (path != nullptr) path->depth = 0;
  std::uint32_t node = root;
  node_search st;
  for (;;) {
    if (!budget.step(who)) return descent::failed;
    trebuf* b = ixgetnod(0, node, *index);
    if (b == nullptr) return descent::failed;
    node_image& img = image_of(b);
    // Set before the released test, so that after a restart the caller knows which node caused it.
    leaf_node = node;
    // Tested before the leaf flag, so a released leaf is never handed out as a result.
    if (img.hdr.predecessor == kReleasedNode) return descent::restart;
    if (img.hdr.leaf == 1) {
      leaf = b;
      return descent::leaf;
    }
    int result = 0;
    if (nodser(img, target, kSearchDescend, st, result) != 0) {
      ixfail(not_covered);
      return descent::failed;
    }
    if (result == kSearchReleased) return descent::restart;
    std::uint32_t next = 0;
    if (result == kSearchMoveRight) {
      next = img.hdr.successor;
    } else if (result == kSearchNotHere) {
      ixfail(not_covered);
      return descent::failed;
    } else {
      if (path != nullptr) {
        // Checked before the write: ten levels fill node[0] to node[9], and an eleventh fails
        // here.
        if (path->depth == kMaxNonLeafLevels) {
          ixfail(IX_FATAL_TREE_DEPTH);
          return descent::failed;
        }
        // Moves to the right skip this, so each level records the node actually descended from,
        // not the one first reached.
        path->node[path->depth++] = node;
      }
      if (nodpnt(img, result, next) != 0) {
        ixfail(not_covered);
        return descent::failed;
      }
    }
    if (next == 0) {
      no_leaf(index, who);
      return descent::failed;
    }
    node = next;
  }
}

descent movrgt(const std::uint8_t* target, wfils* index, trebuf*& b, std::uint32_t& node,
               node_search& st, int& result, walk_budget& budget) {
  for (;;) {
    node_image& img = image_of(b);
    if (nodser(img, target, kSearchDescend, st, result) != 0) {
      UNLOCK(node, *index);
      ixfail(IX_FATAL_SEARCH_214);
      return descent::failed;
    }
    if (result == kSearchReleased) {
      UNLOCK(node, *index);
      uerr(-3);
      return descent::restart;
    }
    // Stops on kSearchNotHere too, so the caller must still look at result; descent::leaf says
    // only that the move has ended.
    if (result != kSearchMoveRight) return descent::leaf;
    const std::uint32_t next = img.hdr.successor;
    if (next == 0 || !budget.step("movrgt")) {
      UNLOCK(node, *index);
      if (next == 0) no_leaf(index, "movrgt");
      return descent::failed;
    }
    // The successor is locked while the current node is still held, leaving no gap in which
    // another process could change the link just followed.
    if (const int err = LOCK(next, *index)) {
      UNLOCK(node, *index);
      uerr(err);
      return descent::failed;
    }
    UNLOCK(node, *index);
    // Moved on before the read, so the failure path below unlocks the node now held.
    node = next;
    b = ixgetnod(2, node, *index);
    if (b == nullptr) {
      // Saved and set again, so that the read's error is reported whatever UNLOCK leaves.
      const int err = ixWNGV->uerr_cod;
      UNLOCK(node, *index);
      uerr(err);
      return descent::failed;
    }
  }
}

int write_node(wfils* index, trebuf* b, int count, int make_recent, bool unlock) {
  // Copied first, because b is not to be read once ixclrhsh has freed it.
  const std::uint32_t node = b->node;
  const int err = putnod(*b, count, make_recent, unlock);
  if (err != 0) {
    ixclrhsh(*b);
    if (unlock) UNLOCK(node, *index);
  }
  return err;
}

void complete_key(wfils* index, const std::uint8_t* key, std::uint32_t position, std::uint8_t* out) {
  const int length = index->hdr.key_length;
  // With key length 12 and position 258, 8 bytes come from key and the last four are 00 00 01 02.
  // Without duplicates position is ignored.
  if (index->hdr.duplicates == 1) {
    std::memcpy(out, key, static_cast<std::size_t>(length - kRecordPositionSize));
    codec::store_be32(out + length - kRecordPositionSize, position);
  } else {
    std::memcpy(out, key, static_cast<std::size_t>(length));
  }
}

std::int16_t copy_key(node_image& b, int entry, std::uint8_t* out) {
  const std::uint8_t* key = nullptr;
  if (const std::int16_t err = valpnt(b, entry, key)) return err;
  std::memcpy(out, key, static_cast<std::size_t>(b.key_length()));
  return 0;
}

}  // namespace isam
