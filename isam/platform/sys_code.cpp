/*
 * Records errno values negated and sorts such codes for callers.
 */
#include "isam/platform/sys_code.h"

#include <cerrno>
#include <cstdint>

#include "isam/platform/platform_state.h"

int ixsetsyscode(int err) {
  if (ixplatstate* state = ixplatcur()) state->sysiocod = static_cast<int16_t>(-err);
  return -err;
}

bool ixsys_too_many_files(int code) { return code == -EMFILE || code == -ENFILE; }

// POSIX lets fcntl report a conflicting lock with either code.
bool ixsys_range_locked(int code) { return code == -EAGAIN || code == -EACCES; }
