/*
 * Joins the temporary folder and a fixed pattern, has mkstemp fill in and claim a unique name,
 * then removes the file and hands back the path alone.
 */
#include "isam/platform/temp_name.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "isam/core/errors.h"
#include "isam/platform/sys_code.h"

namespace {

constexpr char kPattern[] = "/ixTXXXXXX";
constexpr char kDefaultFolder[] = "/tmp";

}  // namespace

int ixsystmpnam(char* buffer, std::size_t length) {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || folder[0] == '\0') folder = kDefaultFolder;
  char path[4096];
  const std::size_t folder_len = std::strlen(folder);
  // `sizeof kPattern` is 11 with its terminator, so a folder of up to 4085 bytes fits.
  if (folder_len + sizeof kPattern > sizeof path) {
    ixsetsyscode(ENAMETOOLONG);
    return IX_NO_TEMP_NAME;
  }
  std::memcpy(path, folder, folder_len);
  std::memcpy(path + folder_len, kPattern, sizeof kPattern);
  const int fd = ::mkstemp(path);
  if (fd < 0) {
    ixsetsyscode(errno);
    return IX_NO_TEMP_NAME;
  }
  ::close(fd);
  ::unlink(path);
  ixsetsyscode(0);
  const std::size_t n = std::strlen(path);
  // `n` leaves out the terminator: a 14-character path needs a `length` of 15.
  if (n >= length) return IX_NAME_TOO_SHORT;
  std::memcpy(buffer, path, n + 1);
  return 0;
}
