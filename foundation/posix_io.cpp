/*
 * Implements an owned descriptor and two loops that repeat a read or write until the whole
 * transfer is done.
 */
#include "foundation/posix_io.h"

#include <unistd.h>

#include <cerrno>

namespace foundation {

FileDescriptor::~FileDescriptor() {
  if (mFd >= 0) ::close(mFd);
}

bool FileDescriptor::close() {
  // The member is cleared before the call, so the destructor cannot close the same number again,
  // even after a failure.
  int fd = mFd;
  mFd = -1;
  return fd < 0 || ::close(fd) == 0;
}

bool write_fully(int fd, char const* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool read_fully(int fd, std::string* out) {
  char buf[8192];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) return true;
    out->append(buf, static_cast<std::size_t>(r));
  }
}

}  // namespace foundation
