/*
 * Appends one log entry through a descriptor opened and closed within the call, and reports the
 * first failure as a negated errno.
 */
#include "isam/platform/log_stream.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "isam/platform/finder_info.h"

int ixlogappend(const char* path, const char* text, std::size_t len, bool mark_text) {
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC;
  int fd = ::open(path, flags | O_CREAT, S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP);
  if (fd < 0) return -errno;
  if (mark_text) ixsetfinderinfo(fd, macIXSTATUSType, macIXSTATUSCreator);

  int result = 0;
  std::size_t done = 0;
  // A short write resumes at `done`: with 60 of 100 bytes written, the next call asks for 40.
  while (done < len) {
    ssize_t n = ::write(fd, text + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      result = -errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && result == 0) result = -errno;
  return result;
}
