// The one-shot lock of a record read: a caller asks for it through the
// operation flags IX_OPS_LOCK_ON (isam/core/operations.h), and the next read
// of a fixed- or variable-length record takes it.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"
#include "isam/core/instance.h"
#include "isam/core/operations.h"
#include "isam/platform/platform_state.h"
#include "isam/record/record_lock.h"

// The lock mode a one-shot request (bits of IX_OPS_LOCK_ON) asks for.
// Returns: IX_LOKREC_WRITE with IX_OPS_READ_WRITE_LOCK, else
// IX_LOKREC_WRITE_AUTO; 0 for no request.
constexpr int ixreadlockmode(uint32_t request) {
  if (request == 0) return 0;
  return (request & IX_OPS_READ_WRITE_LOCK) ? IX_LOKREC_WRITE : IX_LOKREC_WRITE_AUTO;
}

// ixlockedread's lock and read once the block and the lock mode are known.
template <typename Read>
int ixlockedread(wfils& file, int filno, uint32_t position, int mode, Read read) {
  const bool lock_is_ours = mode != 0 && ixufind(file, position) == nullptr;
  if (mode != 0) {
    if (int rc = ixultbl(position, file, mode, 0); rc != 0) return rc;
  }
  const int rc = read(file);
  if (rc != 0 && lock_is_ours) {
    LOKREC(filno, IX_LOKREC_FREE, position);
    uerr(rc);
  }
  return rc;
}

// Runs `read(wfils&)` (IX_NO_ERROR or the error) on the record at `position`
// of file `filno` under the one-shot lock asked for: the request is cleared
// whatever happens, the lock taken before the read and freed again when the
// read fails, unless the record was locked already: that lock is the
// caller's and outlives a failed read.
// Returns: IX_NO_ERROR or the error, also left in the instance.
// Errors: tstfnm's; the lock's (IX_LOCKED, IX_LOCK_NO_MEMORY); the read's.
template <typename Read>
int ixlockedread(int filno, uint32_t position, Read read) {
  const int mode = ixreadlockmode(ixclrlockon());
  wfils* file = tstfnm(filno);
  if (file == nullptr) return ixerror();
  return ixlockedread(*file, filno, position, mode, read);
}

// ixlockedread on `file`, the open block of number `filno` that the caller
// has looked up already: the request is cleared, and the engine error too,
// as the lookup would have cleared it.
template <typename Read>
int ixlockedread(wfils& file, int filno, uint32_t position, Read read) {
  const int mode = ixreadlockmode(ixclrlockon());
  ixWNGV->uerr_cod = 0;
  return ixlockedread(file, filno, position, mode, read);
}
