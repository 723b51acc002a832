// Removing keys. Only the leaf changes: an emptied leaf stays in the tree
// with its high key, so the tree's shape never shrinks and readers in other
// processes never meet a node that vanished under them.
#include <cstring>

#include "isam/control/fcb_lock.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/fatal.h"
#include "isam/core/registry.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"
#include "isam/tree/key_tree.h"
#include "isam/tree/node_buffer.h"
#include "isam/tree/node_edit.h"
#include "isam/tree/node_entry.h"

namespace isam {

namespace {

constexpr std::uint16_t kMemberNameIndex = 6;  // header offset 92

// err is passed by value, so a code read from uerr_cod survives whatever the unlock does to that
// field.
int unlock_failing(wfils* index, std::uint32_t node, int err) {
  UNLOCK(node, *index);
  return uerr(err);
}

}  // namespace

// The descent holds no lock here; only the leaf it reaches is locked, read again and searched. Key
// must already be in the complete form idelchk builds.
int ixdelkey(wfils* index, const std::uint8_t* key, std::uint32_t position, std::int16_t mode) {
  if (mode == IX_DEL_REWRITE) return ixfail(IX_FATAL_INSERT_8989);
  if ((mode & IX_DEL_INDEX_ONLY) != 0 && index->hdr.file_type != 1) return uerr(IX_WRONG_FILE_TYPE);
  const bool rewrite_only = (mode & ~(IX_DEL_INDEX_ONLY | IX_DEL_INTERNAL)) == IX_DEL_REWRITE;
  // Declared outside the loop, so all restarts spend one budget and a damaged tree cannot keep the
  // loop going.
  walk_budget budget(index);
  for (;;) {
    uerr(0);
    if ((mode & IX_DEL_INTERNAL) == 0) {
      if (const int err = chkredf(index->filno, *index)) return uerr(err);
    }
    const std::uint32_t root = gtroot(*index);
    // A zero root means either an empty tree or a failed read; the error cleared at the top of the
    // loop tells them apart.
    if (root == 0) return uerr(ixWNGV->uerr_cod != 0 ? ixWNGV->uerr_cod : IX_KEY_NOT_FOUND);
    trebuf* b = nullptr;
    std::uint32_t node = 0;
    descent d = descend(index, root, key, nullptr, budget, IX_FATAL_INSERT_220, "delkey", b, node);
    if (d == descent::failed) return ixWNGV->uerr_cod;
    if (d == descent::leaf) {
      if (const int err = LOCK(node, *index)) return uerr(err);
      // The leaf may have changed between the descent and the lock, so the image is fetched again
      // before it is edited.
      b = ixgetnod(2, node, *index);
      if (b == nullptr) return unlock_failing(index, node, ixWNGV->uerr_cod);
      node_search st;
      int result = 0;
      // A split may have moved the key right, so b and node can change here. On failure or restart
      // no lock is left for this function to release.
      d = movrgt(key, index, b, node, st, result, budget);
      if (d == descent::failed) return ixWNGV->uerr_cod;
      if (d == descent::leaf) {
        node_image& img = image_of(b);
        // This comes before the match test: the leaf is written back with its count unchanged,
        // whether or not it holds the key.
        if (rewrite_only) return uerr(write_node(index, b, img.hdr.entry_count, 0, true));
        if (result < 1 || st.comparison != 0) return unlock_failing(index, node, IX_KEY_NOT_FOUND);
        std::uint32_t stored = 0;
        if (const std::int16_t err = drnpnt(img, result, stored)) return unlock_failing(index, node, err);
        // The key alone is not enough: an entry pointing to position 70 survives a request that
        // names 50.
        if (stored != position) return unlock_failing(index, node, IX_KEY_OTHER_REC);
        bool was_last = false;
        if (const std::int16_t err = delexp(img, was_last)) {
          // Drops the buffer, so a partly edited image is not found again by the next request.
          ixclrhsh(*b);
          return unlock_failing(index, node, err);
        }
        // The final true releases the leaf's lock. The key count drops only after the leaf is
        // written, so a failed write leaves it alone.
        if (const int err = write_node(index, b, img.hdr.entry_count, 0, true)) return uerr(err);
        return uerr(hdrupd(*index, -1));
      }
    }
    if (!budget.restart("delkey", index->filno, node)) return ixWNGV->uerr_cod;
  }
}

}  // namespace isam

using namespace isam;

int DELCHK(std::int16_t filno, const void* key, std::uint32_t position) {
  return idelchk(filno, key, position, static_cast<std::int16_t>(IX_DEL_INDEX_ONLY | 1));
}

int idelchk(std::int16_t filno, const void* key, std::uint32_t position, std::int16_t mode) {
  wfils* index = tstfnm(filno);
  if (index == nullptr) return ixerror();
  // Also keeps the completed key within the fixed buffer below.
  if (index->hdr.key_length == 0 || index->hdr.key_length > kMaxKeyLength) return uerr(IX_WRONG_FILE_TYPE);
  std::uint8_t complete[kMaxKeyLength];
  complete_key(index, static_cast<const std::uint8_t*>(key), position, complete);
  return ixdelkey(index, complete, position, mode);
}

// Returns the position the deleted key pointed to, or 0 with the error set.
std::uint32_t DELBLD(std::int16_t filno, const void* key) {
  wfils* index = tstfnm(filno);
  if (index == nullptr) return 0;
  if (index->hdr.file_type != 1) return no_position(IX_WRONG_FILE_TYPE);
  // With duplicates, a key without its position does not single out one entry.
  if (index->hdr.duplicates == 1) return no_position(IX_DELETE_DUP_KEY);
  if (index->hdr.superfile_kind == kMemberNameIndex) return no_position(IX_MEMBER_IDX_DELETE);
  const auto* k = static_cast<const std::uint8_t*>(key);
  key_place place;
  const std::uint32_t position = fndkey(index, k, IX_FIND_EQUAL, nullptr, place);
  if (position == 0) return no_position(ixWNGV->uerr_cod != 0 ? ixWNGV->uerr_cod : IX_KEY_NOT_FOUND);
  // No lock is held since the search, so ixdelkey compares the position again and refuses if the
  // key now points elsewhere.
  if (ixdelkey(index, k, position, static_cast<std::int16_t>(IX_DEL_INDEX_ONLY | 1)) != 0) return 0;
  return position;
}
