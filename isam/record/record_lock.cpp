#include "isam/record/record_lock.h"

#include <new>
#include <vector>

#include "isam/control/fcb_lock.h"
#include "isam/core/errors.h"
#include "isam/core/pool.h"
#include "isam/core/registry.h"
#include "isam/platform/fault_injection.h"

// Entries are pool items of class 11, which hold at least two pointers.
static_assert(sizeof(ixlokent) <= 2 * sizeof(void*));

namespace {

constexpr uint8_t kCallerOnlyFlags = IX_LOKF_HELD | IX_LOKF_UNLOCKED;

uint8_t stored_type(int mode) {
  switch (mode) {
    case IX_LOKREC_WRITE:
    case IX_LOKREC_WRITE_AUTO: return IX_LOCK_TYPE_WRITE;
    case IX_LOKREC_READ:
    case IX_LOKREC_READ_ISAM: return IX_LOCK_TYPE_READ;
    default: return static_cast<uint8_t>(mode);
  }
}

bool platform_type(uint8_t type) { return type == IX_LOCK_TYPE_WRITE || type == IX_LOCK_TYPE_READ; }

// Whether the entry stands for a platform lock this instance holds.
bool owns_platform_lock(const ixlokent& e) { return platform_type(e.type) && (e.flags & IX_LOKF_PLATFORM); }

int take_platform_lock(uint32_t position, wfils& file, uint8_t type) {
  return type == IX_LOCK_TYPE_WRITE ? DLOCK(position, file, 0) : RLOCK(position, file);
}

ixlokent*& bucket_head(int bucket) { return ixWNGV->lock_lists[bucket]; }
ixlokent*& bucket_tail(int bucket) { return ixWNGV->lock_tails[bucket]; }

int bucket_count() { return static_cast<int>(ixWNGV->lock_lists.size()); }

int bucket_of(const wfils& file, uint32_t position) {
  return ixuhash(file.filno, position, file.hash_shift, bucket_count());
}

// Entries per bucket, on average, above which the buckets double.
constexpr uint32_t kEntriesPerBucket = 2;

// Doubles the buckets. An entry of bucket b goes to b or b + n, as its hash
// is taken modulo a power of two, so splitting each list in its order keeps
// both halves ascending. Without memory, or with an entry whose file number
// no longer names an open file (its hash shift is gone), the table keeps its
// buckets and false is returned: it stays correct, only slower.
bool grow_buckets() {
  ixinstblk& inst = *ixWNGV;
  const size_t n = inst.lock_lists.size();
  for (const ixlokent* list : inst.lock_lists)
    for (const ixlokent* e = list; e != nullptr; e = e->next)
      if (ixfcbat(e->filno) == nullptr) return false;
  std::vector<ixlokent*> heads;
  std::vector<ixlokent*> tails;
  if (ixfault_take_alloc()) return false;
  try {
    heads.assign(2 * n, nullptr);
    tails.assign(2 * n, nullptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t b = 0; b < n; ++b) {
    ixlokent* e = inst.lock_lists[b];
    while (e != nullptr) {
      ixlokent* next = e->next;
      const auto to = static_cast<size_t>(ixuhash(e->filno, e->position, ixfcbat(e->filno)->hash_shift,
                                                  static_cast<int>(2 * n)));
      e->next = nullptr;
      if (heads[to] == nullptr)
        heads[to] = e;
      else
        tails[to]->next = e;
      tails[to] = e;
      e = next;
    }
  }
  inst.lock_lists.swap(heads);
  inst.lock_tails.swap(tails);
  return true;
}

// Grows the buckets once the entries outgrow them. A growth that failed
// walked every entry for nothing, and would again on the very next insert
// while memory stays short: the next try waits until the table has doubled
// again, so that the failed tries cost O(1) an insert taken together.
void grow_when_full() {
  ixinstblk& inst = *ixWNGV;
  if (inst.lock_entries <= kEntriesPerBucket * inst.lock_lists.size() || inst.lock_entries <= inst.lock_grow_at)
    return;
  inst.lock_grow_at = grow_buckets() ? 0 : 2 * inst.lock_entries;
}

// An empty table goes back to its first size, so that the walks over every
// bucket (the release of a file's or of the ISAM layer's locks) cost what
// the locks held now ask, not what a past peak did. Only the last removal
// empties the table, so a walk in progress has nothing left to visit.
void shrink_when_empty() {
  ixinstblk& inst = *ixWNGV;
  if (inst.lock_entries != 0) return;
  inst.lock_grow_at = 0;
  if (inst.lock_lists.size() == IX_LOCK_LISTS) return;
  inst.lock_lists.resize(IX_LOCK_LISTS);
  inst.lock_tails.resize(IX_LOCK_LISTS);
}

// Where (position, file) is or would go in its bucket: `found` is the entry
// when there is one; else the new entry goes after `before` (nullptr: at the
// head).
struct place {
  ixlokent* before = nullptr;
  ixlokent* found = nullptr;
};

place locate(int bucket, const wfils& file, uint32_t position) {
  place at;
  ixlokent* head = bucket_head(bucket);
  if (head == nullptr) return at;
  ixlokent* tail = bucket_tail(bucket);
  if (tail->position < position) {
    at.before = tail;
    return at;
  }
  for (ixlokent* e = head; e != nullptr && e->position <= position; e = e->next) {
    if (e->position == position && e->filno == file.filno) {
      at.found = e;
      return at;
    }
    at.before = e;
  }
  return at;
}

void link_after(int bucket, ixlokent* before, ixlokent* e) {
  ixlokent*& head = bucket_head(bucket);
  if (before == nullptr) {
    e->next = head;
    head = e;
  } else {
    e->next = before->next;
    before->next = e;
  }
  if (e->next == nullptr) bucket_tail(bucket) = e;
}

// Unlinks `e`, whose predecessor in the bucket is `prev`, and gives it back.
void drop(int bucket, ixlokent* prev, ixlokent* e) {
  if (prev == nullptr)
    bucket_head(bucket) = e->next;
  else
    prev->next = e->next;
  if (bucket_tail(bucket) == e) bucket_tail(bucket) = prev;
  ixputlst(e, IX_POOL_LOCK_ENTRY);
  --ixWNGV->lock_entries;
  shrink_when_empty();
}

// Releases the platform lock on a position: the unlock's result, with the
// platform code of this unlock (not an earlier call's) in the instance.
int unlock_position(uint32_t position, wfils& file) {
  ixWNGV->plat.sysiocod = 0;
  return UDLOCK(position, file);
}

}  // namespace

int ixuhash(int filno, uint32_t position, int shift, int buckets) {
  const uint32_t v = static_cast<uint32_t>(filno) + (position >> shift);
  return static_cast<int>((v * 11737u + 3731u) % static_cast<uint32_t>(buckets));
}

bool ixutblon(const wfils& file) {
  const uint16_t mode = file.hdr.file_mode;
  return (mode & (IX_FM_SHARED | IX_FM_READONLY)) != 0 && (mode & IX_FM_USER_LOCKS) != 0;
}

int ixultbl(uint32_t position, wfils& file, int mode, int flags) {
  const uint8_t type = stored_type(mode);
  const bool wants_platform = platform_type(type) && (flags & kCallerOnlyFlags) == 0;
  const int bucket = bucket_of(file, position);
  place at = locate(bucket, file, position);

  if (ixlokent* e = at.found; e != nullptr) {
    uint8_t new_flags = static_cast<uint8_t>(e->flags | IX_LOKF_PLATFORM);
    if (flags & ~kCallerOnlyFlags) new_flags |= IX_LOKF_ISAM;
    // A lock this entry already holds is never taken twice: the platform
    // lock is one exclusive byte whatever the type, and a second take would
    // count the file's locks twice.
    if (wants_platform && !owns_platform_lock(*e)) {
      if (int rc = take_platform_lock(position, file, type); rc != 0) return uerr(rc);
    }
    e->flags = new_flags;
    e->type = type;
    return 0;
  }

  void* item = ixgetlst(IX_POOL_LOCK_ENTRY);
  if (item == nullptr) return uerr(IX_LOCK_NO_MEMORY);
  if (wants_platform) {
    if (int rc = take_platform_lock(position, file, type); rc != 0) {
      ixputlst(item, IX_POOL_LOCK_ENTRY);
      return uerr(rc);
    }
  }
  uint8_t stored_flags = static_cast<uint8_t>(flags & ~kCallerOnlyFlags);
  if (!(flags & IX_LOKF_UNLOCKED)) stored_flags |= IX_LOKF_PLATFORM;
  auto* e = new (item) ixlokent{nullptr, static_cast<uint16_t>(file.filno), type, stored_flags, position};
  link_after(bucket, at.before, e);
  ++ixWNGV->lock_entries;
  grow_when_full();
  return 0;
}

int ixuutbl(uint32_t position, const wfils& file) {
  const int bucket = bucket_of(file, position);
  ixlokent* prev = nullptr;
  for (ixlokent* e = bucket_head(bucket); e != nullptr && e->position <= position; prev = e, e = e->next) {
    if (e->position == position && e->filno == file.filno) {
      drop(bucket, prev, e);
      return 1;
    }
  }
  return 0;
}

void ixuftbl(wfils& file, bool force) {
  for (int bucket = 0; bucket < bucket_count(); ++bucket) {
    ixlokent* prev = nullptr;
    ixlokent* e = bucket_head(bucket);
    while (e != nullptr) {
      ixlokent* next = e->next;
      if (e->filno == file.filno) {
        unlock_position(e->position, file);
        if (force || ixWNGV->plat.sysiocod != IX_SYS_UNLOCK_KEPT) {
          drop(bucket, prev, e);
          e = next;
          continue;
        }
      }
      prev = e;
      e = next;
    }
  }
  uerr(0);
}

const ixlokent* ixufind(const wfils& file, uint32_t position) {
  return locate(bucket_of(file, position), file, position).found;
}

int chkutbl(const wfils& file, int type, uint32_t position) {
  const ixlokent* e = ixufind(file, position);
  return e != nullptr && e->type == type ? 0 : IX_NOT_WRITE_LOCKED;
}

int LOKREC(int filno, int mode, uint32_t position) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) return ixerror();
  switch (mode) {
    case IX_LOKREC_FREE: {
      // Only a lock this instance holds is released. Unlocking a byte that
      // is not held changes nothing in the kernel, but it would count the
      // file's locks down all the same, and a file counted without locks may
      // be closed virtually, which drops the locks it really holds.
      const ixlokent* e = ixufind(*file, position);
      if (e == nullptr || !owns_platform_lock(*e)) {
        if (e != nullptr) ixuutbl(position, *file);
        return uerr(0);
      }
      const int rc = unlock_position(position, *file);
      if (ixWNGV->plat.sysiocod != IX_SYS_UNLOCK_KEPT) ixuutbl(position, *file);
      return uerr(rc);
    }
    case IX_LOKREC_FREE_FILE:
      ixuftbl(*file, false);
      return 0;
    default:
      return uerr(ixultbl(position, *file, mode, 0));
  }
}
