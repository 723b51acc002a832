#include "isam/control/held_writes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "isam/control/page_cache.h"
#include "isam/core/errors.h"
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
  bool log;
  int16_t filno;    // the file it went through
  uint64_t end() const { return uint64_t{position} + length; }
};

struct store {
  wfils* phys = nullptr;
  std::vector<int16_t> log_filnos;
  std::vector<held> writes;          // in the order made
  std::vector<uint8_t> bytes;        // the arena
  // Page (position / IX_PAGE_SIZE) to the writes touching it, in order.
  std::unordered_map<uint32_t, std::vector<uint32_t>> pages;
  std::unordered_map<uint32_t, std::vector<uint32_t>> log_pages;   // the log writes alone
  uint64_t furthest = 0;             // the end of the furthest held write
  uint32_t room = 0;                 // bytes it may hold, read at its start
  bool spilled = false;
  // Whether a barrier was passed since holding began: only the first one
  // follows writes of before (a commit's removals) that must be synced
  // ahead of the status 1 it writes.
  bool barrier_passed = false;

  void add(uint32_t position, const void* data, uint32_t length, bool log, int16_t filno) {
    const auto index = static_cast<uint32_t>(writes.size());
    writes.push_back({position, length, bytes.size(), log, filno});
    furthest = std::max(furthest, uint64_t{position} + length);
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + length);
    const uint32_t last = static_cast<uint32_t>((uint64_t{position} + length - 1) / IX_PAGE_SIZE);
    for (uint32_t page = position / IX_PAGE_SIZE; page <= last; ++page) {
      pages[page].push_back(index);
      if (log) log_pages[page].push_back(index);
    }
  }
  void clear() {
    furthest = 0;
    writes.clear();
    bytes.clear();
    pages.clear();
    log_pages.clear();
  }
  // The writes of `index` (pages or log_pages) touching [position, end),
  // each once, in the order made.
  std::vector<uint32_t> touching(const std::unordered_map<uint32_t, std::vector<uint32_t>>& index, uint32_t position,
                                 uint64_t end) const {
    std::vector<uint32_t> found;
    const auto last = static_cast<uint32_t>((end - 1) / IX_PAGE_SIZE);
    for (uint32_t page = position / IX_PAGE_SIZE; page <= last; ++page) {
      const auto it = index.find(page);
      if (it == index.end()) continue;
      for (uint32_t i : it->second)
        if (writes[i].position < end && writes[i].end() > position) found.push_back(i);
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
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
  if (spare() != nullptr || gone->bytes.capacity() > kSpareBytes) return;
  gone->clear();
  gone->phys = nullptr;
  gone->log_filnos.clear();
  gone->spilled = false;
  gone->barrier_passed = false;
  spare() = std::move(gone);
}

unsigned g_spills = 0;
uint32_t g_capacity = 0;

uint32_t capacity() {
  if (g_capacity != 0) return g_capacity;
  return static_cast<uint32_t>(ixsetting(IX_HOLD_SETTING, kDefaultKiB, kMaxKiB)) * 1024u;
}

bool is_log(const store& s, const wfils& file) {
  if (!ixsupmember(file)) return true;
  return std::find(s.log_filnos.begin(), s.log_filnos.end(), file.filno) != s.log_filnos.end();
}

int descriptor(wfils& phys) {
  if (phys.state == IX_FCB_VIRTUAL && ixswitch(phys) != 0) return -1;
  return phys.fd;
}

int put(wfils& phys, uint32_t position, const uint8_t* bytes, uint32_t length) {
  const int fd = descriptor(phys);
  if (fd < 0) return IX_REOPEN_FAILED;
  ixnotewritten(phys);
  return ixsysio(IX_IO_WRITE, fd, position, const_cast<uint8_t*>(bytes), length, nullptr);
}

int sync(wfils& phys) {
  const int fd = descriptor(phys);
  if (fd < 0) return IX_REOPEN_FAILED;
  const int rc = ixrefsave(fd);
  if (rc == 0) ixnotesynced(phys);
  return rc;
}

// The pieces of change `index` that no later log write covers: written
// after the log writes, those bytes would put older ones back.
std::vector<std::pair<uint32_t, uint32_t>> uncovered(const store& s, uint32_t index) {
  const held& w = s.writes[index];
  std::vector<std::pair<uint64_t, uint64_t>> cuts;
  for (uint32_t i : s.touching(s.log_pages, w.position, w.end()))
    if (i > index)
      cuts.emplace_back(std::max<uint64_t>(s.writes[i].position, w.position), std::min(s.writes[i].end(), w.end()));
  std::sort(cuts.begin(), cuts.end());
  std::vector<std::pair<uint32_t, uint32_t>> pieces;
  uint64_t from = w.position;
  for (const auto& [start, stop] : cuts) {
    if (start > from) pieces.emplace_back(static_cast<uint32_t>(from), static_cast<uint32_t>(start - from));
    from = std::max(from, stop);
  }
  if (from < w.end()) pieces.emplace_back(static_cast<uint32_t>(from), static_cast<uint32_t>(w.end() - from));
  return pieces;
}

// Writes the held log writes in order; with `barrier` syncs before them
// (when anything is unsynced) and after them. The changes are kept, less
// what later log writes cover, for write_changes.
int write_log(store& s, bool barrier) {
  int rc = 0;
  if (barrier && !s.barrier_passed && ixunsynced(*s.phys)) rc = sync(*s.phys);
  if (barrier) s.barrier_passed = true;
  // The kept changes go into the arena the last barrier left, and this one's
  // is left for the next: neither is given back to the system.
  static std::vector<uint8_t> arena;
  store kept;
  kept.bytes = std::move(arena);
  kept.bytes.clear();
  for (uint32_t i = 0; i < s.writes.size(); ++i) {
    const held& w = s.writes[i];
    if (w.log) {
      if (rc == 0) rc = put(*s.phys, w.position, s.bytes.data() + w.at, w.length);
      continue;
    }
    for (const auto& [position, length] : uncovered(s, i))
      kept.add(position, s.bytes.data() + w.at + (position - w.position), length, false, w.filno);
  }
  if (rc == 0 && barrier) rc = sync(*s.phys);
  s.furthest = kept.furthest;
  s.writes = std::move(kept.writes);
  std::swap(s.bytes, kept.bytes);
  if (kept.bytes.capacity() <= kSpareBytes) arena = std::move(kept.bytes);
  s.pages = std::move(kept.pages);
  s.log_pages.clear();
  return rc;
}

int write_changes(store& s) {
  int rc = 0;
  for (const held& w : s.writes)
    if (rc == 0) rc = put(*s.phys, w.position, s.bytes.data() + w.at, w.length);
  s.clear();
  return rc;
}

int spill(store& s) {
  ++g_spills;
  s.spilled = true;
  int rc = write_log(s, true);
  if (rc == 0) rc = write_changes(s);
  s.clear();
  return rc;
}

}  // namespace

bool ixholdbegin(wfils& phys, const int16_t* log_filnos, std::size_t count) {
  if (find(phys) != nullptr) return true;
  if (!ixpagecacheable(phys)) return false;
  auto s = fresh();
  s->phys = &phys;
  s->log_filnos.assign(log_filnos, log_filnos + count);
  s->room = capacity();
  stores().push_back(std::move(s));
  return true;
}

bool ixholding(const wfils& phys) { return !stores().empty() && find(phys) != nullptr; }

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
  if (s->bytes.size() + length > s->room && !s->writes.empty()) *rc = spill(*s);
  s->add(position, bytes, length, is_log(*s, file), file.filno);
  return true;
}

void ixholdpatch(const wfils& phys, uint32_t position, void* buffer, uint32_t length, uint32_t* moved) {
  const store* s = find(phys);
  if (s == nullptr || length == 0) return;
  const uint64_t end = uint64_t{position} + length;
  auto* out = static_cast<uint8_t*>(buffer);
  // The newest write of each byte wins: the writes are laid newest first,
  // each only over the bytes no newer one gave.
  std::vector<uint8_t> given(length, 0);
  uint32_t left = length;
  const std::vector<uint32_t> found = s->touching(s->pages, position, end);
  for (auto it = found.rbegin(); it != found.rend() && left > 0; ++it) {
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

int ixholdlog(wfils& phys) {
  store* s = find(phys);
  if (s == nullptr) return 0;
  return write_log(*s, true);
}

int ixholdend(wfils& phys) {
  store* s = find(phys);
  if (s == nullptr) return 0;
  int rc = write_log(*s, false);
  const int changes = write_changes(*s);
  if (rc == 0) rc = changes;
  forget(phys);
  return rc;
}

bool ixholdtouches(const wfils& phys, uint32_t position, uint32_t length) {
  const store* s = find(phys);
  return s != nullptr && length != 0 && !s->touching(s->pages, position, uint64_t{position} + length).empty();
}

std::vector<ixheldplace> ixholdplaces(const wfils& phys) {
  std::vector<ixheldplace> places;
  if (const store* s = find(phys); s != nullptr)
    for (const held& w : s->writes) places.push_back({w.filno, w.position, w.length});
  return places;
}

void ixholddrop(wfils& phys) { forget(phys); }

int ixholdclosing(wfils& phys) {
  store* s = find(phys);
  if (s == nullptr || s->writes.empty()) return 0;
  return spill(*s);
}

bool ixunsynced(const wfils& phys) { return phys.unsynced; }
void ixnotewritten(wfils& phys) { phys.unsynced = true; }
void ixnotesynced(wfils& phys) { phys.unsynced = false; }

unsigned ixholdspills() { return g_spills; }
void ixholdsetcapacity(uint32_t bytes) { g_capacity = bytes; }
