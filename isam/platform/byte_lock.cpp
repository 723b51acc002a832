#include "isam/platform/byte_lock.h"

#include <cerrno>
#include <fcntl.h>

#include "isam/platform/clock.h"
#include "isam/platform/sys_code.h"

namespace {

// One non-blocking attempt; 0 or the platform code.
int set_lock(int fd, short type, uint32_t offset, int32_t count) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(offset);
  fl.l_len = count;
  fl.l_pid = 0;   // required for open-file-description locks
  while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
    if (errno != EINTR) return -errno;
  }
  return 0;
}

}  // namespace

int lockfile(int fd, int mode, uint32_t n, int32_t count) {
  if (n > IX_LOCK_BASE || count < 1 || static_cast<uint32_t>(count) - 1 > IX_LOCK_BASE - n)
    return ixsetsyscode(EINVAL);
  const uint32_t offset = IX_LOCK_BASE - n;

  if (mode == IX_LOCK_RELEASE) return ixsetsyscode(-set_lock(fd, F_UNLCK, offset, count));
  if (mode != IX_LOCK_WAIT && mode != IX_LOCK_TRY) return ixsetsyscode(EINVAL);

  // A blocking lock call could wait forever; the wait is bounded by retrying.
  const int64_t deadline = ixticks() + IX_LOCK_WAIT_TICKS;
  for (;;) {
    int code = set_lock(fd, F_WRLCK, offset, count);
    if (code == 0 || mode == IX_LOCK_TRY || !ixsys_range_locked(code) || ixticks() >= deadline)
      return ixsetsyscode(-code);
    ixdefer(IX_LOCK_RETRY_TICKS);
  }
}
