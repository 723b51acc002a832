#include "isam/control/page_cache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/platform/file_io.h"
#include "isam/platform/setting.h"

namespace {

constexpr long kDefaultCacheMiB = 64;
constexpr long kMaxCacheMiB = 1024;
constexpr uint32_t kPagesPerMiB = (1u << 20) / IX_PAGE_SIZE;
// A read spanning more pages than this (a long variable-length record, a
// copy) is read directly: it would push out pages a walk still needs.
constexpr uint32_t kMaxPagesPerRead = 4;
constexpr int32_t kNone = -1;
// Page memory is had in runs of this many pages, so that filling the cache
// costs a few allocations rather than one per page.
constexpr uint32_t kPagesPerChunk = 64;

}  // namespace

// Slots are made as the cache fills, up to its capacity, and are never given
// back before the cache goes: a slot is free (on the free list), or holds a
// page and is on its hash chain and on the recency list.
struct ixpagecache {
  struct slot {
    const wfils* file = nullptr;   // nullptr: free
    uint32_t page = 0;             // position / IX_PAGE_SIZE
    uint32_t valid = 0;            // bytes from the page's start that the disk holds
    int32_t hash_next = kNone;     // next slot of the bucket, or of the free list
    int32_t newer = kNone;
    int32_t older = kNone;
    uint8_t* bytes = nullptr;      // IX_PAGE_SIZE bytes of a chunk
  };

  uint32_t capacity = 0;
  std::vector<slot> slots;
  std::vector<std::unique_ptr<uint8_t[]>> chunks;
  std::vector<int32_t> buckets;    // a power of two of chains, at least capacity
  int32_t newest = kNone;
  int32_t oldest = kNone;
  int32_t free_list = kNone;
  // The page of the last read, to tell a walk in file order from reads at
  // random places.
  const wfils* last_file = nullptr;
  uint32_t last_page = 0;

  size_t bucket_of(const wfils* file, uint32_t page) const {
    const auto f = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(file) >> 4);
    const uint64_t h = (f * 0x9E3779B97F4A7C15ull) ^ (uint64_t{page} * 0xC2B2AE3D27D4EB4Full);
    return static_cast<size_t>((h ^ (h >> 29)) & (buckets.size() - 1));
  }

  int32_t find(const wfils* file, uint32_t page) const {
    for (int32_t i = buckets[bucket_of(file, page)]; i != kNone; i = slots[i].hash_next)
      if (slots[i].file == file && slots[i].page == page) return i;
    return kNone;
  }

  void unlink_recency(int32_t i) {
    slot& s = slots[i];
    if (s.newer != kNone) slots[s.newer].older = s.older; else newest = s.older;
    if (s.older != kNone) slots[s.older].newer = s.newer; else oldest = s.newer;
    s.newer = s.older = kNone;
  }

  void make_newest(int32_t i) {
    if (newest == i) return;
    if (slots[i].newer != kNone || slots[i].older != kNone || oldest == i) unlink_recency(i);
    slots[i].older = newest;
    if (newest != kNone) slots[newest].newer = i;
    newest = i;
    if (oldest == kNone) oldest = i;
  }

  void unlink_hash(int32_t i) {
    int32_t* link = &buckets[bucket_of(slots[i].file, slots[i].page)];
    while (*link != i) link = &slots[*link].hash_next;
    *link = slots[i].hash_next;
    slots[i].hash_next = kNone;
  }

  // Takes a page out of the cache and puts its slot on the free list.
  void release(int32_t i) {
    unlink_hash(i);
    unlink_recency(i);
    slots[i].file = nullptr;
    slots[i].hash_next = free_list;
    free_list = i;
  }

  // A slot with room for a page, not yet on any list: a free one, a new one
  // while below capacity, else the least recently used page's. kNone when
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
        std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[pages * IX_PAGE_SIZE]);
        if (!chunk) return kNone;
        chunks.push_back(std::move(chunk));   // never reallocates: reserved for every chunk
      }
      slots.emplace_back();   // never reallocates: reserved at capacity
      slots[k].bytes = chunks.back().get() + (k % kPagesPerChunk) * IX_PAGE_SIZE;
      i = static_cast<int32_t>(k);
    } else if (oldest != kNone) {
      i = oldest;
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
    const size_t b = bucket_of(file, page);
    s.hash_next = buckets[b];
    buckets[b] = i;
    make_newest(i);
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

}  // namespace

uint32_t ixpagecapacity() {
  return static_cast<uint32_t>(ixsetting(IX_DATA_CACHE_SETTING, kDefaultCacheMiB, kMaxCacheMiB)) * kPagesPerMiB;
}

bool ixpagecacheable(const wfils& phys) {
  return phys.fd >= 0 && (phys.hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) == 0;
}

int ixpageread(wfils& phys, uint32_t position, void* buffer, uint32_t length, uint32_t* transferred) {
  if (length == 0) return IX_PAGE_MISS;
  const uint64_t end = uint64_t{position} + length;
  const uint32_t first = position / IX_PAGE_SIZE;
  const auto last = static_cast<uint32_t>((end - 1) / IX_PAGE_SIZE);
  if (last - first >= kMaxPagesPerRead) return IX_PAGE_MISS;
  ixpagecache* c = cache();
  if (c == nullptr) return IX_PAGE_MISS;

  // A page is loaded only for a read that goes on from the last one in file
  // order (in its page or the next): a read at a random place would pay a
  // whole page, and in a file larger than the cache push out a page a walk
  // still needs, to save a read that may never come.
  const bool in_order = c->last_file == &phys && (first == c->last_page || first == c->last_page + 1);
  c->last_file = &phys;
  c->last_page = last;

  // Every page is in place and holds its part before a byte is copied, so
  // that a miss leaves the buffer as it was.
  int32_t held[kMaxPagesPerRead];
  for (uint32_t p = first; p <= last; ++p) {
    int32_t i = c->find(&phys, p);
    if (i == kNone) {
      if (!in_order) return IX_PAGE_MISS;
      i = c->take();
      if (i == kNone) return IX_PAGE_MISS;
      uint32_t got = 0;
      const int rc = ixsysio(IX_IO_READ, phys.fd, p * IX_PAGE_SIZE, c->slots[i].bytes, IX_PAGE_SIZE, &got);
      // A short read without a platform code is the end of the file.
      if (rc != 0 && (rc != IX_SHORT_READ || ixWNGV->plat.sysiocod != 0)) {
        c->slots[i].hash_next = c->free_list;
        c->free_list = i;
        return rc;
      }
      c->insert(i, &phys, p, got);
    } else {
      c->make_newest(i);
    }
    const uint64_t page_start = uint64_t{p} * IX_PAGE_SIZE;
    if (c->slots[i].valid < std::min<uint64_t>(end, page_start + IX_PAGE_SIZE) - page_start) return IX_PAGE_MISS;
    held[p - first] = i;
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
  if (transferred != nullptr) *transferred = length;
  return 0;
}

void ixpagewritten(const wfils& phys, uint32_t position, const void* bytes, uint32_t length, bool complete) {
  ixpagecache* c = existing_cache();
  if (c == nullptr || length == 0) return;
  const uint64_t end = uint64_t{position} + length;
  const auto* in = static_cast<const uint8_t*>(bytes);
  for (uint64_t at = position; at < end;) {
    const auto p = static_cast<uint32_t>(at / IX_PAGE_SIZE);
    const uint64_t page_start = uint64_t{p} * IX_PAGE_SIZE;
    const auto offset = static_cast<uint32_t>(at - page_start);
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(end - at, IX_PAGE_SIZE - offset));
    if (const int32_t i = c->find(&phys, p); i != kNone) {
      ixpagecache::slot& s = c->slots[i];
      // Bytes past a hole would make the page claim what the disk does not
      // hold in between.
      if (!complete || offset > s.valid) {
        c->release(i);
      } else {
        std::memcpy(s.bytes + offset, in + (at - position), n);
        s.valid = std::max(s.valid, offset + n);
      }
    }
    at += n;
  }
}

void ixpagedrop(const wfils& phys) {
  ixpagecache* c = existing_cache();
  if (c == nullptr) return;
  if (c->last_file == &phys) c->last_file = nullptr;
  for (size_t i = 0; i < c->slots.size(); ++i)
    if (c->slots[i].file == &phys) c->release(static_cast<int32_t>(i));
}

void ixpagefree(ixinstblk& inst) {
  delete inst.page_cache;
  inst.page_cache = nullptr;
}
