#include "isam/platform/file_io.h"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

#include "isam/core/errors.h"
#include "isam/platform/fault_injection.h"
#include "isam/platform/platform_state.h"
#include "isam/platform/sys_code.h"

int ixsysio(int mode, int fd, uint32_t position, void* buffer, uint32_t length,
            uint32_t* transferred) {
  if (mode != IX_IO_READ && mode != IX_IO_WRITE) terr(IX_FATAL_IO_MODE_9452);
  const bool is_write = mode == IX_IO_WRITE;
  const int short_error = is_write ? IX_SHORT_WRITE : IX_SHORT_READ;
  auto* bytes = static_cast<unsigned char*>(buffer);
  uint32_t done = 0;
  int failure = 0;   // errno of the call that stopped the transfer

  if (int injected = ixfault_take(is_write); injected != 0) {
    failure = injected;
  } else {
    while (done < length) {
      const off_t at = static_cast<off_t>(position) + done;
      const std::size_t want = length - done;
      ssize_t n = is_write ? ::pwrite(fd, bytes + done, want, at) : ::pread(fd, bytes + done, want, at);
      if (n < 0) {
        if (errno == EINTR) continue;
        failure = errno;
        break;
      }
      if (n == 0) break;   // end of file on a read; a write that moves nothing
      done += static_cast<uint32_t>(n);
    }
  }

  if (transferred != nullptr) *transferred = done;
  if (is_write && done > 0) ixtrace_note(ixtrace_event::write, bytes, done);
  if (ixplatstate* state = ixplatcur()) {
    uint32_t* counters = state->io_counters;
    ++counters[is_write ? IX_IOC_WRITES : IX_IOC_READS];
    counters[is_write ? IX_IOC_BYTES_WRITTEN : IX_IOC_BYTES_READ] += done;
  }
  ixsetsyscode(failure);
  return done == length ? 0 : short_error;
}
