#include "isam/tree/key_search.h"

#include <cstring>

#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/fatal.h"
#include "isam/core/registry.h"
#include "isam/tree/key_tree.h"
#include "isam/tree/node_buffer.h"
#include "isam/tree/node_entry.h"

namespace isam {

namespace {

// PRVKEY's retries of a step left whose predecessor has just split.
constexpr int kPredecessorRetries = 10;

enum class leaf_step { found, end, restart, failed };

// From the leaf in b, moves to the next leaf holding entries (successors),
// or with backwards the previous one (predecessors), whose first (last)
// entry becomes the answer. Passes empty leaves: deletion never merges or
// releases them.
leaf_step neighbour_leaf(wfils* index, trebuf*& b, std::uint32_t& node, walk_budget& budget, bool backwards) {
  for (;;) {
    const node_header& here = image_of(b).hdr;
    const std::uint32_t next = backwards ? here.predecessor : here.successor;
    if (next == 0) return leaf_step::end;
    if (!budget.step(backwards ? "prvkey" : "nxtkey")) return leaf_step::failed;
    trebuf* nb = ixgetnod(0, next, *index);
    if (nb == nullptr) return leaf_step::failed;
    b = nb;
    node = next;
    const node_header& h = image_of(b).hdr;
    if (h.predecessor == kReleasedNode) return leaf_step::restart;
    if (h.entry_count > 0) return leaf_step::found;
  }
}

// The open index behind a file number, with its current-key buffer; null
// (error set) otherwise.
wfils* key_index(std::int16_t filno) {
  wfils* index = tstfnm(filno);
  if (index == nullptr) return nullptr;
  if (cur_key(*index) == nullptr || index->hdr.key_length == 0) {
    uerr(IX_WRONG_FILE_TYPE);
    return nullptr;
  }
  ixkeysdue(*index);
  return index;
}

void clear_current(wfils* index) {
  index->cur_node = 0;
  index->cur_entry = 0;
}

// drnpnt of entry `entry`, which valpnt or copy_key has just expanded
// when it is the entry b.exp holds.
std::int16_t expanded_drnpnt(node_image& img, int entry, std::uint32_t& position) {
  if (img.exp.number != entry) return drnpnt(img, entry, position);
  position = expanded_position(img);
  return 0;
}

// Makes entry `entry` of the leaf in b current and hands its key out.
// `stored`, when given, is the entry's key as valpnt just gave it: it is
// not looked up again.
std::uint32_t take_entry(wfils* index, trebuf* b, std::uint32_t node, int entry, std::uint8_t* key,
                         const std::uint8_t* stored = nullptr) {
  node_image& img = image_of(b);
  std::uint32_t position = 0;
  if (stored != nullptr) {
    std::memcpy(cur_key(*index), stored, static_cast<std::size_t>(img.key_length()));
  } else if (const std::int16_t err = copy_key(img, entry, cur_key(*index))) {
    return no_position(err);
  }
  if (const std::int16_t err = expanded_drnpnt(img, entry, position)) return no_position(err);
  index->cur_node = node;
  index->cur_entry = entry;
  if (key != nullptr) std::memcpy(key, cur_key(*index), index->hdr.key_length);
  return position;
}

// take_entry for the entry a step moves to, the next (previous) one in the
// current leaf or the first (last) of a neighbour leaf: its key must lie
// beyond the current key in the walk's direction. A leaf whose keys are out
// of order, or a leaf chain that links back to a leaf already passed, would
// otherwise hand the same keys out again and again, and a caller walking to
// the end never ends.
std::uint32_t take_step_entry(wfils* index, trebuf* b, std::uint32_t node, int entry, std::uint8_t* key,
                              bool backwards) {
  const std::uint8_t* next = nullptr;
  if (const std::int16_t err = valpnt(image_of(b), entry, next)) return no_position(err);
  const int order = compare_keys(next, cur_key(*index), index->hdr.key_length);
  if (backwards ? order >= 0 : order <= 0) {
    out_of_order(index, node, backwards ? "prvkey" : "nxtkey");
    return 0;
  }
  return take_entry(index, b, node, entry, key, next);
}

// fndkey within a budget that the caller may have spent part of already.
// `leaf`, when given, is set to the buffer of the leaf a found key was taken
// from (null when none was found).
std::uint32_t search_key(wfils* index, const std::uint8_t* target, char mode, std::uint8_t* key, key_place& place,
                         walk_budget& budget, trebuf** leaf = nullptr);

// GTEKEY, GTKEY, LTEKEY and LTKEY: the current key moves only on success.
std::uint32_t ser(wfils* index, const std::uint8_t* target, std::uint8_t* key, char mode, walk_budget& budget) {
  std::uint8_t found[kMaxKeyLength];
  key_place place;
  const std::uint32_t position = search_key(index, target, mode, found, place, budget);
  if (position == 0) return 0;
  const std::size_t length = index->hdr.key_length;
  std::memcpy(cur_key(*index), found, length);
  index->cur_node = place.node;
  index->cur_entry = place.entry;
  if (key != nullptr) std::memcpy(key, found, length);
  return position;
}

// The current node when it still holds the saved value at the current
// entry; null otherwise (failed when uerr_cod is set to anything but 69).
trebuf* current_leaf(wfils* index) {
  // A walk's step from the key its previous step found, with no node
  // touched in between, finds that leaf as it left it.
  if (trebuf* noted = ixnodagain(*index); noted != nullptr) return noted;
  trebuf* b = ixgetnod(0, index->cur_node, *index);
  if (b == nullptr) return nullptr;
  node_image& img = image_of(b);
  if (img.hdr.predecessor == kReleasedNode || img.hdr.leaf != 1) return nullptr;
  if (index->cur_entry < 1 || index->cur_entry > img.hdr.entry_count) return nullptr;
  const std::uint8_t* key = nullptr;
  if (valpnt(img, index->cur_entry, key) != 0) return nullptr;
  if (compare_keys(key, cur_key(*index), index->hdr.key_length) != 0) return nullptr;
  return b;
}

// Neighbour leaves the step from the current key passes before it leaves the
// walk to a search from the root, which bounds it by the file's node count.
constexpr int kStepLeaves = 8;

enum class step_result { answered, none, gave_up };

// GTKEY and LTKEY of the current key itself, as a walk makes them: the answer
// lies next to the current entry, or first (last) in the next leaf holding
// entries, so no descent from the root is needed. The current leaf must
// still hold the current value where it was (a buffer changed since, by this
// process or, for a shared file, read again from disk, shows it). Anything
// else (a read that fails, a released node, a neighbour whose first key does
// not lie beyond the current one, a predecessor that split and no longer
// links back) gives up without a trace, and the search from the root
// answers exactly as it would have. The current key moves only on an answer.
step_result step_from_current(wfils* index, bool backwards, std::uint8_t* key, std::uint32_t& position) {
  trebuf* b = current_leaf(index);
  if (b == nullptr) return step_result::gave_up;
  const int kl = index->hdr.key_length;
  std::uint32_t node = index->cur_node;
  int entry = backwards ? index->cur_entry - 1 : index->cur_entry + 1;
  const bool in_leaf = backwards ? entry >= 1 : entry <= image_of(b).hdr.entry_count;
  for (int leaves = 0; !in_leaf; ++leaves) {  // left by break once a leaf with entries is reached
    const node_header& here = image_of(b).hdr;
    const std::uint32_t next = backwards ? here.predecessor : here.successor;
    if (next == 0) return step_result::none;
    if (leaves == kStepLeaves) return step_result::gave_up;
    trebuf* nb = ixgetnod(0, next, *index);
    if (nb == nullptr) return step_result::gave_up;
    const node_header& h = image_of(nb).hdr;
    if (h.predecessor == kReleasedNode || h.leaf != 1) return step_result::gave_up;
    if (backwards && h.successor != node) return step_result::gave_up;
    b = nb;
    node = next;
    if (h.entry_count == 0) continue;
    entry = backwards ? h.entry_count : 1;
    break;
  }
  node_image& img = image_of(b);
  const std::uint8_t* found = nullptr;
  std::uint32_t at = 0;
  if (valpnt(img, entry, found) != 0 || expanded_drnpnt(img, entry, at) != 0) return step_result::gave_up;
  // The key must lie beyond the current one: a leaf out of key order, or a
  // chain that links back (even to the current leaf itself), is left to the
  // search's checks.
  const int order = compare_keys(found, cur_key(*index), kl);
  if (backwards ? order >= 0 : order <= 0) return step_result::gave_up;
  ixcopy_key(cur_key(*index), found, static_cast<std::size_t>(kl));
  index->cur_node = node;
  index->cur_entry = entry;
  if (key != nullptr) ixcopy_key(key, found, static_cast<std::size_t>(kl));
  position = at;
  ixnodnote(*index, *b);
  return step_result::answered;
}

// search on the open index block key_index answered.
std::uint32_t search_in(wfils* index, const void* target, void* key, char mode) {
  const auto* from = static_cast<const std::uint8_t*>(target);
  auto* out = static_cast<std::uint8_t*>(key);
  // A walk asks for the key after (before) the one it is on.
  if ((mode == IX_FIND_ABOVE || mode == IX_FIND_BELOW) && index->cur_node != 0 &&
      compare_keys(from, cur_key(*index), index->hdr.key_length) == 0) {
    std::uint32_t position = 0;
    switch (step_from_current(index, mode == IX_FIND_BELOW, out, position)) {
      case step_result::answered: return position;
      case step_result::none: return 0;
      case step_result::gave_up: uerr(0); break;
    }
  }
  // The step from the current key reads at most kStepLeaves + 1 nodes, and
  // gives up on a sound index too (a run of empty leaves): the search from
  // the root has the whole budget, as it would without the step.
  walk_budget budget(index);
  return ser(index, from, out, mode, budget);
}

std::uint32_t search(std::int16_t filno, const void* target, void* key, char mode) {
  wfils* index = key_index(filno);
  if (index == nullptr) return 0;
  return search_in(index, target, key, mode);
}

// NXTKEY's and PRVKEY's way back when the current node no longer holds the
// saved value where it was: search from the value itself, within what is
// left of the step's budget.
std::uint32_t from_saved_value(wfils* index, std::uint8_t* key, char mode, walk_budget& budget) {
  std::uint8_t saved[kMaxKeyLength];
  std::memcpy(saved, cur_key(*index), index->hdr.key_length);
  uerr(0);
  return ser(index, saved, key, mode, budget);
}

// The same when current_leaf found no valid current key, before the step
// walked anywhere.
std::uint32_t from_saved_value(wfils* index, std::uint8_t* key, char mode) {
  walk_budget budget(index);
  return from_saved_value(index, key, mode, budget);
}

// The same after the step's neighbour walk met a released node: a restart
// of that walk, whose budget it goes on spending, so that a node that stays
// released ends the step within the file's size.
std::uint32_t restart_from_saved_value(wfils* index, std::uint8_t* key, char mode, walk_budget& budget,
                                       std::uint32_t node) {
  if (!budget.restart(mode == IX_FIND_ABOVE ? "nxtkey" : "prvkey", index->filno, node)) return 0;
  return from_saved_value(index, key, mode, budget);
}


// After current_leaf found no valid current key: true when NXTKEY or PRVKEY
// continue from the saved value (the node was read but no longer holds it,
// or failed only the member check), false when the read itself failed.
bool continue_from_value() { return ixWNGV->uerr_cod == 0 || ixWNGV->uerr_cod == IX_NODE_OTHER_MEMBER; }

// FRSKEY (first) and LSTKEY (last): down the left edge of the tree through
// entry 1, or down the right edge through last entries, moving right where
// a split has put a new end of a level; then over empty leaves to the first
// (last) key. The current key is cleared when there is none or on failure.
std::uint32_t end_key(std::int16_t filno, void* key, bool last) {
  wfils* index = key_index(filno);
  if (index == nullptr) return 0;
  const char* who = last ? "lstkey" : "frskey";
  walk_budget budget(index);
  for (;;) {
    const std::uint32_t root = gtroot(*index);
    std::uint32_t node = root;
    trebuf* b = nullptr;
    bool restart = false;
    while (node != 0) {
      b = budget.step(who) ? ixgetnod(0, node, *index) : nullptr;
      if (b == nullptr) break;
      const node_header& h = image_of(b).hdr;
      if (h.predecessor == kReleasedNode) {
        restart = true;
        break;
      }
      if (last && h.successor != 0) {
        node = h.successor;
        continue;
      }
      if (h.leaf == 1) break;
      std::uint32_t child = 0;
      if (h.entry_count == 0 || nodpnt(image_of(b), last ? h.entry_count : 1, child) != 0 || child == 0) {
        no_leaf(index, who);
        b = nullptr;
        break;
      }
      node = child;
    }
    if (!restart && b != nullptr && image_of(b).hdr.entry_count == 0) {
      const leaf_step step = neighbour_leaf(index, b, node, budget, last);
      if (step == leaf_step::restart) restart = true;
      if (step == leaf_step::end || step == leaf_step::failed) b = nullptr;
    }
    if (restart) {
      if (budget.restart(who, filno, node)) continue;
      b = nullptr;
    }
    if (root == 0 || b == nullptr) {
      clear_current(index);
      return 0;
    }
    const int entry = last ? image_of(b).hdr.entry_count : 1;
    const std::uint32_t position = take_entry(index, b, node, entry, static_cast<std::uint8_t*>(key));
    if (ixWNGV->uerr_cod != 0) clear_current(index);
    return position;
  }
}

}  // namespace

std::uint32_t fndkey(wfils* index, const std::uint8_t* target, char mode, std::uint8_t* key, key_place& place) {
  walk_budget budget(index);
  return search_key(index, target, mode, key, place, budget);
}

namespace {

std::uint32_t search_key(wfils* index, const std::uint8_t* target, char mode, std::uint8_t* key, key_place& place,
                         walk_budget& budget, trebuf** leaf) {
  place = key_place{};
  if (leaf != nullptr) *leaf = nullptr;
  const char leaf_mode =
      (mode == IX_FIND_EQUAL || mode == IX_FIND_AT_MOST || mode == IX_FIND_BELOW) ? kSearchEqual : kSearchAtLeast;
  for (;;) {
    const std::uint32_t root = gtroot(*index);
    if (root == 0) return 0;
    trebuf* b = nullptr;
    std::uint32_t node = 0;
    const descent d = descend(index, root, target, nullptr, budget, IX_FATAL_SEARCH_214, "fndkey", b, node);
    if (d == descent::failed) return 0;
    bool restart = d == descent::restart;
    node_search st;
    int r = 0;
    while (!restart) {
      if (const std::int16_t err = nodser(image_of(b), target, leaf_mode, st, r)) return no_position(err);
      if (r == kSearchReleased) {
        restart = true;
      } else if (r == kSearchMoveRight) {
        const std::uint32_t next = image_of(b).hdr.successor;
        if (next == 0) return no_position(no_leaf(index, "fndkey"));
        if (!budget.step("fndkey")) return 0;
        b = ixgetnod(0, next, *index);
        if (b == nullptr) return 0;
        node = next;
      } else {
        break;
      }
    }
    if (restart) {
      if (!budget.restart("fndkey", index->filno, node)) return 0;
      continue;
    }

    int entry = r;
    bool found = r >= 1;
    leaf_step step = leaf_step::found;
    bool stepped = false;   // the answer comes from a neighbour leaf
    if (mode == IX_FIND_ABOVE && r >= 1 && st.comparison == 0) {
      entry = r + 1;
      if (entry > image_of(b).hdr.entry_count) {
        step = neighbour_leaf(index, b, node, budget, false);
        entry = 1;
        stepped = true;
      }
    } else if (mode == IX_FIND_BELOW || (mode == IX_FIND_AT_MOST && r < 0)) {
      entry = st.element - 1;
      found = true;
      if (entry <= 0) {
        step = neighbour_leaf(index, b, node, budget, true);
        if (step == leaf_step::found) entry = image_of(b).hdr.entry_count;
        stepped = true;
      }
    }
    if (step == leaf_step::failed) return 0;
    if (step == leaf_step::restart) {
      if (!budget.restart("fndkey", index->filno, node)) return 0;
      continue;
    }
    if (step == leaf_step::end) found = false;
    place.node = node;
    place.entry = found ? entry : st.element;
    if (!found) return 0;
    node_image& img = image_of(b);
    std::uint32_t position = 0;
    std::uint8_t found_key[kMaxKeyLength];
    std::uint8_t* out = key != nullptr ? key : found_key;
    // Keys only move right, so a neighbour's key lies beyond the target in
    // the walk's direction, and so does any answer for the key after (before)
    // the target; one that does not comes from a damaged chain or a leaf out
    // of key order, and a walk would take it again and again.
    const bool beyond = stepped || mode == IX_FIND_ABOVE || mode == IX_FIND_BELOW;
    if (beyond || key != nullptr) {
      if (const std::int16_t err = copy_key(img, entry, out)) return no_position(err);
    }
    const int order = beyond ? compare_keys(out, target, index->hdr.key_length) : 0;
    if (beyond && (mode == IX_FIND_ABOVE ? order <= 0 : order >= 0)) {
      place = key_place{};
      return no_position(out_of_order(index, node, "fndkey"));
    }
    if (const std::int16_t err = drnpnt(img, entry, position)) return no_position(err);
    if (leaf != nullptr) *leaf = b;
    return position;
  }
}

}  // namespace

}  // namespace isam

using namespace isam;

std::uint32_t FRSKEY(std::int16_t filno, void* key) { return end_key(filno, key, false); }

std::uint32_t LSTKEY(std::int16_t filno, void* key) { return end_key(filno, key, true); }

std::uint32_t EQLKEY(std::int16_t filno, const void* target) {
  wfils* index = key_index(filno);
  if (index == nullptr) return 0;
  const auto* wanted = static_cast<const std::uint8_t*>(target);
  // The key the index stands on, asked for again (a card read again by its
  // identifier): keys are unique, so while the leaf noted with it stands the
  // search from the root would come to the same leaf and entry.
  if (index->cur_node != 0 && compare_keys(wanted, cur_key(*index), index->hdr.key_length) == 0) {
    if (trebuf* noted = ixnodagain(*index); noted != nullptr) {
      std::uint32_t position = 0;
      if (expanded_drnpnt(image_of(noted), index->cur_entry, position) == 0) return position;
    }
  }
  std::uint8_t found[kMaxKeyLength];
  key_place place;
  trebuf* leaf = nullptr;
  walk_budget budget(index);
  const std::uint32_t position = search_key(index, wanted, IX_FIND_EQUAL, found, place, budget, &leaf);
  index->cur_node = place.node;
  index->cur_entry = place.entry;
  if (position != 0) {
    std::memcpy(cur_key(*index), found, index->hdr.key_length);
    if (leaf != nullptr) ixnodnote(*index, *leaf);
  }
  return position;
}

std::uint32_t GTEKEY(std::int16_t filno, const void* target, void* key) {
  return search(filno, target, key, IX_FIND_AT_LEAST);
}

std::uint32_t GTKEY(std::int16_t filno, const void* target, void* key) {
  return search(filno, target, key, IX_FIND_ABOVE);
}

std::uint32_t LTEKEY(std::int16_t filno, const void* target, void* key) {
  return search(filno, target, key, IX_FIND_AT_MOST);
}

std::uint32_t LTKEY(std::int16_t filno, const void* target, void* key) {
  return search(filno, target, key, IX_FIND_BELOW);
}

std::uint32_t ixstepkey(wfils& index, const void* target, void* key, bool backward) {
  // What key_index would answer for the block, with the error it leaves.
  if (cur_key(index) == nullptr || index.hdr.key_length == 0) {
    uerr(IX_WRONG_FILE_TYPE);
    return 0;
  }
  ixWNGV->uerr_cod = 0;
  ixkeysdue(index);
  return search_in(&index, target, key, backward ? IX_FIND_BELOW : IX_FIND_ABOVE);
}

namespace {

// NXTKEY's step on its index; `leaf` is set to the buffer of the leaf the
// new current entry lies in when the step took it from one it holds, else
// null.
std::uint32_t next_key(wfils* index, std::uint8_t* out, trebuf*& leaf) {
  leaf = nullptr;
  trebuf* b = current_leaf(index);
  if (b == nullptr) return continue_from_value() ? from_saved_value(index, out, IX_FIND_ABOVE) : 0;
  std::uint32_t node = index->cur_node;
  int entry = index->cur_entry + 1;
  if (entry > image_of(b).hdr.entry_count) {
    walk_budget budget(index);   // the neighbour walk's and the search's it may fall back to
    switch (neighbour_leaf(index, b, node, budget, false)) {
      case leaf_step::found: entry = 1; break;
      case leaf_step::end: return 0;
      case leaf_step::restart: return restart_from_saved_value(index, out, IX_FIND_ABOVE, budget, node);
      case leaf_step::failed: return 0;
    }
  }
  const std::uint32_t position = take_step_entry(index, b, node, entry, out, false);
  if (position != 0) {
    leaf = b;
    ixnodnote(*index, *b);
  }
  return position;
}

}  // namespace

std::uint32_t NXTKEY(std::int16_t filno, void* key) {
  wfils* index = key_index(filno);
  if (index == nullptr || index->cur_node == 0) return 0;
  trebuf* leaf = nullptr;
  return next_key(index, static_cast<std::uint8_t*>(key), leaf);
}

std::uint32_t NXTKEYS(std::int16_t filno, void* key, bool (*take)(void* context, std::uint32_t position),
                      void* context) {
  wfils* index = key_index(filno);
  if (index == nullptr || index->cur_node == 0) return 0;
  auto* out = static_cast<std::uint8_t*>(key);
  // A shared file's leaf is read again at every step, as another process
  // may have changed it.
  const bool own = (index->hdr.file_mode & IX_FM_SHARED) == 0;
  trebuf* leaf = nullptr;
  std::uint32_t position = next_key(index, out, leaf);
  while (position != 0 && take(context, position)) {
    // The leaf the step just took its entry from holds it still: nothing
    // between two steps of one walk changes the index.
    if (own && leaf != nullptr && index->cur_entry < image_of(leaf).hdr.entry_count) {
      position = take_step_entry(index, leaf, index->cur_node, index->cur_entry + 1, out, false);
    } else {
      position = next_key(index, out, leaf);
    }
  }
  return position;
}

std::uint32_t PRVKEY(std::int16_t filno, void* key) {
  wfils* index = key_index(filno);
  if (index == nullptr || index->cur_node == 0) return 0;
  auto* out = static_cast<std::uint8_t*>(key);
  trebuf* b = current_leaf(index);
  if (b == nullptr) return continue_from_value() ? from_saved_value(index, out, IX_FIND_BELOW) : 0;
  std::uint32_t node = index->cur_node;
  if (index->cur_entry > 1) return take_step_entry(index, b, node, index->cur_entry - 1, out, true);

  walk_budget budget(index);   // as NXTKEY's
  int retries = 0;
  for (;;) {
    const std::uint32_t previous = image_of(b).hdr.predecessor;
    if (previous == 0) {
      index->cur_node = node;
      index->cur_entry = 1;
      return 0;
    }
    if (!budget.step("prvkey")) return 0;
    trebuf* pb = ixgetnod(0, previous, *index);
    if (pb == nullptr) return 0;
    const node_header& ph = image_of(pb).hdr;
    if (ph.predecessor == kReleasedNode) return restart_from_saved_value(index, out, IX_FIND_BELOW, budget, previous);
    if (ph.successor != node) {
      // The predecessor split after this leaf was read: read the leaf again
      // for its new predecessor.
      if (++retries > kPredecessorRetries) return no_position(IX_NO_PREVIOUS_KEY);
      b = ixgetnod(0, node, *index);
      if (b == nullptr) return 0;
      if (image_of(b).hdr.predecessor == kReleasedNode)
        return restart_from_saved_value(index, out, IX_FIND_BELOW, budget, node);
      continue;
    }
    retries = 0;
    b = pb;
    node = previous;
    if (ph.entry_count > 0) return take_step_entry(index, b, node, ph.entry_count, out, true);
  }
}

int GETCURKL(std::int16_t filno, void* buffer) {
  wfils* index = tstfnm(filno);
  if (index == nullptr) return ixerror();
  if (index->hdr.file_type != 1 || cur_key(*index) == nullptr) return uerr(IX_WRONG_FILE_TYPE);
  ixkeysdue(*index);
  const std::size_t length = index->hdr.key_length;
  if (index->cur_node != 0) {
    std::memcpy(buffer, cur_key(*index), length);
  } else {
    std::memset(buffer, 0, length);
  }
  return 0;
}
