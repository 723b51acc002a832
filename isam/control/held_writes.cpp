#include "isam/control/held_writes.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "isam/control/kept_bytes.h"
#include "isam/control/page_cache.h"
#include "isam/control/redo_journal.h"
#include "isam/control/slot_table.h"
#include "isam/core/errors.h"
#include "isam/format/redo_journal_format.h"
#include "isam/platform/file_io.h"
#include "isam/platform/file_open.h"
#include "isam/platform/setting.h"

namespace {

constexpr long kDefaultKiB = 64 * 1024;
constexpr long kMaxKiB = 1024 * 1024;

struct held {
  uint32_t position;
  uint32_t length;
  std::size_t at;   // offset of its bytes in the store's arena
  int16_t filno;    // the file it went through
  uint64_t end() const { return uint64_t{position} + length; }
};

constexpr uint32_t kNoLink = ixslottable<uint32_t>::kNone;

// The writes touching each page (position / IX_PAGE_SIZE), newest first: a
// chain of links per page, its head in an open-addressed table. Kept with
// the store between transactions, so that holding a write allocates
// nothing once the vectors have grown; emptied by the slots it used.
class page_index {
 public:
  void add(uint32_t page, uint32_t write) {
    links_.push_back({write, kNoLink});
    uint32_t& head = heads_.put(page);
    links_.back().next = head;
    head = static_cast<uint32_t>(links_.size() - 1);
  }
  // The writes touching `page`, newest first, through `visit`.
  template <typename Visit>
  void each(uint32_t page, Visit visit) const {
    for (uint32_t l = heads_.get(page); l != kNoLink; l = links_[l].next) visit(links_[l].write);
  }
  void clear() {
    heads_.clear();
    links_.clear();
  }

 private:
  struct link {
    uint32_t write;
    uint32_t next;
  };

  ixslottable<uint32_t> heads_;   // a page's newest link
  std::vector<link> links_;
};

struct store {
  wfils* phys = nullptr;
  std::vector<held> writes;          // in the order made
  std::vector<uint8_t> bytes;        // the arena
  page_index pages;
  uint64_t furthest = 0;             // the end of the furthest held write
  uint32_t room = 0;                 // bytes it may hold, read at its start
  bool spilled = false;
  uint64_t serial = 0;               // the hold's own number (ixholdserial)
  // The disk's bytes under the first held change of what the engine keeps
  // a copy of; a group changes the disk, so they go with the writes.
  ixkeptbytes kept;
  // Scratch of the reads over held bytes, kept for the next.
  mutable std::vector<uint32_t> found;
  mutable std::vector<uint8_t> given;

  void add(uint32_t position, const void* data, uint32_t length, int16_t filno) {
    const auto index = static_cast<uint32_t>(writes.size());
    writes.push_back({position, length, bytes.size(), filno});
    furthest = std::max(furthest, uint64_t{position} + length);
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + length);
    const uint32_t last = static_cast<uint32_t>((uint64_t{position} + length - 1) / IX_PAGE_SIZE);
    for (uint32_t page = position / IX_PAGE_SIZE; page <= last; ++page) pages.add(page, index);
  }
  void clear() {
    furthest = 0;
    kept.clear();
    writes.clear();
    bytes.clear();
    pages.clear();
  }
  // The writes touching [position, end), each once, newest first, in
  // `found`.
  void touching(uint32_t position, uint64_t end) const {
    found.clear();
    const auto first = position / IX_PAGE_SIZE;
    const auto last = static_cast<uint32_t>((end - 1) / IX_PAGE_SIZE);
    for (uint32_t page = first; page <= last; ++page) {
      pages.each(page, [&](uint32_t i) {
        if (writes[i].position < end && writes[i].end() > position) found.push_back(i);
      });
    }
    // One page's chain is newest first already, without repeats.
    if (last == first) return;
    std::sort(found.begin(), found.end(), std::greater<>());
    found.erase(std::unique(found.begin(), found.end()), found.end());
  }
};

std::vector<std::unique_ptr<store>>& stores() {
  static std::vector<std::unique_ptr<store>> all;
  return all;
}

store* find(const wfils& phys) {
  for (auto& s : stores())
    if (s->phys == &phys) return s.get();
  return nullptr;
}

// The store of the last file that stopped holding, emptied but keeping its
// memory: each transaction would otherwise grow its arena again from
// fresh pages, and freeing it hands them back to the system at once.
std::unique_ptr<store>& spare() {
  static std::unique_ptr<store> kept;
  return kept;
}

// Arenas above this are not kept for the next transaction.
constexpr std::size_t kSpareBytes = 16u << 20;

std::unique_ptr<store> fresh() {
  std::unique_ptr<store> s = std::move(spare());
  if (s == nullptr) return std::make_unique<store>();
  return s;
}

void forget(const wfils& phys) {
  auto& all = stores();
  const auto it = std::find_if(all.begin(), all.end(), [&](const auto& s) { return s->phys == &phys; });
  if (it == all.end()) return;
  std::unique_ptr<store> gone = std::move(*it);
  all.erase(it);
  ixholdfiles = all.size();
  if (spare() != nullptr || gone->bytes.capacity() > kSpareBytes) return;
  gone->clear();
  gone->phys = nullptr;
  gone->spilled = false;
  spare() = std::move(gone);
}

unsigned g_spills = 0;
uint64_t g_serials = 0;
unsigned g_groups = 0;
uint32_t g_capacity = 0;

uint32_t capacity() {
  if (g_capacity != 0) return g_capacity;
  return static_cast<uint32_t>(ixsetting(IX_HOLD_SETTING, kDefaultKiB, kMaxKiB)) * 1024u;
}

int descriptor(wfils& phys) {
  if (phys.state == IX_FCB_VIRTUAL && ixswitch(phys) != 0) return -1;
  return phys.fd;
}

// A group's write in place: the journal holds it, so it leaves the file
// as synced as it was.
int put(wfils& phys, uint32_t position, const uint8_t* bytes, uint32_t length) {
  const int fd = descriptor(phys);
  if (fd < 0) return IX_REOPEN_FAILED;
  return ixsysio(IX_IO_WRITE, fd, position, const_cast<uint8_t*>(bytes), length, nullptr);
}

// The held writes as the stretches they cover, in position order and
// never touching (writes that meet or overlap make one), each with the
// bytes the newest write of each byte gave it: what a group's entry holds
// and, the same bytes, what it writes in place. The bytes are laid in the
// entry itself, and the in-place writes take them from there. Kept between
// groups, so that a group allocates nothing once the vectors have grown.
class stretches {
 public:
  // The entry of the writes `s` holds, in `entry`.
  void build(const store& s, uint64_t sequence, uint64_t size_after, std::vector<uint8_t>& entry) {
    spans_.clear();
    for (const held& w : s.writes) spans_.emplace_back(w.position, w.end());
    std::sort(spans_.begin(), spans_.end());
    // Merged in place: the first `count` spans become the stretches.
    std::size_t count = 0;
    for (const auto& span : spans_) {
      if (count != 0 && span.first <= spans_[count - 1].second)
        spans_[count - 1].second = std::max(spans_[count - 1].second, span.second);
      else
        spans_[count++] = span;
    }
    spans_.resize(count);
    extents_.clear();
    for (const auto& span : spans_)
      extents_.push_back({static_cast<uint32_t>(span.first), static_cast<uint32_t>(span.second - span.first), nullptr});
    ixjournalframe(sequence, size_after, extents_, entry);
    // In the order held, so that the newest write of each byte is laid
    // last; the stretches are the writes' union, so every byte is laid.
    for (const held& w : s.writes) {
      const auto it = std::upper_bound(spans_.begin(), spans_.end(), std::pair<uint64_t, uint64_t>{w.position, ~0ull});
      const std::size_t k = static_cast<std::size_t>(it - spans_.begin()) - 1;
      uint8_t* room = entry.data() + (extents_[k].bytes - entry.data());
      std::memcpy(room + (w.position - spans_[k].first), s.bytes.data() + w.at, w.length);
    }
    ixjournalseal(entry);
  }
  // The entry's stretches, their bytes in the entry: valid from build until
  // the next build or trim, or a change of the entry's size.
  const std::vector<ixjournalextent>& extents() const { return extents_; }
  // Gives back the memory of a large group.
  void trim() {
    extents_.clear();
    if (spans_.capacity() * sizeof(spans_[0]) > kSpareBytes) {
      std::vector<std::pair<uint64_t, uint64_t>>().swap(spans_);
      std::vector<ixjournalextent>().swap(extents_);
    }
  }

 private:
  std::vector<std::pair<uint64_t, uint64_t>> spans_;
  std::vector<ixjournalextent> extents_;
};

// A barrier: the held writes land whole or not at all (isam/control/
// redo_journal.h), then nothing is held. Writes that went through before
// it (outside a transaction; no entry is live then) are synced first: the
// group was made over them and must not land without them.
int group(store& s) {
  if (s.writes.empty()) return 0;
  wfils& phys = *s.phys;
  const int fd = descriptor(phys);
  int rc = fd < 0 ? IX_REOPEN_FAILED : 0;
  if (rc == 0 && ixunsynced(phys)) rc = ixjournalsync(phys);
  static stretches merged;
  static std::vector<uint8_t> entry;
  if (rc == 0) {
    const uint32_t size = ixfsize(fd);
    merged.build(s, ++phys.journal_sequence, std::max<uint64_t>(size == 0xFFFFFFFFu ? 0 : size, s.furthest), entry);
    rc = ixjournalput(phys, entry);
    // The entry's stretches, in position order, one write each (they never
    // touch, so two could go as one only with bytes the group does not
    // hold): a kill in between leaves a mix of the group's bytes and older
    // ones that only the entry's replay at the next open makes whole.
    for (const ixjournalextent& e : merged.extents())
      if (rc == 0) rc = put(phys, e.position, e.bytes, e.length);
  }
  merged.trim();
  if (entry.capacity() > kSpareBytes) std::vector<uint8_t>().swap(entry);
  if (rc == 0) rc = ixjournaldone(phys);
  ++g_groups;
  s.clear();
  return rc;
}

// Held bytes past which a write spills at once, mid-operation: far beyond
// the room, for the memory's sake alone.
std::size_t hard_limit(uint32_t room) { return std::size_t{room} * 4 + (std::size_t{64} << 20); }

int spill(store& s) {
  ++g_spills;
  s.spilled = true;
  return group(s);
}

}  // namespace

bool ixholdbegin(wfils& phys) {
  if (find(phys) != nullptr) return true;
  if (!ixpagecacheable(phys)) return false;
  auto s = fresh();
  s->phys = &phys;
  s->room = capacity();
  s->serial = ++g_serials;
  stores().push_back(std::move(s));
  ixholdfiles = stores().size();
  return true;
}

std::size_t ixholdfiles = 0;

bool ixholdingfile(const wfils& phys) { return find(phys) != nullptr; }

bool ixholdspilled(const wfils& phys) {
  const store* s = find(phys);
  return s != nullptr && s->spilled;
}

bool ixholdwrite(wfils& phys, const wfils& file, uint32_t position, const void* bytes, uint32_t length, int* rc) {
  *rc = 0;
  if (stores().empty()) return false;
  store* s = find(phys);
  if (s == nullptr) return false;
  if (length == 0) return true;
  // Past the room, a spill waits for the end of the operation under way
  // (ixholdboundary); only far past it does one cut an operation in two.
  if (s->bytes.size() + length > hard_limit(s->room) && !s->writes.empty()) *rc = spill(*s);
  s->add(position, bytes, length, file.filno);
  return true;
}

void ixholdpatch(const wfils& phys, uint32_t position, void* buffer, uint32_t length, uint32_t* moved) {
  const store* s = find(phys);
  if (s == nullptr || length == 0) return;
  const uint64_t end = uint64_t{position} + length;
  auto* out = static_cast<uint8_t*>(buffer);
  // The newest write of each byte wins: the writes are laid newest first,
  // each only over the bytes no newer one gave.
  s->touching(position, end);
  if (s->found.empty()) {
    *moved = std::min(*moved, length);
    return;
  }
  std::vector<uint8_t>& given = s->given;
  given.assign(length, 0);
  uint32_t left = length;
  for (auto it = s->found.begin(); it != s->found.end() && left > 0; ++it) {
    const held& w = s->writes[*it];
    const auto from = static_cast<uint32_t>(std::max<uint64_t>(w.position, position) - position);
    const auto to = static_cast<uint32_t>(std::min(w.end(), end) - position);
    const uint8_t* source = s->bytes.data() + w.at + (position + from - w.position);
    for (uint32_t k = from; k < to; ++k) {
      if (given[k] != 0) continue;
      out[k] = source[k - from];
      given[k] = 1;
      --left;
    }
  }
  // The bytes read from the disk and those held after them, without a gap.
  uint32_t reached = std::min(*moved, length);
  while (reached < length && given[reached] != 0) ++reached;
  *moved = reached;
}

uint64_t ixheldend(const wfils& phys) {
  if (stores().empty()) return 0;
  const store* s = find(phys);
  if (s == nullptr) return 0;
  return s->furthest;
}

int ixholdboundary(wfils& phys) {
  store* s = find(phys);
  if (s == nullptr || s->writes.empty() || s->bytes.size() <= s->room) return 0;
  return spill(*s);
}

int ixholdgroup(wfils& phys) {
  store* s = find(phys);
  if (s == nullptr) return 0;
  return group(*s);
}

int ixholdend(wfils& phys, bool as_group) {
  store* s = find(phys);
  if (s == nullptr) return 0;
  int rc = 0;
  // Under a live entry the writes go as a group all the same: written
  // through, they would first need a checkpoint, which costs more.
  if (as_group || (ixjournallive(phys) && !s->writes.empty())) {
    rc = group(*s);
  } else if (!s->writes.empty()) {
    rc = ixjournalwritethrough(phys);
    if (rc == 0) ixnotewritten(phys);
    for (const held& w : s->writes)
      if (rc == 0) rc = put(phys, w.position, s->bytes.data() + w.at, w.length);
  }
  forget(phys);
  return rc;
}

std::vector<ixheldplace> ixholdplaces(const wfils& phys) {
  std::vector<ixheldplace> places;
  if (const store* s = find(phys); s != nullptr)
    for (const held& w : s->writes) places.push_back({w.filno, w.position, w.length});
  return places;
}

void ixholddrop(wfils& phys) { forget(phys); }

uint64_t ixholdsbegun() { return g_serials; }

uint64_t ixholdserial(const wfils& phys) {
  if (stores().empty()) return 0;
  const store* s = find(phys);
  return s == nullptr ? 0 : s->serial;
}

bool ixholdkeep(const wfils& phys, ixkeptkind kind, uint32_t position, const void* bytes, uint32_t length) {
  if (stores().empty() || length == 0) return false;
  store* s = find(phys);
  if (s == nullptr) return false;
  if (s->kept.has(kind, position)) return true;
  // Bytes no held write reaches are the disk's, when they are the file's.
  s->touching(position, uint64_t{position} + length);
  if (!s->found.empty()) return false;
  return s->kept.add(kind, position, bytes, length);
}

const uint8_t* ixholdkept(const wfils& phys, ixkeptkind kind, uint32_t position, uint32_t* length) {
  if (stores().empty()) return nullptr;
  const store* s = find(phys);
  return s == nullptr ? nullptr : s->kept.find(kind, position, length);
}

int ixholdclosing(wfils& phys) {
  store* s = find(phys);
  if (s == nullptr || s->writes.empty()) return 0;
  return spill(*s);
}

bool ixunsynced(const wfils& phys) { return phys.unsynced; }
void ixnotewritten(wfils& phys) { phys.unsynced = true; }
void ixnotesynced(wfils& phys) { phys.unsynced = false; }

unsigned ixholdspills() { return g_spills; }
unsigned ixholdgroups() { return g_groups; }
void ixholdsetcapacity(uint32_t bytes) { g_capacity = bytes; }
