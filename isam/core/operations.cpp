/*
 * Changes and reads the current instance's operation flags; SETOPS checks before it stores, so a
 * refused request leaves them unchanged.
 */
#include "isam/core/operations.h"

#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/core/registry.h"

int32_t SETOPS(uint32_t operations, int32_t mode) {
  if (ixWNGV == nullptr) return IX_NOT_INITIALISED;
  ixinstblk& inst = *ixWNGV;
  uerr(0);
  if (operations & IX_OPS_REFUSED) return uerr(IX_BAD_MODE);
  if (operations & IX_OPS_LOCK_ON) {
    if ((operations & ~IX_OPS_LOCK_ON) != 0 || mode < 0 || mode > 3) return uerr(IX_BAD_MODE);
    // Mode 1 would clear unrelated flags, so a lock request adds its bits instead.
    if (mode == 1) mode = 2;
  }
  // Mode 4 with this bit is stored, not read: opsmode2 becomes 4 and the flags are added.
  if (operations & IX_OPS_MODE_WORD) {
    inst.opsmode2 = mode;
    mode = mode > 0 ? 2 : 0;
  }
  switch (mode) {
    case 0: inst.opsflags &= ~operations; break;
    case 1: inst.opsflags = operations | (inst.opsflags & IX_OPS_KEPT); break;
    case 2: inst.opsflags |= operations; break;
    case 3: break;
    case 4: return inst.opsmode2;
    default: return uerr(IX_BAD_MODE);
  }
  return static_cast<int32_t>(inst.opsflags);
}

uint32_t ixclrlockon() {
  if (ixWNGV == nullptr) return 0;
  uint32_t was = ixWNGV->opsflags & IX_OPS_LOCK_ON;
  ixWNGV->opsflags &= ~IX_OPS_LOCK_ON;
  return was;
}
