// Files that appear whole or not at all: written under a hidden name, then
// linked to their own, so that neither a crash nor a failed write leaves a
// part under the real name, and an existing name is never replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "foundation/posix_fs.h"

namespace foundation {
namespace {

int16_t from_errno() { return FsCodeFromErrno(errno); }

// A hidden name in posix's folder for mkstemp to fill in; short, so that
// it fits wherever the real name does.
std::vector<char> hidden_pattern(std::string const& posix) {
  std::size_t slash = posix.find_last_of('/');
  std::string pattern = (slash == std::string::npos ? std::string() : posix.substr(0, slash + 1)) + ".zv-new-XXXXXX";
  return std::vector<char>(pattern.begin(), pattern.end());
}

}  // namespace

int16_t CreateFileWhole(std::string const& posix, std::function<int16_t(int fd)> const& fill) {
  if (posix.empty() || posix.back() == '/') return kFsBadName;
  std::vector<char> temp = hidden_pattern(posix);
  temp.push_back('\0');
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? kFsFolderNotFound : from_errno();
  ::fchmod(fd, FileCreateMode());
  int16_t rc = fill(fd);
  // Synced before it is named: after a crash the name holds all of it.
  if (rc == kFsNoErr && ::fsync(fd) != 0) rc = from_errno();
  if (::close(fd) != 0 && rc == kFsNoErr) rc = from_errno();
  if (rc == kFsNoErr && ::link(temp.data(), posix.c_str()) != 0) rc = from_errno();
  ::unlink(temp.data());
  return rc;
}

int16_t CopyFileNoReplace(std::string const& from, std::string const& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
  if (in < 0) return errno == ELOOP ? kFsPermission : from_errno();
  struct stat st {};
  int16_t rc = kFsNoErr;
  if (::fstat(in, &st) != 0) {
    rc = from_errno();
  } else if (!S_ISREG(st.st_mode)) {
    rc = kFsPermission;
  } else {
    rc = CreateFileWhole(to, [in, &st](int out) -> int16_t {
      off_t left = st.st_size;
      off_t at = 0;
      while (left > 0) {
        ssize_t n = ::copy_file_range(in, &at, out, nullptr, static_cast<std::size_t>(left), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return from_errno();
        if (n == 0) return kFsEndOfFile;  // the source shrank under the copy
        left -= n;
      }
      return kFsNoErr;
    });
  }
  ::close(in);
  return rc;
}

}  // namespace foundation
