#include "isam/platform/file_io.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "isam/core/errors.h"
#include "isam/platform/fault_injection.h"
#include "isam/platform/platform_state.h"
#include "isam/platform/sys_code.h"

namespace {

// Moves the bytes of `spans` (at most IX_IO_MAX_SPANS, `length` bytes in
// all) from `position` on, going on after partial transfers and interrupted
// calls until all moved, the file ended or a call failed. Counts the call and
// sets the system error code.
// Returns: IX_NO_ERROR, or IX_SHORT_READ / IX_SHORT_WRITE.
int transfer(bool is_write, int fd, uint32_t position, iovec* spans, int count, uint32_t length,
             uint32_t* transferred) {
  const int short_error = is_write ? IX_SHORT_WRITE : IX_SHORT_READ;
  uint32_t done = 0;
  int failure = 0;   // errno of the call that stopped the transfer

  if (int injected = ixfault_take(is_write); injected != 0) {
    failure = injected;
  } else {
    iovec* next = spans;
    int left = count;
    while (done < length) {
      const off_t at = static_cast<off_t>(position) + done;
      // One span goes by the plain call: the vector calls copy and check
      // the span list in the kernel first, a cost on every record write.
      ssize_t n = left == 1 ? (is_write ? ::pwrite(fd, next->iov_base, next->iov_len, at)
                                        : ::pread(fd, next->iov_base, next->iov_len, at))
                            : (is_write ? ::pwritev(fd, next, left, at) : ::preadv(fd, next, left, at));
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = errno;
        break;
      }
      if (n == 0) break;   // end of file on a read; a write that moves nothing
      done += static_cast<uint32_t>(n);
      // Skip what moved: whole spans, then the front of a partly moved one.
      auto moved = static_cast<std::size_t>(n);
      while (left > 0 && moved >= next->iov_len) {
        moved -= next->iov_len;
        ++next;
        --left;
      }
      if (left > 0) {
        next->iov_base = static_cast<unsigned char*>(next->iov_base) + moved;
        next->iov_len -= moved;
      }
    }
  }

  if (transferred != nullptr) *transferred = done;
  if (ixplatstate* state = ixplatcur()) {
    uint32_t* counters = state->io_counters;
    ++counters[is_write ? IX_IOC_WRITES : IX_IOC_READS];
    counters[is_write ? IX_IOC_BYTES_WRITTEN : IX_IOC_BYTES_READ] += done;
  }
  ixsetsyscode(failure);
  return done == length ? 0 : short_error;
}

}  // namespace

int ixsysio(int mode, int fd, uint32_t position, void* buffer, uint32_t length,
            uint32_t* transferred) {
  if (mode != IX_IO_READ && mode != IX_IO_WRITE) terr(IX_FATAL_IO_MODE_9452);
  const bool is_write = mode == IX_IO_WRITE;
  iovec span{buffer, length};
  uint32_t done = 0;
  const int rc = transfer(is_write, fd, position, &span, 1, length, &done);
  if (transferred != nullptr) *transferred = done;
  if (is_write && done > 0) ixtrace_note({ixtrace_event::write, fd, position, buffer, done});
  return rc;
}

int ixsysreadv(int fd, uint32_t position, const ixiospan* spans, std::size_t count, uint32_t* transferred) {
  iovec vec[IX_IO_MAX_SPANS];
  count = std::min(count, IX_IO_MAX_SPANS);
  uint32_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    vec[i] = iovec{spans[i].bytes, spans[i].length};
    length += spans[i].length;
  }
  return transfer(false, fd, position, vec, static_cast<int>(count), length, transferred);
}
