#include "isam/tree/node_buffer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "codec/byte_order.h"
#include "isam/control/fcb_io.h"
#include "isam/control/fcb_lock.h"
#include "isam/control/header_io.h"
#include "isam/control/held_writes.h"
#include "isam/core/errors.h"
#include "isam/core/fatal.h"
#include "isam/core/registry.h"
#include "isam/core/status_log.h"
#include "isam/tree/node_check.h"
#include "isam/tree/node_errors.h"
#include "isam/tree/node_order.h"
#include "isam/tree/node_table.h"

namespace {

// Node-buffer counters among the instance's I/O counters.
constexpr int kRequests = IX_IOC_BUFFER_0;
constexpr int kHits = IX_IOC_BUFFER_0 + 1;
constexpr int kNodeReads = IX_IOC_BUFFER_0 + 2;
constexpr int kNodeWrites = IX_IOC_BUFFER_0 + 3;

constexpr int kReadAttempts = 3;

bool shared(const wfils& file) { return (file.hdr.file_mode & IX_FM_SHARED) != 0; }

// A node write put off in a batch failed: the buffer's bytes are not the
// disk's, so the node is read again when next asked for.
void forget_unwritten(wfils& index, uint32_t node) {
  trebuf* b = ixhshbuf(node, index.filno, IX_LIST_HASH);
  if (b != nullptr && b->index == &index) ixclrhsh(*b);
}

// The file that holds the index's header ordinal: a member of an index file
// takes its host's.
bool in_superfile(const wfils& index) {
  const wfils* holder = index.host != nullptr ? index.host : &index;
  return holder->hdr.member_ordinal != 0;
}

uint32_t record_header(const wfils& index) {
  return in_superfile(index) ? static_cast<uint32_t>(isam::kMemberRecordHeader) : 0;
}

const char* physical_name(wfils& index) {
  wfils* phys = ixphys(index);
  return phys != nullptr ? phys->name : index.name;
}

void log_line(const char* text) { ixrcvlog(text, 0); }

void unlink_hash(trebuf& b) {
  ixnodlink& l = b.link;
  if (!l.entered) return;
  ixWNGV->node_table->erase(l.filno, l.node, &b);
  l.entered = false;
}

uint32_t buffer_number(const trebuf& b) { return static_cast<uint32_t>(&b - ixWNGV->node_buffers); }

void free_buffer(trebuf& b) {
  ++ixWNGV->node_events;
  unlink_hash(b);
  b.node = 0;
  b.filno = b.phys_filno = -1;
  b.index = nullptr;
  b.update = IX_NODE_CLEAN;
}

// A buffer handed out while its physical file holds. Between two requests
// every buffer holds its node as the file does (writes go through at once)
// and a hold begins between two, so a buffer first handed out in a hold
// after it was read, or found as it stood before the hold, holds the
// file's bytes: `vouched`, they are kept as the disk's where no held write
// reached them. A buffer taken for a new node vouches for nothing.
void note_hold(trebuf& b, wfils& index, bool vouched) {
  const wfils* phys = ixphys(index);
  if (phys == nullptr) return;
  const uint64_t serial = ixholdserial(*phys);
  if (serial == 0 || b.hold == serial) return;
  b.hold = serial;
  const uint32_t r = record_header(index);
  if (vouched && b.node >= r)
    ixholdkeep(*phys, ixkeptkind::node, b.node - r, b.image.disk_bytes(), static_cast<uint32_t>(b.image.disk_size()));
}

void log_foreign(wfils& index, const trebuf& b, uint32_t node) {
  wfils* phys = ixphys(index);
  const isam::node_header& h = b.image.hdr;
  char line[160];
  std::snprintf(line, sizeof line,
                "E69: f#=%d km=%d bm=%d node=%" PRIx32 "x predsr=%" PRIx32 "x sucesr=%" PRIx32
                "x numrec=%" PRIx32 "x",
                phys != nullptr ? phys->filno : index.filno, index.hdr.member_number, h.member, node,
                h.predecessor, h.successor, phys != nullptr ? phys->hdr.logical_end : 0u);
  log_line(physical_name(index));
  log_line(line);
}

}  // namespace

int ixnodinit(ixinstblk& inst) {
  ixnodfree(inst);
  inst.releases[IX_RELEASE_NODES] = ixnodfree;
  if (inst.index_buffers <= 0) return 0;
  const auto count = static_cast<uint32_t>(inst.index_buffers);
  inst.node_table = new (std::nothrow) isam::node_table;
  if (inst.node_table == nullptr || !inst.node_table->reset(count)) return IX_INIT_NO_MEMORY;
  inst.node_hash_size = static_cast<int32_t>(inst.node_table->slots());
  inst.node_order = new (std::nothrow) isam::node_order;
  if (inst.node_order == nullptr || !inst.node_order->reset(count)) return IX_INIT_NO_MEMORY;
  inst.node_buffers = new (std::nothrow) trebuf[count];
  if (inst.node_buffers == nullptr) return IX_INIT_NO_MEMORY;
  return 0;
}

void ixnodfree(ixinstblk& inst) {
  ++inst.node_events;
  inst.node_buffers_reached = 0;
  delete[] inst.node_buffers;
  inst.node_buffers = nullptr;
  delete inst.node_order;
  inst.node_order = nullptr;
  delete inst.node_table;
  inst.node_table = nullptr;
  inst.node_hash_size = 0;
}

isam::node_params ixnodparams(const isam::FileHeader& h, bool superfile_member) {
  isam::node_params p;
  p.node_size = h.node_size;
  p.key_length = h.key_length;
  p.key_type = h.key_type;
  p.duplicates = h.duplicates != 0;
  p.pad_byte = h.key_pad;
  p.leaf_key_space = h.leaf_key_space;
  p.nonleaf_key_space = h.nonleaf_key_space;
  p.leaf_entry_limit = h.leaf_entry_limit;
  p.member = h.member_number;
  p.superfile_member = superfile_member;
  return p;
}

isam::node_params ixnodparams(const wfils& index) { return ixnodparams(index.hdr, in_superfile(index)); }

int ixhash(int filno, uint32_t node) {
  const isam::node_table* table = ixWNGV->node_table;
  return table != nullptr ? static_cast<int>(table->home(filno, node)) : 0;
}

trebuf* ixhshbuf(uint32_t node, int filno, int) {
  const isam::node_table* table = ixWNGV->node_table;
  return table != nullptr ? table->find(filno, node) : nullptr;
}

void ixputhsh(trebuf& b, int which, int front) {
  if (which == IX_LIST_LRU) {
    ixWNGV->node_order->move(buffer_number(b), front != 0);
    return;
  }
  if (b.node == 0 || ixWNGV->node_table == nullptr) return;
  unlink_hash(b);
  trebuf* displaced = ixWNGV->node_table->insert(b.filno, b.node, &b);
  b.link = ixnodlink{true, b.node, b.filno};
  // Two buffers never stand for one node: the older copy may be stale.
  if (displaced != nullptr) {
    displaced->link.entered = false;
    ixclrhsh(*displaced);
  }
}

void ixnodrestore(trebuf& b) {
  ++ixWNGV->node_events;
  ixhdrbatchnodechanging(b.image.disk_bytes());
  wfils* index = b.index;
  const wfils* phys = index != nullptr ? ixphys(*index) : nullptr;
  const uint32_t r = index != nullptr ? record_header(*index) : 0;
  uint32_t length = 0;
  const uint8_t* kept =
      phys != nullptr && b.node >= r ? ixholdkept(*phys, ixkeptkind::node, b.node - r, &length) : nullptr;
  // As rednod takes a node it read: the image made afresh, then checked.
  if (kept == nullptr || b.image.init(ixnodparams(*index)) != 0 || length != b.image.disk_size()) {
    ixclrhsh(b);
    return;
  }
  std::memcpy(b.image.disk_bytes(), kept, length);
  if (isam::accept_node(b.image) != 0) {
    ixclrhsh(b);
    return;
  }
  b.update = IX_NODE_CLEAN;
}

void ixclrhsh(trebuf& b) {
  free_buffer(b);
  ixputhsh(b, IX_LIST_LRU, 1);
}

int rednod(trebuf& b, uint32_t node, wfils& index) {
  ++ixWNGV->node_events;
  ixhdrbatchnodechanging(b.image.disk_bytes());
  const uint32_t r = record_header(index);
  if (node < r) return uerr(IX_NO_LEAF);
  unlink_hash(b);
  b.node = node;
  b.index = &index;
  b.filno = index.filno;
  wfils* phys = ixphys(index);
  b.phys_filno = phys != nullptr ? phys->filno : index.filno;
  b.update = IX_NODE_CLEAN;
  if (int16_t rc = b.image.init(ixnodparams(index)); rc != 0) return uerr(rc);
  ixputhsh(b, IX_LIST_HASH, 1);
  ixputhsh(b, IX_LIST_LRU, 0);

  int16_t refusal = 0;
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    ++ixWNGV->plat.io_counters[kNodeReads];
    const auto size = static_cast<uint32_t>(b.image.disk_size());
    if (int rc = ictio(IX_IOM_READ, index, node - r, b.image.disk_bytes(), size, nullptr); rc != 0) return rc;
    refusal = isam::accept_node(b.image);
    if (refusal == 0) {
      b.hold = 0;
      note_hold(b, index, true);
      return uerr(0);
    }
  }
  if (refusal == isam::node_err::kForeignMember) {
    log_foreign(index, b, node);
    return uerr(IX_NODE_OTHER_MEMBER);
  }
  const isam::node_header& h = b.image.hdr;
  if (h.leaf == 0 && h.exception_count != 0) {
    log_line("Invalid numexc node control field...");
    log_line(physical_name(index));
  }
  return uerr(IX_NO_LEAF);
}

trebuf* lrubuf(int, uint32_t, wfils& index) {
  ++ixWNGV->node_events;
  const isam::node_order* order = ixWNGV->node_order;
  if (order == nullptr || order->size() == 0) {
    uerr(IX_NO_MEMORY);
    return nullptr;
  }
  trebuf* oldest = &ixWNGV->node_buffers[order->front()];
  if (const auto reached = static_cast<int32_t>(order->front()) + 1; reached > ixWNGV->node_buffers_reached)
    ixWNGV->node_buffers_reached = reached;
  ixputhsh(*oldest, IX_LIST_LRU, 0);
  if (oldest->update == IX_NODE_CHANGED && wrtnod(*oldest) != 0) return nullptr;
  ixhdrbatchnodechanging(oldest->image.disk_bytes());
  note_hold(*oldest, index, false);
  return oldest;
}

trebuf* ixgetnod(int mode, uint32_t node, wfils& index) {
  ixinstblk& inst = *ixWNGV;
  // A buffer handed out may be changed before it is written: counted
  // whether found or read.
  ++inst.node_events;
  if (node == 0) {
    log_line("Zero node request (ixgetnod)...");
    log_line(physical_name(index));
    uerr(IX_NO_LEAF);
    return nullptr;
  }
  if (mode != IX_GETNOD_CACHED) ++inst.plat.io_counters[kRequests];
  trebuf* found = ixhshbuf(node, index.filno, IX_LIST_HASH);
  if (found != nullptr && found->index != &index) found = nullptr;
  if (found != nullptr) ixhdrbatchnodechanging(found->image.disk_bytes());
  if (mode == IX_GETNOD_CACHED) return found;

  if (found != nullptr) {
    if (found->update == IX_NODE_CHANGED) terr(IX_FATAL_NODE_208);
    if (shared(index)) {
      if (rednod(*found, node, index) != 0) {
        ixclrhsh(*found);
        return nullptr;
      }
      return found;
    }
    ++inst.plat.io_counters[kHits];
    ixputhsh(*found, IX_LIST_LRU, 0);
    note_hold(*found, index, true);
    return found;
  }

  trebuf* b = lrubuf(mode, node, index);
  if (b == nullptr) return nullptr;
  if (rednod(*b, node, index) != 0) {
    ixclrhsh(*b);
    return nullptr;
  }
  return b;
}

int wrtnod(trebuf& b) {
  ++ixWNGV->node_events;
  ixhdrbatchnodechanging(b.image.disk_bytes());
  wfils& index = *b.index;
  const isam::node_header& h = b.image.hdr;
  if (h.member != index.hdr.member_number && h.predecessor != isam::kReleasedNode) terr(IX_FATAL_NODE_230);
  b.image.sync_header();
  const uint32_t r = record_header(index);
  ++ixWNGV->plat.io_counters[kNodeWrites];
  const auto size = static_cast<uint32_t>(b.image.disk_size());
  int rc = 0;
  if (!ixhdrbatchnode(index, b.node, b.node - r, b.image.disk_bytes(), size, forget_unwritten, rc))
    rc = ictio(IX_IOM_WRITE, index, b.node - r, b.image.disk_bytes(), size, nullptr);
  if (rc != 0) return rc;
  b.update = IX_NODE_CLEAN;
  wfils* phys = ixphys(index);
  if (phys != nullptr && shared(*phys)) ixclrhsh(b);
  return 0;
}

int putnod(trebuf& b, int entry_count, int make_recent, bool unlock) {
  b.image.hdr.entry_count = static_cast<uint16_t>(entry_count);
  b.update = IX_NODE_CHANGED;
  if (make_recent > 0) ixputhsh(b, IX_LIST_LRU, 0);
  wfils& index = *b.index;
  const uint32_t node = b.node;
  if (int rc = wrtnod(b); rc != 0) return rc;
  if (unlock) return UNLOCK(node, index);
  return 0;
}

void ixnodnote(wfils& index, trebuf& b) {
  wfils::leaf_finger& f = index.cur_leaf;
  f.buffer = nullptr;
  if (index.hdr.key_length > sizeof f.key || index.cur_node != b.node) return;
  f.node_events = ixWNGV->node_events;
  f.holds = ixholdsbegun();
  f.node = index.cur_node;
  f.entry = index.cur_entry;
  std::memcpy(f.key, index.key_buffers.get(), index.hdr.key_length);
  f.buffer = &b;
}

trebuf* ixnodagain(wfils& index) {
  const wfils::leaf_finger& f = index.cur_leaf;
  ixinstblk& inst = *ixWNGV;
  if (f.buffer == nullptr || f.node_events != inst.node_events || f.holds != ixholdsbegun() || shared(index) ||
      f.node != index.cur_node || f.entry != index.cur_entry ||
      std::memcmp(f.key, index.key_buffers.get(), index.hdr.key_length) != 0) {
    return nullptr;
  }
  trebuf& b = *f.buffer;
  if (b.index != &index || b.node != f.node || b.update != IX_NODE_CLEAN) return nullptr;
  // What ixgetnod's hit does besides: the buffer is the most recently used
  // already (every move in the LRU order counts as an event), and the hold
  // it was handed out in is still the file's, or the file holds none.
  ++inst.plat.io_counters[kRequests];
  ++inst.plat.io_counters[kHits];
  return &b;
}

void ixidxfrsh(int filno) {
  ixinstblk& inst = *ixWNGV;
  for (int i = 0; i < inst.node_buffers_reached; ++i)
    if (inst.node_buffers[i].filno == filno) ixclrhsh(inst.node_buffers[i]);
  if (wfils* f = ixfcbat(filno); f != nullptr) {
    f->hdr.active_count = 0;
    f->hdr.root_node = 0;
  }
}

int ixnodrel(wfils& host) {
  ixinstblk& inst = *ixWNGV;
  int first_error = 0;
  for (int i = 0; i < inst.node_buffers_reached; ++i) {
    trebuf& b = inst.node_buffers[i];
    if (b.index == nullptr || (b.index != &host && b.index->host != &host)) continue;
    if (b.update == IX_NODE_CHANGED) {
      // Every change is written as it is made, so a changed buffer here is
      // broken bookkeeping, not a state of the file.
      if (host.hdr.update_state == isam::kUpdateClean && !(host.hdr.file_mode & IX_FM_LOG1))
        terr(IX_FATAL_NODE_CHANGED_AT_CLOSE);
      if (int rc = wrtnod(b); rc != 0 && first_error == 0) first_error = rc;
    }
    ixclrhsh(b);
  }
  return first_error;
}

uint32_t IDXENT(int filno) {
  wfils* f = tstfnm(filno);
  if (f == nullptr) return 0;
  if (f->hdr.file_type == IX_TYPE_FIXED) {
    uerr(IX_WRONG_FILE_TYPE);
    return 0;
  }
  if (shared(*f) && redhdr(*f, IX_REDHDR_REREAD) != 0) return 0;
  return f->hdr.active_count;
}

uint32_t gtroot(wfils& index) {
  if (shared(index) && redhdr(index, IX_REDHDR_REREAD) != 0) return 0;
  return index.hdr.root_node;
}

int hdrupd(wfils& index, int32_t delta) {
  if (int rc = LOCK(index.write_pos, index); rc != 0) return rc;
  // Only the count changes: every other field must stay as the disk holds
  // it, which for an exclusive open is what this open last read or wrote.
  int rc = redhdr(index, IX_REDHDR_KNOWN);
  if (rc == 0) {
    index.hdr.active_count += static_cast<uint32_t>(delta);
    rc = wrthdr(index);
  }
  const int unlock = UNLOCK(index.write_pos, index);
  return uerr(rc != 0 ? rc : unlock);
}

void prpdup(uint8_t* key, const wfils& index, uint32_t position) {
  if (index.hdr.key_length < 4) return;
  codec::store_be32(key + index.hdr.key_length - 4, position);
}

int ixcdelm(const uint8_t* buffer, uint8_t byte, int n) {
  for (int i = 0; i < n; ++i)
    if (buffer[i] == byte) return i + 1;
  return 0;
}
