#include "isam/control/page_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "isam/control/held_writes.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/platform/file_io.h"
#include "isam/platform/page_memory.h"
#include "isam/platform/setting.h"

namespace {

constexpr long kDefaultCacheMiB = 512;
constexpr long kMaxCacheMiB = 1024;
constexpr uint32_t kPagesPerMiB = (1u << 20) / IX_PAGE_SIZE;
// A read or write spanning more pages than this (a long variable-length
// record, a copy) goes to the disk alone: it would push out pages a walk
// still needs.
constexpr uint32_t kMaxPagesPerRead = 4;
// A miss in file order loads this many pages ahead in one read, so that a
// walk pays one system call per run rather than one per page.
constexpr uint32_t kRunPages = 8;
constexpr int32_t kNone = -1;
// A load ahead joins two missing pages into one read when at most this many
// pages lie between them: a page more in a read costs far less than a read.
constexpr uint32_t kAheadGap = 3;
// The most pages one read ahead spans, those between included.
constexpr uint32_t kAheadRunPages = 32;
// A load ahead takes at most 1 / kAheadShare of the cache in one call, so
// that it pushes out no page the same walk reads before it reaches them.
constexpr uint32_t kAheadShare = 8;
// One page in this many of the cache is always left to pages on trial, so
// that a page read once has time to be read again before it is pushed out.
constexpr uint32_t kTrialShare = 5;
// Page memory is had in runs of this many pages (one huge page each), so
// that filling the cache costs a few mappings and no fault per page.
constexpr uint32_t kPagesPerChunk = static_cast<uint32_t>(IX_PAGE_RUN_ALIGN / IX_PAGE_SIZE);

}  // namespace

// Slots are made as the cache fills, up to its capacity, and are never given
// back before the cache goes: a slot is free (on the free list), or holds a
// page and is on its hash chain and on one of the two recency lists, or is
// taken by a load under way and on none.
//
// The lists keep a scan from pushing out the pages that are read again: a
// page comes in on the trial list and moves to the kept list when a read
// that does not go on from the last one in file order finds it (so a walk
// reading a page's records one after another leaves it on trial). The kept
// list leaves at least 1 / kTrialShare of the cache to the trial list; its oldest page goes back to
// the trial list's newest place. A page is pushed out from the trial list
// first, oldest first. No page holds bytes the file lacks (nothing is
// written from the cache), so pushing one out loses nothing.
//
// The trial list alone cannot tell a page read again from one read once
// when the reads between the two outnumber its slots: a set of pages
// smaller than the cache but larger than the trial share, read over and
// over at random places or in sorted sweeps, would be loaded anew every
// time and never kept. So the cache remembers the last `capacity` pages it
// pushed out (their names only, the ghosts); a page loaded while it is a
// ghost is returning, and the first read that asks for it keeps it, in
// order or not. A scan of more pages than the cache and its ghosts holds
// finds none of its pages among them, and leaves the kept list alone.
struct ixpagecache {
  static constexpr int kTrial = 0;
  static constexpr int kKept = 1;

  struct slot {
    const wfils* file = nullptr;   // nullptr: free
    uint32_t page = 0;             // position / IX_PAGE_SIZE
    uint32_t valid = 0;            // bytes from the page's start that the disk holds
    int32_t hash_next = kNone;     // next slot of the bucket, or of the free list
    int32_t newer = kNone;
    int32_t older = kNone;
    int8_t list = kNone;           // kTrial, kKept, or kNone: on neither
    uint8_t* bytes = nullptr;      // IX_PAGE_SIZE bytes of a chunk
    uint64_t hold = 0;             // the hold that last sought a copy of it (ixholdserial)
    bool returning = false;        // loaded while a ghost, not yet asked for
    bool ahead = false;            // loaded ahead of the reads, not yet asked for
  };

  // A page pushed out, remembered by name in a ring of `capacity` entries;
  // a ghost is on its hash chain while `file` is set. No page is both held
  // and a ghost.
  struct ghost {
    const wfils* file = nullptr;
    uint32_t page = 0;
    int32_t hash_next = kNone;
  };

  uint32_t capacity = 0;
  uint32_t kept_limit = 0;
  std::vector<slot> slots;
  std::vector<ixpagerun> chunks;
  std::vector<int32_t> buckets;    // a power of two of chains, at least capacity
  int32_t newest[2] = {kNone, kNone};
  int32_t oldest[2] = {kNone, kNone};
  uint32_t count[2] = {0, 0};
  int32_t free_list = kNone;
  // Made when the cache first pushes a page out; empty when memory lacked,
  // which only makes the cache forget sooner.
  std::vector<ghost> ghosts;
  std::vector<int32_t> ghost_buckets;   // as many chains as `buckets`
  uint32_t ghost_next = 0;              // the ring's oldest entry, overwritten next
  // The page of the last read, to tell a walk in file order from reads at
  // random places.
  const wfils* last_file = nullptr;
  uint32_t last_page = 0;

  // A file's pages lie in consecutive chains from a place its block is
  // hashed to: a walk in file order, and the pushing out of the pages an
  // earlier walk loaded, go through the chains (and the ghosts') one
  // after another, 16 to a processor cache line, instead of missing the
  // processor's caches at every page. No two pages of a file share a chain
  // unless the file spans more pages than there are chains, so a chain
  // holds about a file's pages over the chains (one or two, a few for a
  // file several times the cache) and those of the files whose runs meet
  // its own.
  size_t bucket_of(const wfils* file, uint32_t page) const {
    const auto f = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(file) >> 4);
    const uint64_t h = f * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(((h >> 32) + page) & (buckets.size() - 1));
  }

  // A walk asks for many pages at once: their chains' heads, then the
  // slots they lead to, are asked of the processor's caches a few pages
  // ahead of each find, so that the finds' misses overlap.
  void fetch_bucket(const wfils* file, uint32_t page) const {
    __builtin_prefetch(&buckets[bucket_of(file, page)]);
  }
  void fetch_chain_head(const wfils* file, uint32_t page) const {
    if (const int32_t i = buckets[bucket_of(file, page)]; i != kNone) __builtin_prefetch(&slots[i]);
  }

  // The slot found last, tried before the chains: a walk reads a page
  // for several records in turn, and the bucket of a large cache is
  // seldom still in the processor's cache by the next read. A slot holds
  // one page at a time, so the slot naming the page is the page's.
  mutable int32_t last_found = kNone;

  int32_t find(const wfils* file, uint32_t page) const {
    if (last_found != kNone && static_cast<size_t>(last_found) < slots.size() && file != nullptr &&
        slots[last_found].file == file && slots[last_found].page == page)
      return last_found;
    for (int32_t i = buckets[bucket_of(file, page)]; i != kNone; i = slots[i].hash_next)
      if (slots[i].file == file && slots[i].page == page) return last_found = i;
    return kNone;
  }

  void unlink_recency(int32_t i) {
    slot& s = slots[i];
    if (s.list == kNone) return;
    const int l = s.list;
    if (s.newer != kNone) slots[s.newer].older = s.older; else newest[l] = s.older;
    if (s.older != kNone) slots[s.older].newer = s.newer; else oldest[l] = s.newer;
    s.newer = s.older = kNone;
    s.list = kNone;
    --count[l];
  }

  void link_newest(int32_t i, int l) {
    slot& s = slots[i];
    s.list = static_cast<int8_t>(l);
    s.older = newest[l];
    s.newer = kNone;
    if (newest[l] != kNone) slots[newest[l]].newer = i;
    newest[l] = i;
    if (oldest[l] == kNone) oldest[l] = i;
    ++count[l];
  }

  // A page read again: the newest of its list, or, when `again` (a read at a
  // random place found it), of the kept list, whose oldest may go on trial.
  void touch(int32_t i, bool again) {
    const int l = again ? kKept : slots[i].list;
    if (slots[i].list == l && newest[l] == i) return;
    unlink_recency(i);
    link_newest(i, l);
    while (count[kKept] > kept_limit) {
      const int32_t o = oldest[kKept];
      unlink_recency(o);
      link_newest(o, kTrial);
    }
  }

  // The ghost of (file, page), or kNone.
  int32_t find_ghost(const wfils* file, uint32_t page) const {
    if (ghosts.empty()) return kNone;
    for (int32_t g = ghost_buckets[bucket_of(file, page)]; g != kNone; g = ghosts[g].hash_next)
      if (ghosts[g].file == file && ghosts[g].page == page) return g;
    return kNone;
  }

  void forget_ghost(int32_t g) {
    int32_t* link = &ghost_buckets[bucket_of(ghosts[g].file, ghosts[g].page)];
    while (*link != g) link = &ghosts[*link].hash_next;
    *link = ghosts[g].hash_next;
    ghosts[g] = ghost{};
  }

  // Remembers the page of slot `i`, about to be pushed out, in place of the
  // oldest ghost.
  void haunt(int32_t i) {
    if (ghosts.empty()) {
      try {
        ghosts.resize(capacity);
        ghost_buckets.assign(buckets.size(), kNone);
      } catch (const std::bad_alloc&) {
        ghosts.clear();
        return;
      }
    }
    const auto g = static_cast<int32_t>(ghost_next);
    ghost_next = ghost_next + 1 == capacity ? 0 : ghost_next + 1;
    if (ghosts[g].file != nullptr) forget_ghost(g);
    const slot& s = slots[i];
    const size_t b = bucket_of(s.file, s.page);
    ghosts[g] = ghost{s.file, s.page, ghost_buckets[b]};
    ghost_buckets[b] = g;
  }

  // Forgets the ghosts of `file` (its descriptor is closing).
  void forget_ghosts(const wfils* file) {
    for (size_t g = 0; g < ghosts.size(); ++g)
      if (ghosts[g].file == file) forget_ghost(static_cast<int32_t>(g));
  }

  void unlink_hash(int32_t i) {
    int32_t* link = &buckets[bucket_of(slots[i].file, slots[i].page)];
    while (*link != i) link = &slots[*link].hash_next;
    *link = slots[i].hash_next;
    slots[i].hash_next = kNone;
  }

  // Puts a slot that holds no page (taken, never inserted) on the free list.
  void give_back(int32_t i) {
    slots[i].file = nullptr;
    slots[i].hash_next = free_list;
    free_list = i;
  }

  // Takes a page out of the cache and puts its slot on the free list.
  void release(int32_t i) {
    unlink_hash(i);
    unlink_recency(i);
    give_back(i);
  }

  // Whether a page can be had without pushing another out.
  bool has_room() const { return free_list != kNone || slots.size() < capacity; }

  // A slot with room for a page, not yet on any list: a free one, a new one
  // while below capacity, else that of the oldest page on trial (or kept,
  // when none is on trial). kNone when
  // memory is lacking.
  int32_t take() {
    int32_t i = kNone;
    if (free_list != kNone) {
      i = free_list;
      free_list = slots[i].hash_next;
      slots[i].hash_next = kNone;
    } else if (slots.size() < capacity) {
      const size_t k = slots.size();
      if (k % kPagesPerChunk == 0) {
        const size_t pages = std::min<size_t>(kPagesPerChunk, capacity - k);
        ixpagerun chunk = ixpagerun::make(pages * IX_PAGE_SIZE);
        if (chunk.bytes() == nullptr) return kNone;
        chunks.push_back(std::move(chunk));   // never reallocates: reserved for every chunk
      }
      slots.emplace_back();   // never reallocates: reserved at capacity
      slots[k].bytes = chunks.back().bytes() + (k % kPagesPerChunk) * IX_PAGE_SIZE;
      i = static_cast<int32_t>(k);
    } else if (const int32_t o = oldest[kTrial] != kNone ? oldest[kTrial] : oldest[kKept]; o != kNone) {
      i = o;
      haunt(i);
      unlink_hash(i);
      unlink_recency(i);
      slots[i].file = nullptr;
    } else {
      return kNone;
    }
    return i;
  }

  void insert(int32_t i, const wfils* file, uint32_t page, uint32_t valid) {
    slot& s = slots[i];
    s.file = file;
    s.page = page;
    s.valid = valid;
    s.hold = 0;
    s.ahead = false;
    const int32_t g = find_ghost(file, page);
    s.returning = g != kNone;
    if (g != kNone) forget_ghost(g);
    const size_t b = bucket_of(file, page);
    s.hash_next = buckets[b];
    buckets[b] = i;
    link_newest(i, kTrial);
  }
};

namespace {

// The instance's cache, made at the first call; nullptr when it is off or
// cannot be had.
ixpagecache* cache() {
  ixinstblk* inst = ixWNGV;
  if (inst == nullptr) return nullptr;
  if (inst->page_cache == nullptr) {
    auto made = std::unique_ptr<ixpagecache>(new (std::nothrow) ixpagecache);
    if (!made) return nullptr;
    made->capacity = ixpagecapacity();
    made->kept_limit = made->capacity - made->capacity / kTrialShare;
    try {
      made->slots.reserve(made->capacity);
      made->chunks.reserve((made->capacity + kPagesPerChunk - 1) / kPagesPerChunk);
      made->buckets.assign(std::bit_ceil(std::max<uint32_t>(made->capacity, 1)), kNone);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    inst->page_cache = made.release();
  }
  return inst->page_cache->capacity == 0 ? nullptr : inst->page_cache;
}

ixpagecache* existing_cache() {
  ixinstblk* inst = ixWNGV;
  if (inst == nullptr || inst->page_cache == nullptr || inst->page_cache->slots.empty()) return nullptr;
  return inst->page_cache;
}

// The pages the file's header says it spans: where a run of pages stops.
uint32_t file_pages(const wfils& phys) {
  const uint64_t last = std::max(phys.hdr.physical_end, phys.hdr.logical_end);
  return static_cast<uint32_t>(last / IX_PAGE_SIZE + 1);
}

// The bytes of page `page` from its start that a read of [position, end)
// needs held.
uint32_t needed(uint32_t page, uint64_t end) {
  const uint64_t page_start = uint64_t{page} * IX_PAGE_SIZE;
  return static_cast<uint32_t>(std::min<uint64_t>(end, page_start + IX_PAGE_SIZE) - page_start);
}

// Reads the `spanned` pages from page `first` on with one read into
// `spans` (each page's bytes: a slot's, or scratch for a page not wanted),
// and enters the `count` slots of `taken` as the pages `pages` (ascending,
// from `first`) that the file reaches, `ahead` marking them loaded ahead of
// their reads. A failed read enters none. A page the file ends before is
// not kept.
// Returns: IX_NO_ERROR or the error of the read (as ixsysio's, with its
// platform code).
int read_pages(ixpagecache& c, wfils& phys, uint32_t first, const ixiospan* spans, uint32_t spanned,
               const int32_t* taken, const uint32_t* pages, uint32_t count, bool ahead) {
  uint32_t got = 0;
  const int rc = ixsysreadv(phys.fd, first * IX_PAGE_SIZE, spans, spanned, &got);
  // A short read without a platform code is the end of the file.
  const bool failed = rc != 0 && (rc != IX_SHORT_READ || ixWNGV->plat.sysiocod != 0);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t before = (pages[k] - first) * IX_PAGE_SIZE;
    const uint32_t valid = got > before ? std::min(got - before, IX_PAGE_SIZE) : 0;
    if (failed || valid == 0) {
      c.give_back(taken[k]);
    } else {
      c.insert(taken[k], &phys, pages[k], valid);
      c.slots[taken[k]].ahead = ahead;
    }
  }
  return failed ? rc : 0;
}

// Loads page `page` of `phys`, and with it up to `run` - 1 following pages
// that are not held and lie within the file, in one read.
// Returns: IX_NO_ERROR; IX_PAGE_MISS when no slot can be had; the error of
// a failed read (as ixsysio's, with its platform code).
int load(ixpagecache& c, wfils& phys, uint32_t page, uint32_t run) {
  // The disk lacks what a holding file holds: its reads go through ictio.
  if (ixholding(phys)) return IX_PAGE_MISS;
  if (const int32_t held = c.find(&phys, page); held != kNone) c.release(held);   // a part too short
  int32_t taken[kRunPages];
  uint32_t wanted[kRunPages];
  ixiospan spans[kRunPages];
  const uint32_t pages = file_pages(phys);
  uint32_t count = 0;
  for (uint32_t p = page; count < run && (count == 0 || (p < pages && c.find(&phys, p) == kNone)); ++p) {
    const int32_t i = c.take();
    if (i == kNone) break;
    taken[count] = i;
    wanted[count] = p;
    spans[count] = ixiospan{c.slots[i].bytes, IX_PAGE_SIZE};
    ++count;
  }
  if (count == 0) return IX_PAGE_MISS;
  return read_pages(c, phys, page, spans, count, taken, wanted, count, false);
}

// Loads the `count` pages of `wanted` (ascending, none held, within
// kAheadRunPages of the first) with one read, the pages between them into
// `scratch`, each marked as loaded ahead.
// Returns: false when the read failed.
bool load_ahead(ixpagecache& c, wfils& phys, const uint32_t* wanted, uint32_t count, uint8_t* scratch) {
  int32_t taken[kAheadRunPages];
  ixiospan spans[kAheadRunPages];
  uint32_t spanned = 0;
  uint32_t got_slots = 0;
  for (uint32_t p = wanted[0]; got_slots < count; ++p, ++spanned) {
    if (p != wanted[got_slots]) {
      spans[spanned] = ixiospan{scratch, IX_PAGE_SIZE};
      continue;
    }
    const int32_t i = c.take();
    if (i == kNone) break;
    taken[got_slots++] = i;
    spans[spanned] = ixiospan{c.slots[i].bytes, IX_PAGE_SIZE};
  }
  return got_slots == 0 || read_pages(c, phys, wanted[0], spans, spanned, taken, wanted, got_slots, true) == 0;
}

// Asks the processor for the lines of page `page` (at `bytes`) that the
// record from `position` to `end` covers.
void fetch_bytes(const uint8_t* bytes, uint32_t position, uint64_t end, uint32_t page) {
  constexpr uint32_t kLine = 64;
  const uint64_t start = std::max<uint64_t>(position, uint64_t{page} * IX_PAGE_SIZE);
  const uint64_t stop = std::min<uint64_t>(end, uint64_t{page + 1} * IX_PAGE_SIZE);
  for (uint64_t at = start - start % kLine; at < stop; at += kLine) {
    __builtin_prefetch(bytes + (at - uint64_t{page} * IX_PAGE_SIZE));
  }
}

}  // namespace

void ixpageprefetch(wfils& phys, const uint32_t* positions, size_t count, uint32_t length) {
  if (count == 0 || length == 0 || !ixpagecacheable(phys) || ixholding(phys)) return;
  ixpagecache* c = cache();
  if (c == nullptr) return;
  const int16_t code = ixWNGV->plat.sysiocod;
  const uint32_t pages = file_pages(phys);
  uint32_t budget = std::max<uint32_t>(c->capacity / kAheadShare, 1);
  uint8_t scratch[IX_PAGE_SIZE];
  uint32_t wanted[kAheadRunPages];
  uint32_t n = 0;
  bool ok = true;
  // The pages below `next` were looked at already.
  uint32_t next = 0;
  constexpr size_t kBucketsAhead = 16;
  constexpr size_t kSlotsAhead = 8;
  for (size_t k = 0; ok && k < count && budget > 0; ++k) {
    if (k + kBucketsAhead < count) c->fetch_bucket(&phys, positions[k + kBucketsAhead] / IX_PAGE_SIZE);
    if (k + kSlotsAhead < count) c->fetch_chain_head(&phys, positions[k + kSlotsAhead] / IX_PAGE_SIZE);
    const uint64_t end = uint64_t{positions[k]} + length;
    const uint32_t first = positions[k] / IX_PAGE_SIZE;
    const auto last = static_cast<uint32_t>((end - 1) / IX_PAGE_SIZE);
    // Such a read goes to the disk alone.
    if (last - first >= kMaxPagesPerRead) continue;
    for (uint32_t p = std::max(first, next); ok && p <= last && p < pages && budget > 0; ++p) {
      next = p + 1;
      // A page held with too short a part is loaded again by its read. The
      // bytes of a record on a page held are asked of the processor's
      // caches, which the walk's reads then find there.
      if (const int32_t i = c->find(&phys, p); i != kNone) {
        fetch_bytes(c->slots[i].bytes, positions[k], end, p);
        continue;
      }
      if (n > 0 && (p - wanted[0] >= kAheadRunPages || p - wanted[n - 1] > kAheadGap + 1)) {
        ok = load_ahead(*c, phys, wanted, n, scratch);
        n = 0;
      }
      wanted[n++] = p;
      --budget;
    }
  }
  if (ok && n > 0) load_ahead(*c, phys, wanted, n, scratch);
  ixWNGV->plat.sysiocod = code;
}

uint32_t ixpageheld() {
  const ixpagecache* c = existing_cache();
  return c == nullptr ? 0 : c->count[ixpagecache::kTrial] + c->count[ixpagecache::kKept];
}

uint32_t ixpagecapacity() {
  return static_cast<uint32_t>(ixsetting(IX_DATA_CACHE_SETTING, kDefaultCacheMiB, kMaxCacheMiB)) * kPagesPerMiB;
}

bool ixpagecacheable(const wfils& phys) {
  return phys.fd >= 0 && (phys.hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) == 0;
}

int ixpageread(wfils& phys, uint32_t position, void* buffer, uint32_t length, uint32_t* transferred,
               const uint8_t** view) {
  if (length == 0) return IX_PAGE_MISS;
  const uint64_t end = uint64_t{position} + length;
  const uint32_t first = position / IX_PAGE_SIZE;
  const auto last = static_cast<uint32_t>((end - 1) / IX_PAGE_SIZE);
  if (last - first >= kMaxPagesPerRead) return IX_PAGE_MISS;
  ixpagecache* c = cache();
  if (c == nullptr) return IX_PAGE_MISS;

  // A read that goes on from the last one in file order (in its page or the
  // next) loads a run of pages ahead; a read at a random place loads only its
  // own pages, with one read, and marks a page it finds as read again.
  const bool in_order = c->last_file == &phys && (first == c->last_page || first == c->last_page + 1);
  c->last_file = &phys;
  c->last_page = last;

  int32_t held[kMaxPagesPerRead];
  bool loaded = false;
  for (uint32_t p = first; p <= last; ++p) {
    const int32_t i = c->find(&phys, p);
    if (i != kNone && c->slots[i].valid >= needed(p, end)) {
      // The first read of a page loaded ahead is the read that would have
      // loaded it.
      c->touch(i, c->slots[i].ahead ? c->slots[i].returning : !in_order || c->slots[i].returning);
      c->slots[i].returning = false;
      c->slots[i].ahead = false;
      held[p - first] = i;
      continue;
    }
    if (int rc = load(*c, phys, p, in_order ? kRunPages : last - p + 1); rc != 0) return rc;
    loaded = true;
  }
  // Every page is in place and holds its part before a byte is copied, so
  // that a miss leaves the buffer as it was; a load may have pushed out a
  // page of the same read in a very small cache, so after one every page is
  // found again (a touch moves no page between slots).
  for (uint32_t p = first; loaded && p <= last; ++p) {
    const int32_t i = c->find(&phys, p);
    if (i == kNone || c->slots[i].valid < needed(p, end)) return IX_PAGE_MISS;
    if (c->slots[i].returning) {
      c->touch(i, true);
      c->slots[i].returning = false;
    }
    held[p - first] = i;
  }
  if (transferred != nullptr) *transferred = length;
  if (view != nullptr && first == last) {
    *view = c->slots[held[0]].bytes + (position - first * IX_PAGE_SIZE);
    return 0;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t at = position;
  for (uint32_t p = first; p <= last; ++p) {
    const uint32_t offset = at - p * IX_PAGE_SIZE;
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(end - at, IX_PAGE_SIZE - offset));
    std::memcpy(out, c->slots[held[p - first]].bytes + offset, n);
    out += n;
    at += n;
  }
  if (view != nullptr) *view = static_cast<const uint8_t*>(buffer);
  return 0;
}

void ixpagewritten(const wfils& phys, uint32_t position, const void* bytes, uint32_t length, bool complete,
                   bool index) {
  if (length == 0) return;
  const uint64_t end = uint64_t{position} + length;
  const auto first = static_cast<uint32_t>(position / IX_PAGE_SIZE);
  // A complete write of record bytes that starts a page enters it, with
  // just what was written as its valid part: a file just written (appended
  // to above all) is then held already. Indexes are read through the node
  // buffers, never through this cache.
  const bool enters = complete && !index && ixpagecacheable(phys) &&
                      static_cast<uint32_t>((end - 1) / IX_PAGE_SIZE) - first < kMaxPagesPerRead;
  ixpagecache* c = enters ? cache() : existing_cache();
  if (c == nullptr) return;
  const auto* in = static_cast<const uint8_t*>(bytes);
  for (uint64_t at = position; at < end;) {
    const auto p = static_cast<uint32_t>(at / IX_PAGE_SIZE);
    const uint64_t page_start = uint64_t{p} * IX_PAGE_SIZE;
    const auto offset = static_cast<uint32_t>(at - page_start);
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(end - at, IX_PAGE_SIZE - offset));
    if (int32_t i = c->find(&phys, p); i != kNone) {
      ixpagecache::slot& s = c->slots[i];
      // Bytes past a hole would make the page claim what the disk does not
      // hold in between.
      if (!complete || offset > s.valid) {
        c->release(i);
      } else {
        std::memcpy(s.bytes + offset, in + (at - position), n);
        s.valid = std::max(s.valid, offset + n);
      }
    } else if (enters && offset == 0 && (i = c->take()) != kNone) {
      std::memcpy(c->slots[i].bytes, in + (at - position), n);
      c->insert(i, &phys, p, n);
    }
    at += n;
  }
}

void ixpagekeep(const wfils& phys, uint32_t position, uint32_t length) {
  ixpagecache* c = existing_cache();
  if (c == nullptr || length == 0) return;
  const uint64_t hold = ixholdserial(phys);
  const auto last = static_cast<uint32_t>((uint64_t{position} + length - 1) / IX_PAGE_SIZE);
  for (uint32_t p = position / IX_PAGE_SIZE; p <= last; ++p) {
    const int32_t i = c->find(&phys, p);
    // Once a hold: after its first held write a page is no longer the
    // disk's alone. A kept page holds the file's bytes for its valid part,
    // the disk's as long as no held write reaches them (ixholdkeep sees to
    // that).
    if (i == kNone || c->slots[i].hold == hold) continue;
    c->slots[i].hold = hold;
    ixholdkeep(phys, ixkeptkind::page, p * IX_PAGE_SIZE, c->slots[i].bytes, c->slots[i].valid);
  }
}

void ixpagerestore(const wfils& phys, uint32_t page) {
  ixpagecache* c = existing_cache();
  if (c == nullptr) return;
  const int32_t i = c->find(&phys, page);
  if (i == kNone) return;
  uint32_t valid = 0;
  const uint8_t* kept = ixholdkept(phys, ixkeptkind::page, page * IX_PAGE_SIZE, &valid);
  if (kept == nullptr || valid == 0 || valid > IX_PAGE_SIZE) {
    c->release(i);
    return;
  }
  std::memcpy(c->slots[i].bytes, kept, valid);
  c->slots[i].valid = valid;
}

void ixpagedrop(const wfils& phys) {
  ixpagecache* c = existing_cache();
  if (c == nullptr) return;
  if (c->last_file == &phys) c->last_file = nullptr;
  for (size_t i = 0; i < c->slots.size(); ++i)
    if (c->slots[i].file == &phys) c->release(static_cast<int32_t>(i));
  // The block may next stand for another file, whose pages its ghosts are not.
  c->forget_ghosts(&phys);
}

void ixpagefree(ixinstblk& inst) {
  delete inst.page_cache;
  inst.page_cache = nullptr;
}
