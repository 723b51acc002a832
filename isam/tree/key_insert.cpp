// Adding keys: the descent to the leaf, the insertion with its splits
// upward, new roots and new nodes.
//
// Order of writes, which readers in other processes rely on: the new right
// sibling is complete on disk before its left sibling links to it, and both
// are on disk before the parent learns of the sibling. Keys only ever move
// right, so a reader that arrives in between finds them by moving right.
#include <cstdio>
#include <cstring>

#include "codec/byte_order.h"
#include "isam/control/fcb_lock.h"
#include "isam/control/file_control.h"
#include "isam/control/file_growth.h"
#include "isam/control/header_io.h"
#include "isam/control/var_header.h"
#include "isam/core/errors.h"
#include "isam/core/fatal.h"
#include "isam/core/registry.h"
#include "isam/core/status_log.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_tree.h"
#include "isam/tree/node_buffer.h"
#include "isam/tree/node_edit.h"
#include "isam/tree/node_entry.h"
#include "isam/tree/node_split.h"

namespace isam {

namespace {

constexpr std::int16_t kModeFlags = IX_ADD_INDEX_ONLY | IX_ADD_REPLACE | IX_ADD_INTERNAL | IX_ADD_MEMBER_NAMES;
constexpr std::uint16_t kMemberNameIndex = 6;  // header offset 92

// The index header's lock (the header write position's lock number).
int lock_header(wfils* index) { return LOCK(index->write_pos, *index); }
void unlock_header(wfils* index) { UNLOCK(index->write_pos, *index); }

// Reads the index header again: the count, root and extent may have changed
// in other processes.
int refresh_header(wfils* index) { return redhdr(*index, IX_REDHDR_REREAD); }

// The record header a node stored as a variable-length record gets: in a
// superfile the in-use marker with the holder's ordinal, the link marking a
// variable-length member's space index; elsewhere the node marker.
vrfmt node_record_header(wfils* index, std::uint32_t header_length) {
  vrfmt h;
  h.marker = index->hdr.superfile_kind != IX_KIND_STANDALONE ? IX_VMARK_IN_USE : IX_VMARK_NODE;
  h.total = header_length + index->hdr.node_size;
  h.used = index->hdr.node_size;
  if (header_length == IX_VHDR_SUPER) {
    h.ordinal = index->host != nullptr ? index->host->hdr.member_ordinal : index->hdr.member_ordinal;
    h.link = ixsupmember(*index) && index->hdr.file_type == IX_TYPE_VARIABLE ? 0xFFFFFFFFu : 0;
  }
  return h;
}

// Reserves one node at the end of the index's physical file, under the
// physical file's header lock when that is another header than the index's,
// and writes the new extent. A plain index file's node sits on a node
// boundary; in a variable-length file or a superfile the node is a
// variable-length record whose header lies just before it. A member's nodes
// are aligned so that each with its header fills one page of the host, and
// their header travels in the node image (*record set); any other node
// record's header is written here. 0 with the error set when it fails.
std::uint32_t grow_index(wfils* index, std::uint32_t size, vrfmt* record) {
  wfils* physical = ixphys(*index);
  if (physical == nullptr) {
    uerr(IX_MEMBER_NO_HOST);
    return 0;
  }
  const bool own_header = physical != index;
  if (own_header) {
    if (const int err = LOCK(physical->write_pos, *physical)) {
      uerr(err);
      return 0;
    }
    if (const int err = redhdr(*physical, IX_REDHDR_REREAD)) {
      UNLOCK(physical->write_pos, *physical);
      uerr(err);
      return 0;
    }
  }
  std::uint32_t at = 0;
  int err = 0;
  if (!ixsupmember(*index) && physical->hdr.file_type == IX_TYPE_INDEX) {
    at = extfil(*index, size, size);
  } else {
    const std::uint32_t header_length = ixvhdrlen(*index);
    const vrfmt h = node_record_header(index, header_length);
    const bool carried = h.ordinal != 0;
    const std::uint32_t space =
        extfil(*index, header_length + size, carried ? static_cast<std::uint32_t>(ixWNGV->node_size) : 0);
    if (space != 0) {
      at = space + header_length;
      if (carried)
        *record = h;
      else
        err = putvhdr(*index, space, h);
    }
  }
  // A member's host takes its whole header, the new extent with the rest,
  // in one transfer (wrthdrall): nothing may come between the two parts.
  if (at != 0 && err == 0) err = ixsupmember(*index) ? wrthdrall(*physical) : filhdr(*physical);
  if (err != 0) {
    uerr(err);
    at = 0;
  }
  if (own_header) UNLOCK(physical->write_pos, *physical);
  return at;
}

// A buffer for the new node at `at`: empty, unlinked, of the index's member,
// found again under (at, file number) like any node read from disk.
trebuf* ixintnod(wfils* index, std::uint32_t at) {
  trebuf* b = lrubuf(0, at, *index);
  if (b == nullptr) return nullptr;
  ixclrhsh(*b);
  if (const std::int16_t err = b->image.init(ixnodparams(*index))) {
    uerr(err);
    return nullptr;
  }
  b->node = at;
  b->index = index;
  b->filno = index->filno;
  b->phys_filno = ixphys(*index)->filno;
  b->update = IX_NODE_CLEAN;
  b->image.hdr.member = static_cast<std::uint8_t>(index->hdr.member_number);
  ixputhsh(*b, IX_LIST_HASH, 1);
  ixputhsh(*b, IX_LIST_LRU, 0);
  return b;
}

// Fails the insertion with err after releasing the locks on the nodes given
// (0 = none) and dropping any buffer whose image holds changes that will
// not reach disk, so that the next request reads the node as it stands.
int give_up(wfils* index, int err, std::uint32_t locked1, std::uint32_t locked2 = 0) {
  if (locked1 != 0) UNLOCK(locked1, *index);
  if (locked2 != 0) UNLOCK(locked2, *index);
  return uerr(err);
}

int give_up_dropping(wfils* index, int err, trebuf* changed, std::uint32_t locked1, std::uint32_t locked2 = 0) {
  if (changed != nullptr) ixclrhsh(*changed);
  return give_up(index, err, locked1, locked2);
}

void parent_child_error(wfils* index, std::uint32_t parent, int entry, std::uint32_t child) {
  ixrcvlog("Parent-Child branch error", 0);
  ixrcvlog(physical_name(index), 0);
  char text[64];
  std::snprintf(text, sizeof text, "U%xx E%d D%xx", parent, entry, child);
  ixrcvlog(text, 0);
}

// Sets the pointer of entry `entry` (a layout with pointers) to child, in
// the stored entry and in the expanded copy, leaving that entry expanded for
// an insertion before it.
std::int16_t repoint(node_image& p, int entry, std::uint32_t child) {
  if (const std::int16_t err = expval(p, entry)) return err;
  codec::store_le32(p.entries() + p.exp.start, child);
  if (p.compressed()) codec::store_le32(p.work(), child);
  return 0;
}

// The root as the header holds it now, read again under the header lock,
// which stays held on success.
int locked_root(wfils* index, std::uint32_t& root) {
  if (const int err = lock_header(index)) return err;
  if (const int err = refresh_header(index)) {
    unlock_header(index);
    return err;
  }
  root = index->hdr.root_node;
  return 0;
}

// Puts key with pointer into the locked node b (at node) at the place st
// describes, splitting upward as far as needed. Every lock is released on
// return.
int ixinsert(wfils* index, trebuf* b, std::uint32_t node, const std::uint8_t* key, std::uint32_t pointer,
             int split_mode, std::uint32_t root_at_start, tree_path& path, node_search st, walk_budget& budget) {
  const int length = index->hdr.key_length;
  std::uint8_t keys[2][kMaxKeyLength];
  std::memcpy(keys[0], key, static_cast<std::size_t>(length));
  int current = 0;
  for (;;) {
    node_image& img = image_of(b);
    const bool leaf = img.hdr.leaf == 1;
    const int count = img.hdr.entry_count;
    std::uint8_t high[kMaxKeyLength];
    if (leaf) std::memcpy(high, hghpnt(img), static_cast<std::size_t>(length));
    if (st.element == 0 || st.element > count) {
      st.comparison = 0;
    } else if (st.comparison == 0) {
      // The key is already in a non-leaf node: the tree is damaged.
      return give_up(index, ixfail(IX_FATAL_INSERT_218), node);
    }
    if (const std::int16_t err = insexp(img, st, keys[current], pointer))
      return give_up_dropping(index, err, b, node);
    const int n = count + 1;
    if (node_fits(img, n)) return write_node(index, b, n, 0, true);

    // Split into b and a new right sibling r.
    std::uint32_t right = 0;
    trebuf* r = newnod(index, right, 0);
    if (r == nullptr) return give_up_dropping(index, ixWNGV->uerr_cod, b, node);
    node_image& rimg = image_of(r);
    rimg.hdr.leaf = img.hdr.leaf;
    ixnodcap(rimg, leaf);
    img.hdr.entry_count = static_cast<std::uint16_t>(n);
    const int s = split_point(img, n, split_mode);
    std::uint8_t* split_key = keys[1 - current];
    const std::int16_t split_err = s < 1 ? IX_FATAL_INSERT_218 : split_entries(img, rimg, n, s, split_key);
    if (split_err != 0) {
      ixclrhsh(*r);
      return give_up_dropping(index, ixfail(split_err), b, node, right);
    }
    if (leaf) {
      std::memcpy(hghpnt(rimg), high, static_cast<std::size_t>(length));
      std::memcpy(hghpnt(img), split_key, static_cast<std::size_t>(length));
    }
    const std::uint32_t old_successor = img.hdr.successor;
    rimg.hdr.successor = old_successor;
    rimg.hdr.predecessor = leaf ? node : 0;
    img.hdr.successor = right;
    // The sibling first: until b links to it, no reader can reach it.
    if (const int err = write_node(index, r, n - s, 1, false)) return give_up_dropping(index, err, b, node, right);
    if (const int err = write_node(index, b, s, 0, false)) return give_up(index, err, node, right);

    if (leaf && old_successor != 0) {
      if (const int err = LOCK(old_successor, *index)) return give_up(index, err, node, right);
      trebuf* o = ixgetnod(2, old_successor, *index);
      if (o == nullptr) {
        const int err = ixWNGV->uerr_cod;
        UNLOCK(old_successor, *index);
        return give_up(index, err, node, right);
      }
      image_of(o).hdr.predecessor = right;
      if (const int err = write_node(index, o, image_of(o).hdr.entry_count, 0, true))
        return give_up(index, err, node, right);
    }
    UNLOCK(right, *index);

    // The parent learns of the new sibling.
    std::uint32_t parent = 0;
    if (path.depth > 0) {
      parent = path.node[--path.depth];
    } else {
      std::uint32_t root = 0;
      if (const int err = locked_root(index, root)) return give_up(index, err, node);
      if (root == root_at_start) {
        UNLOCK(node, *index);
        return adroot(index, node, right, split_key);
      }
      // Another process grew the tree: its new root is our parent, and the
      // root a further split at that level must find.
      unlock_header(index);
      parent = root;
      root_at_start = root;
    }
    if (const int err = LOCK(parent, *index)) return give_up(index, err, node);
    trebuf* p = ixgetnod(2, parent, *index);
    if (p == nullptr) return give_up(index, ixWNGV->uerr_cod, node, parent);
    int result = 0;
    const descent d = movrgt(split_key, index, p, parent, st, result, budget);
    if (d != descent::leaf) {
      const int err = d == descent::restart ? no_leaf(index, "addkey") : ixWNGV->uerr_cod;
      return give_up(index, err, node);
    }
    node_image& pimg = image_of(p);
    if (pimg.hdr.leaf == 1) return give_up(index, ixfail(IX_FATAL_INSERT_9495), node, parent);
    std::uint32_t child = 0;
    if (result < 1 || nodpnt(pimg, result, child) != 0) return give_up(index, ixfail(IX_FATAL_INSERT_218), node, parent);
    if (child != node) {
      // Repointing another child's entry would cut that child off the tree.
      parent_child_error(index, parent, result, node);
      return give_up(index, ixfail(IX_FATAL_INSERT_218), node, parent);
    }
    if (const std::int16_t err = repoint(pimg, result, right)) return give_up(index, ixfail(err), node, parent);
    UNLOCK(node, *index);
    // The entry for b goes in before the one that now points to r.
    pointer = node;
    current = 1 - current;
    b = p;
    node = parent;
  }
}

}  // namespace

trebuf* newnod(wfils* index, std::uint32_t& position, int mode) {
  position = 0;
  if (mode != 2) {
    if (const int err = lock_header(index)) {
      uerr(err);
      return nullptr;
    }
    if (const int err = refresh_header(index)) {
      unlock_header(index);
      uerr(err);
      return nullptr;
    }
    if (mode == 1 && index->hdr.root_node != 0) {
      unlock_header(index);
      uerr(-1);
      return nullptr;
    }
  }
  const std::uint32_t size = index->hdr.node_size;
  vrfmt record;
  const std::uint32_t at = grow_index(index, size, &record);
  if (at == 0) {
    if (mode == 0) unlock_header(index);
    return nullptr;
  }
  if (mode == 0) unlock_header(index);
  if (const int err = LOCK(at, *index)) {
    uerr(err);
    return nullptr;
  }
  trebuf* b = ixintnod(index, at);
  if (b == nullptr) {
    UNLOCK(at, *index);
    return nullptr;
  }
  if (record.marker != 0)
    ixvhdrencode(record, b->image.disk_bytes(), static_cast<std::uint32_t>(kMemberRecordHeader));
  position = at;
  return b;
}

int adroot(wfils* index, std::uint32_t first, std::uint32_t second, const std::uint8_t* key) {
  const bool leaf = second == 0;
  std::uint32_t at = 0;
  trebuf* b = newnod(index, at, leaf ? 1 : 2);
  if (b == nullptr) {
    const int err = ixWNGV->uerr_cod;
    if (!leaf || err != -1) unlock_header(index);
    return err;
  }
  node_image& img = image_of(b);
  img.hdr.leaf = leaf ? 1 : 0;
  ixnodcap(img, leaf);
  const int length = index->hdr.key_length;
  node_search append;
  std::int16_t err = insexp(img, append, key, first);
  int count = 1;
  if (err == 0 && leaf) {
    std::memset(hghpnt(img), 0xFF, static_cast<std::size_t>(length));
  } else if (err == 0) {
    std::uint8_t last[kMaxKeyLength];
    std::memset(last, 0xFF, static_cast<std::size_t>(length));
    append.prev_comparison = compare_keys(last, key, length);
    append.prev_pad = img.trail_compressed() ? trailing_pad(key, img.compressible_length(), img.pad_byte()) : 0;
    err = insexp(img, append, last, second);
    count = 2;
  }
  if (err != 0) {
    ixclrhsh(*b);
    UNLOCK(at, *index);
    unlock_header(index);
    return ixfail(err);
  }
  if (const int werr = write_node(index, b, count, 1, true)) {
    unlock_header(index);
    return werr;
  }
  if (const int rerr = refresh_header(index)) {
    unlock_header(index);
    return uerr(rerr);
  }
  index->hdr.root_node = at;
  if (leaf) index->hdr.leftmost_leaf = at;
  const int werr = wrthdr(*index);
  unlock_header(index);
  return uerr(werr);
}

}  // namespace isam

using namespace isam;

int ADDKEY(std::int16_t filno, const void* key, std::uint32_t position, std::int16_t mode) {
  return iaddkey(filno, key, position, static_cast<std::int16_t>(mode | IX_ADD_INDEX_ONLY));
}

int iaddkey(std::int16_t filno, const void* key, std::uint32_t position, std::int16_t mode) {
  wfils* index = tstfnm(filno);
  if (index == nullptr) return ixerror();
  if ((mode & IX_ADD_INDEX_ONLY) != 0 && index->hdr.file_type != 1) return uerr(IX_WRONG_FILE_TYPE);
  if ((mode & IX_ADD_INTERNAL) == 0) {
    if (const int err = chkredf(filno, *index)) return uerr(err);
  }
  if (position == 0) return uerr(IX_KEY_POS_ZERO);
  if (index->hdr.superfile_kind == kMemberNameIndex && (mode & IX_ADD_MEMBER_NAMES) == 0)
    return uerr(IX_MEMBER_IDX_ADD);
  const int split_mode = mode & ~kModeFlags;

  std::uint8_t complete[kMaxKeyLength];
  complete_key(index, static_cast<const std::uint8_t*>(key), position, complete);
  walk_budget budget(index);
  for (;;) {
    uerr(0);
    std::uint32_t root = gtroot(*index);
    if (root == 0) {
      if (ixWNGV->uerr_cod != 0) return ixWNGV->uerr_cod;
      const int err = adroot(index, position, 0, complete);
      if (err == 0) return uerr(hdrupd(*index, 1));
      if (err != -1) return uerr(err);
      uerr(0);
      root = gtroot(*index);
      if (root == 0) return uerr(ixWNGV->uerr_cod != 0 ? ixWNGV->uerr_cod : IX_NO_LEAF);
    }
    tree_path path;
    trebuf* b = nullptr;
    std::uint32_t node = 0;
    descent d = descend(index, root, complete, &path, budget, IX_FATAL_INSERT_218, "addkey", b, node);
    if (d == descent::failed) return ixWNGV->uerr_cod;
    if (d == descent::leaf) {
      if (const int err = LOCK(node, *index)) return uerr(err);
      b = ixgetnod(2, node, *index);
      if (b == nullptr) return give_up(index, ixWNGV->uerr_cod, node);
      node_search st;
      int result = 0;
      d = movrgt(complete, index, b, node, st, result, budget);
      if (d == descent::failed) return ixWNGV->uerr_cod;
      if (d == descent::leaf) {
        if (result >= 1 && st.comparison == 0) {
          node_image& img = image_of(b);
          if ((mode & IX_ADD_REPLACE) == 0) return give_up(index, IX_KEY_EXISTS, node);
          // A duplicates leaf has no pointer: its key already ends in this
          // very position, so there is nothing to replace.
          if (img.layout() == kLayoutDupLeaf) {
            UNLOCK(node, *index);
            return uerr(0);
          }
          if (const std::int16_t err = repoint(img, result, position)) return give_up(index, ixfail(err), node);
          img.clear_expansion();
          return uerr(write_node(index, b, img.hdr.entry_count, 0, true));
        }
        const int err = ixinsert(index, b, node, complete, position, split_mode, root, path, st, budget);
        if (err != 0) return uerr(err);
        return uerr(hdrupd(*index, 1));
      }
    }
    if (!budget.restart("addkey", filno, node)) return ixWNGV->uerr_cod;
  }
}
