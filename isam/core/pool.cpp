#include "isam/core/pool.h"

#include <cstring>
#include <new>

#include "isam/core/errors.h"
#include "isam/core/fatal.h"
#include "isam/core/instance.h"
#include "isam/core/registry.h"
#include "isam/platform/memory.h"

namespace {

// Item size of each class; 0 for the classes whose size comes from
// ixsetlst's arguments (20, 21) or from their owners (15, 17).
// Columns: class = size in bytes.
constexpr uint32_t kFixedItemSize[IX_POOL_CLASSES] = {
    32,    // 0
    32,    // 1
    20,    // 2: general requests of 1-16 bytes
    36,    // 3: 17-32
    68,    // 4: 33-64
    132,   // 5: 65-128
    260,   // 6: 129-256
    516,   // 7: 257-512
    1028,  // 8: 513-1,024
    2052,  // 9: 1,025-2,048
    8,     // 10
    12,    // 11: lock-table entries
    32,    // 12
    32,    // 13
    32,    // 14
    0,     // 15: node-buffer headers (owner sets)
    44,    // 16
    0,     // 17: file control blocks (owner sets)
    24,    // 18
    32,    // 19
    0,     // 20: node-buffer memory
    0,     // 21: node-sized work areas
};

// Items hold two links in their first words (cntlist, lock-table lists).
constexpr std::size_t kMinItemBytes = 2 * sizeof(void*);

// Lock-table entries kept for reuse: a lock span of a few record changes
// gives back no more than this.
constexpr std::size_t kSpareLocks = 64;

constexpr uint32_t round_up4(uint32_t n) { return (n + 3u) & ~3u; }

bool valid_class(int cls) { return cls >= 0 && cls < IX_POOL_CLASSES; }

void* record(ixpoolset& pools, std::size_t bytes, ixpoolitem what) {
  void* p = ixsysalloc(bytes);
  if (p == nullptr) return nullptr;
  try {
    pools.live.emplace(p, what);
  } catch (const std::bad_alloc&) {
    ixsysfree(p);
    return nullptr;
  }
  return p;
}

void store_word(void* item, int index, void* value) {
  std::memcpy(static_cast<char*>(item) + index * sizeof(void*), &value, sizeof value);
}

void* load_word(const void* item, int index) {
  void* value;
  std::memcpy(&value, static_cast<const char*>(item) + index * sizeof(void*), sizeof value);
  return value;
}

void free_spares(ixpoolset& pools) {
  for (auto& spare : pools.spare_locks) ixsysfree(spare.key());
  pools.spare_locks.clear();
}

// A spare lock-table entry made live again, zeroed as a new item is; nullptr
// when there is none.
void* reuse_spare(ixpoolset& pools, std::size_t bytes) {
  if (pools.spare_locks.empty()) return nullptr;
  auto spare = std::move(pools.spare_locks.back());
  pools.spare_locks.pop_back();
  void* item = spare.key();
  std::memset(item, 0, bytes);
  try {
    pools.live.insert(std::move(spare));
  } catch (const std::bad_alloc&) {
    ixsysfree(item);   // the table could not grow for it; the node goes with `spare`
    return nullptr;
  }
  return item;
}

// Keeps a lock-table entry being given back (its record `it`) as a spare;
// false when there is no room, the entry then to be freed.
bool keep_spare(ixpoolset& pools, std::unordered_map<void*, ixpoolitem>::iterator it) {
  if (pools.spare_locks.size() >= kSpareLocks) return false;
  try {
    pools.spare_locks.reserve(kSpareLocks);
  } catch (const std::bad_alloc&) {
    return false;
  }
  pools.spare_locks.push_back(pools.live.extract(it));
  return true;
}

}  // namespace

ixpoolset::~ixpoolset() {
  for (auto& [p, what] : live) ixsysfree(p);
  free_spares(*this);
}

void ixsetlst(uint32_t node_buffer_size, uint32_t node_size, int /*index_buffers*/,
              int /*data_buffers*/) {
  if (ixWNGV == nullptr) return;
  uint32_t* sizes = ixWNGV->pools.item_size;
  for (int cls = 0; cls < IX_POOL_CLASSES; ++cls) {
    if (cls == IX_POOL_NODE_HEADER || cls == IX_POOL_FCB) continue;
    sizes[cls] = kFixedItemSize[cls];
  }
  sizes[IX_POOL_NODE_MEMORY] = round_up4(node_buffer_size);
  sizes[IX_POOL_NODE_IMAGE] = round_up4(node_size);
}

void* ixgetlst(int cls) {
  if (ixWNGV == nullptr) return nullptr;
  ixpoolset& pools = ixWNGV->pools;
  if (!valid_class(cls) || pools.item_size[cls] == 0) {
    uerr(IX_POOL_NO_MEMORY);
    return nullptr;
  }
  std::size_t bytes = pools.item_size[cls] < kMinItemBytes ? kMinItemBytes : pools.item_size[cls];
  void* item = cls == IX_POOL_LOCK_ENTRY ? reuse_spare(pools, bytes) : nullptr;
  if (item == nullptr) item = record(pools, bytes, {static_cast<int16_t>(cls), pools.item_size[cls]});
  if (item == nullptr) {
    uerr(IX_POOL_NO_MEMORY);
    return nullptr;
  }
  ++pools.in_use[cls];
  return item;
}

void ixputlst(void* item, int cls) {
  if (item == nullptr || ixWNGV == nullptr) return;
  ixpoolset& pools = ixWNGV->pools;
  auto it = pools.live.find(item);
  if (it == pools.live.end() || it->second.cls != cls) terr(IX_FATAL_POOL_WRONG_CLASS);
  --pools.in_use[cls];
  if (cls == IX_POOL_LOCK_ENTRY && keep_spare(pools, it)) return;
  pools.live.erase(it);
  ixsysfree(item);
}

int ixmemclass(uint32_t n) {
  if (n == 0 || n > 2048) return -1;
  int cls = IX_POOL_GENERAL_FIRST;
  for (uint32_t limit = 16; n > limit; limit *= 2) ++cls;
  return cls;
}

void* ixgetmem(uint32_t n) {
  if (n == 0 || ixWNGV == nullptr) return nullptr;
  if (n > IX_MEM_MAX_REQUEST) {
    ixfail(IX_FATAL_MEM_REQUEST);
    return nullptr;
  }
  ixpoolset& pools = ixWNGV->pools;
  void* p = record(pools, n < kMinItemBytes ? kMinItemBytes : n, {IX_POOL_GENERAL_TAG, n});
  if (p == nullptr) {
    uerr(IX_POOL_NO_MEMORY);
    return nullptr;
  }
  ++pools.general_in_use;
  return p;
}

void ixputmem(void* p) {
  if (p == nullptr || ixWNGV == nullptr) return;
  ixpoolset& pools = ixWNGV->pools;
  auto it = pools.live.find(p);
  if (it == pools.live.end()) terr(IX_FATAL_MEM_SIZE_ZERO);
  if (it->second.cls != IX_POOL_GENERAL_TAG) terr(IX_FATAL_POOL_WRONG_CLASS);
  pools.live.erase(it);
  --pools.general_in_use;
  ixsysfree(p);
}

void ixputmemn(void** p) {
  if (p == nullptr) return;
  ixputmem(*p);
  *p = nullptr;
}

void freectlist(int cls) {
  if (ixWNGV == nullptr || !valid_class(cls)) return;
  ixpoolset& pools = ixWNGV->pools;
  for (auto it = pools.live.begin(); it != pools.live.end();) {
    if (it->second.cls == cls) {
      ixsysfree(it->first);
      it = pools.live.erase(it);
    } else {
      ++it;
    }
  }
  pools.in_use[cls] = 0;
  if (cls == IX_POOL_LOCK_ENTRY) free_spares(pools);
}

void ixpoolfree() {
  if (ixWNGV == nullptr) return;
  ixpoolset& pools = ixWNGV->pools;
  for (auto& [p, what] : pools.live) ixsysfree(p);
  pools.live.clear();
  free_spares(pools);
  std::memset(pools.in_use, 0, sizeof pools.in_use);
  pools.general_in_use = 0;
}

int cntlist(void** head, int n, int cls, int subcls) {
  if (head == nullptr) return 1;
  *head = nullptr;
  void* tail = nullptr;
  for (int i = 0; i < n; ++i) {
    void* item = ixgetlst(cls);
    if (item == nullptr) return 1;
    if (subcls >= 0) {
      void* sub = ixgetlst(subcls);
      if (sub == nullptr) {
        ixputlst(item, cls);
        return 1;
      }
      store_word(item, 1, sub);
    }
    if (tail == nullptr)
      *head = item;
    else
      store_word(tail, 0, item);
    tail = item;
    if (cls == IX_POOL_FCB && ixWNGV->file_table && i <= ixWNGV->nfils)
      ixWNGV->file_table[i] = static_cast<wfils*>(item);
  }
  return 0;
}

void ixfilok() {
  if (ixWNGV == nullptr) return;
  for (ixlokent*& list : ixWNGV->lock_lists) {
    void* entry = list;
    while (entry != nullptr) {
      void* next = load_word(entry, 0);
      ixputlst(entry, IX_POOL_LOCK_ENTRY);
      entry = next;
    }
    list = nullptr;
  }
  // The empty table goes back to its first size, as after its last removal.
  ixWNGV->lock_lists.resize(IX_LOCK_LISTS);
  ixWNGV->lock_tails.assign(IX_LOCK_LISTS, nullptr);
  ixWNGV->lock_entries = 0;
}
