#include "isam/control/header_io.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "isam/control/fcb_io.h"
#include "isam/control/held_writes.h"
#include "isam/control/page_cache.h"

namespace {

using isam::kFileHeaderSize;
using isam::kShortHeaderSize;

// Bumped at every descriptor close, of any file of any instance: a header
// image taken under another epoch may predate another open's writes.
std::atomic<uint64_t> descriptor_epoch{1};

uint64_t current_epoch() { return descriptor_epoch.load(std::memory_order_relaxed); }

// Whether file's image holds the disk's header bytes. Every write of a
// header goes through wrthdr or filhdr of the one control block of that
// header, and an exclusive open keeps all other descriptors out.
bool image_known(wfils& file) {
  const wfils* phys = ixphys(file);
  return file.disk_header_epoch == current_epoch() && file.disk_header_at == file.hdr.header_position &&
         phys != nullptr && ixpagecacheable(*phys);
}

void forget_image(wfils& file) { file.disk_header_epoch = 0; }

// Records `length` bytes written or read at `offset` of the header; a part
// alone is known only on top of a known whole.
void note_image(wfils& file, std::size_t offset, const uint8_t* bytes, std::size_t length, int rc) {
  const bool whole = offset == 0 && length == kFileHeaderSize;
  if (rc != 0 || (!whole && !image_known(file))) {
    forget_image(file);
    return;
  }
  std::memcpy(file.disk_header + offset, bytes, length);
  file.disk_header_at = file.hdr.header_position;
  file.disk_header_epoch = current_epoch();
}

// Before a write of the header while its physical file holds: the bytes
// this open knows are the file's, kept as the disk's for ixhdrrestore.
void keep_image(wfils& file) {
  const wfils* phys = ixphys(file);
  if (phys == nullptr || !ixholding(*phys) || !image_known(file)) return;
  ixholdkeep(*phys, ixkeptkind::header, file.disk_header_at, file.disk_header, kFileHeaderSize);
}

// The header in `bytes` into the control block, as redhdr reads it.
void take_header(wfils& file, const uint8_t* bytes, int mode) {
  const uint16_t own_mode = file.hdr.file_mode;
  const uint16_t key_length = file.hdr.key_length;
  const uint16_t duplicates = file.hdr.duplicates;
  file.hdr = isam::decode(std::span<const uint8_t, kFileHeaderSize>(bytes, kFileHeaderSize));
  // A key plan judged the index's keys by its key length and duplicates rule.
  if (file.hdr.key_length != key_length || file.hdr.duplicates != duplicates) ixfcbchanged();
  // Another process's open mode must not become ours: a read-only or
  // unshared open stays as it was opened.
  if (mode != IX_REDHDR_OPEN) file.hdr.file_mode = own_mode;
  if (file.permanent)
    file.hdr.file_mode |= IX_FM_PERMANENT;
  else
    file.hdr.file_mode &= static_cast<uint16_t>(~IX_FM_PERMANENT);
}

}  // namespace

void ixhdrepochnext() { descriptor_epoch.fetch_add(1, std::memory_order_relaxed); }

uint64_t ixhdrepoch() { return current_epoch(); }

int redhdr(wfils& file, int mode) {
  uint8_t bytes[kFileHeaderSize];
  if (mode == IX_REDHDR_KNOWN && image_known(file)) {
    std::memcpy(bytes, file.disk_header, kFileHeaderSize);
  } else {
    const int rc = ictio(IX_IOM_READ_HEADER, file, file.hdr.header_position, bytes, kFileHeaderSize, nullptr);
    note_image(file, 0, bytes, kFileHeaderSize, rc);
    if (rc != 0) return rc;
  }
  take_header(file, bytes, mode);
  return 0;
}

bool ixhdrrestore(wfils& file) {
  const wfils* phys = ixphys(file);
  if (phys == nullptr) return false;
  uint32_t length = 0;
  const uint8_t* kept = ixholdkept(*phys, ixkeptkind::header, file.hdr.header_position, &length);
  if (kept == nullptr || length != kFileHeaderSize) return false;
  uint8_t bytes[kFileHeaderSize];
  std::memcpy(bytes, kept, kFileHeaderSize);
  take_header(file, bytes, IX_REDHDR_REREAD);
  note_image(file, 0, bytes, kFileHeaderSize, 0);
  return true;
}

namespace {

// The index headers waiting for the end of the open batch (ixhdrbatch).
// The engine runs one call at a time, like the held writes' stores.
struct waiting {
  wfils* file;
  const wfils* phys;   // its physical file
  uint32_t at;   // of the bytes written: the header's position + `from`
  uint32_t length;
  uint8_t bytes[kFileHeaderSize];
  uint32_t end() const { return at + length; }
};
constexpr std::size_t kMostWaiting = 16;
struct batch_state {
  bool open = false;
  bool enabled = true;
  bool nodes_enabled = true;
  std::size_t count = 0;
  waiting list[kMostWaiting];
  // Bounds of the waiting bytes in any file, so that most transfers pass
  // without a look at the list.
  uint64_t low = ~uint64_t{0};
  uint64_t high = 0;
  // The batch's first failed transfer, for its end to return.
  int error = 0;
  int16_t failed = -1;
};
batch_state g_batch;
batch_state& batch() { return g_batch; }

// Writes the waiting headers in position order, each run of headers that
// follow one another in a physical file as one transfer. The list is taken
// out first, so that the transfers' own touches find nothing waiting. The
// first failure is kept for the batch's end.
void write_waiting() {
  batch_state& b = batch();
  const std::size_t n = b.count;
  if (n == 0) return;
  waiting list[kMostWaiting];
  std::copy(b.list, b.list + n, list);
  b.count = 0;
  b.low = ~uint64_t{0};
  b.high = 0;
  std::sort(list, list + n, [](const waiting& x, const waiting& y) {
    return x.phys != y.phys ? x.phys < y.phys : x.at < y.at;
  });
  uint8_t run[kFileHeaderSize * kMostWaiting];
  for (std::size_t i = 0; i < n;) {
    std::memcpy(run, list[i].bytes, list[i].length);
    uint32_t length = list[i].length;
    std::size_t j = i + 1;
    // The next header joins when its extent fields, which lie between, are
    // known: they go as the disk holds them.
    for (; j < n; ++j) {
      wfils& next = *list[j].file;
      const uint32_t gap = kShortHeaderSize;
      if (list[j].phys != list[i].phys || list[j].at != list[i].at + length + gap ||
          list[j].at != next.hdr.header_position + gap || !image_known(next))
        break;
      std::memcpy(run + length, next.disk_header, gap);
      std::memcpy(run + length + gap, list[j].bytes, list[j].length);
      length += gap + list[j].length;
    }
    const int rc = ictio(IX_IOM_WRITE_HEADER, *list[i].file, list[i].at, run, length, nullptr);
    if (rc != 0) {
      for (std::size_t k = i; k < j; ++k) forget_image(*list[k].file);
      if (b.error == 0) {
        b.error = rc;
        b.failed = list[i].file->filno;
      }
    }
    i = j;
  }
}

// The node writes waiting for the end of the open batch: one run of nodes
// that follow one another in a physical file, its bytes as they go.
constexpr std::size_t kMostWaitingNodes = 8;
constexpr uint32_t kWaitingNodeBytes = 32768;
struct waiting_node {
  wfils* index;
  uint32_t node;
  ixnodewritefailed failed;
};
struct node_run {
  std::size_t count = 0;
  const wfils* phys = nullptr;
  uint32_t at = 0;
  uint32_t length = 0;
  waiting_node nodes[kMostWaitingNodes];
  uint8_t bytes[kWaitingNodeBytes];
};
node_run g_nodes;

// Writes the waiting run. The run is taken out first, so that the
// transfer's own touch finds nothing waiting; its bytes stay in place, as
// nothing puts a node off or changes a node buffer during a transfer.
int write_nodes() {
  node_run& r = g_nodes;
  const std::size_t n = r.count;
  if (n == 0) return 0;
  r.count = 0;
  void* bytes = ixhdrbatchnodebytes != nullptr ? const_cast<void*>(ixhdrbatchnodebytes) : r.bytes;
  ixhdrbatchnodebytes = nullptr;
  const int rc = ictio(IX_IOM_WRITE, *r.nodes[0].index, r.at, bytes, r.length, nullptr);
  if (rc != 0) {
    for (std::size_t i = 0; i < n; ++i) r.nodes[i].failed(*r.nodes[i].index, r.nodes[i].node);
  }
  return rc;
}

// wrthdr's bytes from `from` on put off to the end of the open batch, the
// image noted as written; false when they must go at once.
bool put_off(wfils& file, std::size_t from, const uint8_t* bytes) {
  batch_state& b = batch();
  if (!b.open || !b.enabled || from != kShortHeaderSize || file.hdr.file_type != IX_TYPE_INDEX ||
      !image_known(file))
    return false;
  const wfils* phys = ixphys(file);
  if (phys == nullptr || ixholding(*phys)) return false;
  const uint32_t at = file.hdr.header_position + static_cast<uint32_t>(from);
  const auto length = static_cast<uint32_t>(kFileHeaderSize - from);
  waiting* slot = nullptr;
  for (std::size_t i = 0; i < b.count; ++i)
    if (b.list[i].file == &file && b.list[i].at == at) slot = &b.list[i];
  if (slot == nullptr) {
    if (b.count == kMostWaiting) write_waiting();
    slot = &b.list[b.count++];
  }
  slot->file = &file;
  slot->phys = phys;
  slot->at = at;
  slot->length = length;
  b.low = std::min<uint64_t>(b.low, at);
  b.high = std::max<uint64_t>(b.high, slot->end());
  std::memcpy(slot->bytes, bytes + from, length);
  note_image(file, from, bytes + from, length, 0);
  return true;
}

// Increments the write counter and writes the header from offset `from` on.
int write_header_from(wfils& file, std::size_t from) {
  ++file.hdr.write_counter;
  uint8_t bytes[kFileHeaderSize];
  isam::encode(file.hdr, std::span<uint8_t, kFileHeaderSize>(bytes));
  if (put_off(file, from, bytes)) return 0;
  const uint32_t at = file.hdr.header_position;
  keep_image(file);
  const int rc = ictio(IX_IOM_WRITE_HEADER, file, at + static_cast<uint32_t>(from), bytes + from,
                       static_cast<uint32_t>(kFileHeaderSize - from), nullptr);
  note_image(file, from, bytes + from, kFileHeaderSize - from, rc);
  return rc;
}

}  // namespace

int wrthdr(wfils& file) { return write_header_from(file, file.hdr.file_type == IX_TYPE_FIXED ? 0 : kShortHeaderSize); }

int wrthdrall(wfils& file) { return write_header_from(file, 0); }

int filhdr(wfils& file) {
  uint8_t bytes[kShortHeaderSize];
  isam::encode_short(file.hdr, std::span<uint8_t, kShortHeaderSize>(bytes));
  keep_image(file);
  const int rc = ictio(IX_IOM_WRITE_HEADER, file, file.hdr.header_position, bytes, kShortHeaderSize, nullptr);
  note_image(file, 0, bytes, kShortHeaderSize, rc);
  return rc;
}

ixhdrbatch::ixhdrbatch() : outer_(!batch().open) { batch().open = true; }

ixhdrbatch::~ixhdrbatch() { end(); }

int ixhdrbatch::end(int16_t* filno) {
  if (!outer_) return 0;
  outer_ = false;
  batch_state& b = batch();
  const int16_t first_node = g_nodes.count != 0 ? g_nodes.nodes[0].index->filno : int16_t{-1};
  if (const int rc = write_nodes(); rc != 0 && b.error == 0) {
    b.error = rc;
    b.failed = first_node;
  }
  write_waiting();
  b.open = false;
  const int rc = b.error;
  if (rc != 0 && filno != nullptr) *filno = b.failed;
  b.error = 0;
  b.failed = -1;
  return rc;
}

bool ixhdrbatchnode(wfils& index, uint32_t node, uint32_t position, const void* bytes, uint32_t length,
                    ixnodewritefailed failed, int& rc) {
  rc = 0;
  const batch_state& b = batch();
  if (!b.open || !b.enabled || !b.nodes_enabled || length == 0 || length > kWaitingNodeBytes) return false;
  const wfils* phys = ixphys(index);
  if (phys == nullptr || !ixpagecacheable(*phys) || ixholding(*phys)) return false;
  node_run& r = g_nodes;
  const bool joins = r.count != 0 && r.count < kMostWaitingNodes && r.phys == phys &&
                     uint64_t{r.at} + r.length == position && r.length + length <= kWaitingNodeBytes;
  if (!joins) {
    // The run before goes first, as it would have gone before this node.
    if ((rc = ixhdrbatchnodes()) != 0) return true;
    r.phys = phys;
    r.at = position;
    r.length = 0;
    // Most runs stay one node, written from its buffer at the next transfer.
    ixhdrbatchnodebytes = bytes;
  } else {
    ixhdrbatchnodecopy();
    std::memcpy(r.bytes + r.length, bytes, length);
  }
  r.length += length;
  r.nodes[r.count++] = waiting_node{&index, node, failed};
  return true;
}

int ixhdrbatchnodes() { return write_nodes(); }

const void* ixhdrbatchnodebytes = nullptr;

void ixhdrbatchnodecopy() {
  node_run& r = g_nodes;
  if (ixhdrbatchnodebytes == nullptr) return;
  std::memcpy(r.bytes, ixhdrbatchnodebytes, r.length);
  ixhdrbatchnodebytes = nullptr;
}

namespace {

// ixhdrbatchtouch when anything waits, apart so that the common call, with
// nothing waiting, stays a pair of loads.
[[gnu::noinline]] int touch_waiting(const wfils& phys, uint32_t position, uint32_t length) {
  if (g_nodes.count != 0) {
    if (int rc = write_nodes(); rc != 0) return rc;
  }
  batch_state& b = batch();
  const uint64_t end = uint64_t{position} + length;
  if (b.count == 0 || end <= b.low || position >= b.high) return 0;
  for (std::size_t i = 0; i < b.count; ++i) {
    if (b.list[i].phys == &phys && b.list[i].at < end && b.list[i].end() > position) {
      write_waiting();
      return 0;
    }
  }
  return 0;
}

}  // namespace

int ixhdrbatchtouch(const wfils& phys, uint32_t position, uint32_t length) {
  if (g_nodes.count == 0 && batch().count == 0) return 0;
  return touch_waiting(phys, position, length);
}

bool ixhdrbatchwaiting() { return g_nodes.count != 0 || batch().count != 0; }

void ixhdrbatchenable(bool on) { batch().enabled = on; }

void ixhdrbatchnodeenable(bool on) { batch().nodes_enabled = on; }
