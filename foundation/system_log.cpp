#include "foundation/system_log.h"

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/posix_io.h"

namespace {

constexpr std::size_t kLineCapacity = 2048;

std::atomic<bool> sBackground{false};

}  // namespace

void SetSystemLogBackground(bool background) {
  // The process number in every line tells two servers' lines apart.
  if (background) openlog(program_invocation_short_name, LOG_PID, LOG_DAEMON);
  sBackground = background;
}

bool IsSystemLogBackground() { return sBackground; }

void SystemLog(char const* format, ...) {
  va_list args;
  va_start(args, format);
  SystemLogV(format, args);
  va_end(args);
}

void SystemLogV(char const* format, va_list args) {
  if (format == nullptr) return;
  int saved_errno = errno;
  char line[kLineCapacity];
  int n = std::vsnprintf(line, sizeof line, format, args);
  if (n < 0) {
    errno = saved_errno;
    return;
  }
  if (sBackground) {
    syslog(LOG_NOTICE, "%s", line);
  } else {
    // Prefix and line go out in one write so that lines of several
    // processes sharing standard error do not interleave.
    char out[kLineCapacity + 64];
    std::size_t len = std::strlen(line);
    out[0] = '\0';
    std::snprintf(out, sizeof out - len - 1, "%s[%d]: ", program_invocation_short_name,
                  static_cast<int>(getpid()));
    std::size_t pos = std::strlen(out);
    std::memcpy(out + pos, line, len);
    out[pos + len] = '\n';
    foundation::write_fully(STDERR_FILENO, out, pos + len + 1);
  }
  errno = saved_errno;
}
