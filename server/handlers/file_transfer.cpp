#include "server/handlers/file_transfer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "foundation/fs_codes.h"
#include "foundation/posix_fs.h"
#include "foundation/posix_io.h"

namespace {

constexpr std::uint32_t kCompanyFileType = 0x44415441;     // 'DATA'
constexpr std::uint32_t kCompanyFileCreator = 0x52415245;  // 'RARE'

// A temporary file in the folder, under a name no client can give (names
// starting with '.' are the server's); its name in *name.
int CreateTemporary(int dir, std::string* name) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = ".restore-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    const int fd = ::openat(dir, name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            foundation::FileCreateMode());
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// A name in both forms: the Mac Roman text answered to the client and the
// UTF-8 name on disk. Appending ASCII keeps the two in step.
struct Candidate {
  std::string mac;
  std::string posix;
};

std::size_t ExtensionAt(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name.size() : dot;
}

std::string Suffix(int attempt) { return attempt == 0 ? " old" : " old " + std::to_string(attempt); }

Candidate RestoredCandidate(const std::string& mac, const std::string& posix, int attempt) {
  const std::size_t macDot = ExtensionAt(mac);
  const std::size_t posixDot = ExtensionAt(posix);
  return {mac.substr(0, macDot) + Suffix(attempt) + mac.substr(macDot),
          posix.substr(0, posixDot) + Suffix(attempt) + posix.substr(posixDot)};
}

// Gives the temporary file the first free name of the list, never replacing
// a file; the name taken in *taken.
bool TakeFreeName(int dir, const std::string& temporary, const PartialPath& path, std::string* taken) {
  const std::string mac(static_cast<const char*>(path.name), static_cast<std::size_t>(path.name.GetSizeOfString()));
  for (int attempt = -1; attempt < kMaxRestoredNameTries; ++attempt) {
    const Candidate c =
        attempt < 0 ? Candidate{mac, path.posix_name} : RestoredCandidate(mac, path.posix_name, attempt);
    if (c.mac.size() > static_cast<std::size_t>(foundation::kMacNameMax) || c.posix.size() > NAME_MAX) return false;
    if (::renameat2(dir, temporary.c_str(), dir, c.posix.c_str(), RENAME_NOREPLACE) == 0) {
      *taken = c.mac;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

CKVString RestoredFileName(const CKVString& name, int attempt) {
  const std::string mac(static_cast<const char*>(name), static_cast<std::size_t>(name.GetSizeOfString()));
  return CKVString(RestoredCandidate(mac, mac, attempt).mac.c_str());
}

bool ReadServerFile(const PartialPath& path, std::size_t limit, std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  int raw = -1;
  if (OpenPartialPathForReading(path, &raw) != kFsNoErr) return false;
  const foundation::FileDescriptor file(raw);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return false;
  try {
    bytes->resize(static_cast<std::size_t>(st.st_size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::size_t got = 0;
  while (got < bytes->size()) {
    const ssize_t r = ::read(file.get(), bytes->data() + got, bytes->size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  // A file that shrank while it was read is not sent in part.
  if (got != bytes->size()) {
    bytes->clear();
    return false;
  }
  return true;
}

bool WriteRestoredFile(const PartialPath& path, const void* bytes, std::size_t size, CKVString* name) {
  const foundation::FileDescriptor dir(::open(path.folder_posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || path.posix_name.empty()) return false;
  std::string temporary;
  foundation::FileDescriptor file(CreateTemporary(dir.get(), &temporary));
  if (file.get() < 0) return false;
  bool ok = foundation::write_fully(file.get(), static_cast<const char*>(bytes), size) && ::fsync(file.get()) == 0;
  ok = file.close() && ok;
  if (ok && path.folder == ServerFolderKind::kDatabases) {
    ok = foundation::WriteFinderInfo(path.folder_posix + "/" + temporary, &kCompanyFileType, &kCompanyFileCreator) ==
         kFsNoErr;
  }
  std::string taken;
  if (ok) {
    if (path.folder == ServerFolderKind::kDatabases) {
      ok = TakeFreeName(dir.get(), temporary, path, &taken);
    } else {
      // The old picture goes only now, with the new one complete.
      ok = ::renameat(dir.get(), temporary.c_str(), dir.get(), path.posix_name.c_str()) == 0;
    }
  }
  if (!ok) {
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    return false;
  }
  ::fsync(dir.get());
  *name = CKVString(taken.c_str());
  return true;
}
