// The least-recently-used list of files and the virtual close that keeps
// the number of physically open files under the limit.
#include "isam/control/fcb_io.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"

bool ixlruon(const wfils& file) { return file.lru_next != nullptr; }

void ixlrudrop(wfils& file) {
  if (!ixlruon(file)) return;
  ixinstblk& inst = *ixWNGV;
  if (file.lru_next == &file) {
    inst.lru_anchor = nullptr;
  } else {
    file.lru_prev->lru_next = file.lru_next;
    file.lru_next->lru_prev = file.lru_prev;
    if (inst.lru_anchor == &file) inst.lru_anchor = file.lru_next;
  }
  file.lru_prev = file.lru_next = nullptr;
}

void ixlruadd(wfils& file) {
  ixinstblk& inst = *ixWNGV;
  if (inst.lru_anchor == &file) return;
  ixlrudrop(file);
  wfils* front = inst.lru_anchor;
  if (front == nullptr) {
    file.lru_prev = file.lru_next = &file;
  } else {
    file.lru_next = front;
    file.lru_prev = front->lru_prev;
    front->lru_prev->lru_next = &file;
    front->lru_prev = &file;
  }
  inst.lru_anchor = &file;
}

int vtclose() {
  if (ixWNGV == nullptr || ixWNGV->lru_anchor == nullptr) return 0;
  ixinstblk& inst = *ixWNGV;
  int length = 0;
  for (wfils* f = inst.lru_anchor; length == 0 || f != inst.lru_anchor; f = f->lru_next) ++length;

  // Each file is looked at once; files moved to the front are not met again.
  for (int i = 0; i < length && inst.lru_anchor != nullptr; ++i) {
    wfils* oldest = inst.lru_anchor->lru_prev;
    if (oldest->fd < 0) {
      ixlrudrop(*oldest);
    } else if (oldest->lock_count > 0) {
      // Closing would drop its locks with the description.
      ixlruadd(*oldest);
    } else {
      ixlrudrop(*oldest);
      mbclos(*oldest);
      oldest->state = IX_FCB_VIRTUAL;
      return 1;
    }
  }
  return 0;
}

int ixswitch(wfils& file) {
  if (mbopen(file, file.name, file.hdr.file_mode) < 0) return IX_REOPEN_FAILED;
  file.state = IX_FCB_OPEN;
  if (!file.permanent) ixlruadd(file);
  return 0;
}
