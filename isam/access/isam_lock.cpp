#include "isam/access/isam_lock.h"

#include <cstddef>

#include "isam/access/isam_tables.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/record/record_lock.h"

namespace {

constexpr std::uint8_t kIsamLockFlags = 0x05;

bool active(int mode) { return (mode >= 2 && mode <= 4) || (mode >= 11 && mode <= 13); }

bool table_mode(int mode) { return (mode >= 0 && mode <= 4) || (mode >= 11 && mode <= 13); }

// Both walks start with a look at the entry count: every lock span's start
// and end comes here, mostly with the table empty.
ixlokent* first_isam_lock(ixinstblk& inst) {
  if (inst.lock_entries == 0) return nullptr;
  for (ixlokent* list : inst.lock_lists)
    for (ixlokent* e = list; e != nullptr; e = e->next)
      if (e->flags & kIsamLockFlags) return e;
  return nullptr;
}

// One walk over the table. Each unlock removes its entry and nothing else,
// except one the platform kept locked: that one stays with its flags
// cleared. The walk reads the bucket count afresh, as the last removal may
// give the table back its first size (then nothing is left to visit).
void release_isam_locks(ixinstblk& inst) {
  if (inst.lock_entries == 0) return;
  for (std::size_t bucket = 0; bucket < inst.lock_lists.size(); ++bucket) {
    ixlokent* prev = nullptr;
    ixlokent* e = inst.lock_lists[bucket];
    while (e != nullptr) {
      ixlokent* next = e->next;
      if (e->flags & kIsamLockFlags) {
        LOKREC(e->filno, IX_LOKREC_FREE, e->position);
        const bool kept = bucket < inst.lock_lists.size() &&
                          (prev == nullptr ? inst.lock_lists[bucket] : prev->next) == e;
        if (!kept) {
          e = next;
          continue;
        }
        e->flags = 0;
      }
      prev = e;
      e = next;
    }
  }
}

int both_errors(ixinstblk& inst, int value) {
  inst.uerr_cod = static_cast<std::int16_t>(value);
  inst.isam_err = static_cast<std::int16_t>(value);
  inst.isam_fil = 0;
  return value;
}

}  // namespace

int LKISAM(int mode) {
  ixinstblk* inst = ixWNGV;
  if (inst == nullptr || !inst->isam_initialised || inst->isam == nullptr)
    return inst != nullptr ? both_errors(*inst, IX_ISAM_NOT_INIT) : IX_ISAM_NOT_INIT;
  std::int16_t& current = inst->isam->lock_mode;
  switch (mode) {
    case IX_LKISAM_QUERY:
      return both_errors(*inst, -current);
    case IX_LKISAM_SUSPEND:
      if (active(current)) current = IX_LKISAM_SUSPEND;
      return both_errors(*inst, 0);
    case 6: case 7: case 8: case 14:
      if (current == IX_LKISAM_SUSPEND) current = mode == 6 ? 2 : mode == 7 ? 4 : mode == 8 ? 3 : 11;
      return both_errors(*inst, 0);
    default:
      break;
  }
  if (!table_mode(mode)) return both_errors(*inst, 0);
  const bool switch_active = (mode == 2 || mode == 3 || mode == 4 || mode == 11) && active(current) &&
                             current != mode;
  if (!switch_active) {
    if (mode >= 2) {
      if (first_isam_lock(*inst) != nullptr) return both_errors(*inst, IX_LOCK_MODE);
    } else {
      release_isam_locks(*inst);
    }
  }
  if (mode != IX_LKISAM_UNLOCK) current = static_cast<std::int16_t>(mode);
  else if (current == 0) current = 2;
  return both_errors(*inst, 0);
}
