/*
 * Turns a client's text into one item of Databases or Graphics and opens that item for reading.
 * Resolving needs gServer, so InitServer must have run. It splits the text at its first ':',
 * refuses names the server keeps before it looks at the disk, and records the item as a ':' path
 * and as a POSIX folder and name. Opening works from those two POSIX strings alone and checks the
 * kind of item again, because the disk may have changed since. Both steps reach the item through a
 * descriptor of its folder.
 */
#include "serverfolders/partial_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "foundation/fs_codes.h"
#include "foundation/posix_fs.h"
#include "foundation/posix_io.h"
#include "serverfolders/server_folders.h"

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// prefix, at least one digit, ".flk", in either case, and nothing else.
bool IsNumberedFlk(std::string_view name, std::string_view prefix) {
  constexpr std::string_view kExtension = ".flk";
  // The 1 stands for the digit that must be there: with "lock" the shortest match has 4 + 1 + 4 =
  // 9 characters, so "Lock.flk" with 8 ends here. The check also keeps the cuts below inside the
  // name.
  if (name.size() < prefix.size() + 1 + kExtension.size()) return false;
  // Only text is lowered, so lower must be given in lower case, and text must be at least as long
  // as lower.
  auto same = [](std::string_view text, std::string_view lower) {
    for (std::size_t i = 0; i < lower.size(); ++i) {
      if (AsciiLower(text[i]) != lower[i]) return false;
    }
    return true;
  };
  if (!same(name.substr(0, prefix.size()), prefix)) return false;
  if (!same(name.substr(name.size() - kExtension.size()), kExtension)) return false;
  // What lies between prefix and extension: "Lock0001.flk" leaves 12 - 4 - 4 = 4 characters,
  // "0001", while "Lockbox.flk" leaves "box" and fails in the loop.
  std::string_view const digits = name.substr(prefix.size(), name.size() - prefix.size() - kExtension.size());
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int OpenFolder(std::string const& posix) {
  return ::open(posix.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool IsReservedServerName(char const* name) {
  if (name == nullptr) return false;
  std::string_view const text = name;
  return (!text.empty() && text[0] == '.') || IsNumberedFlk(text, "lock") || IsNumberedFlk(text, "access");
}

bool ResolvePartialPath(CKVString const& partial, PartialPath* out) {
  if (out == nullptr) return false;
  *out = PartialPath{};
  // The string's own length, not strlen, so that the search below sees a NUL inside the text
  // instead of stopping at it.
  std::size_t const length = static_cast<std::size_t>(partial.GetSizeOfString());
  char const* const text = partial;
  if (gServer == nullptr || length == 0 || std::memchr(text, '\0', length) != nullptr) return false;

  std::string_view const whole(text, length);
  std::string_view name = whole;
  ServerFolderKind kind = ServerFolderKind::kDatabases;
  // Only the first ':' splits. "Graphics:sub:x" leaves the name "sub:x", which the second search
  // for ':' refuses; ":x" gives an empty folder, which matches neither name.
  if (std::size_t const colon = whole.find(':'); colon != std::string_view::npos) {
    std::string_view const folder = whole.substr(0, colon);
    if (folder == DatabasesSupportFolderName) {
      kind = ServerFolderKind::kDatabases;
    } else if (folder == GraphicsSupportFolderName) {
      kind = ServerFolderKind::kGraphics;
    } else {
      return false;
    }
    name = whole.substr(colon + 1);
  }
  if (name.empty() || name.find(':') != std::string_view::npos) return false;
  std::string const name_text(name);
  if (IsReservedServerName(name_text.c_str())) return false;

  FSRef const* folder =
      kind == ServerFolderKind::kDatabases ? gServer->DatabasesFolder() : gServer->GraphicsFolder();
  if (folder == nullptr) return false;
  foundation::ResolvedPath resolved;
  if (foundation::ResolvePathInside(folder->path, name_text.c_str(), &resolved) != kFsNoErr) return false;
  // The resolved path is cut at its last '/' so that the folder can be opened by itself and the
  // name looked up in it.
  std::size_t const slash = resolved.posix.rfind('/');
  if (slash == std::string::npos || slash + 1 >= resolved.posix.size()) return false;
  std::string const folder_posix = resolved.posix.substr(0, slash);
  std::string const posix_name = resolved.posix.substr(slash + 1);

  // The item as it is, not what a link points at.
  foundation::FileDescriptor const dir(OpenFolder(folder_posix));
  if (dir.get() < 0) return false;
  struct stat st {};
  bool exists = false;
  if (::fstatat(dir.get(), posix_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    // A free name is no failure: ENOENT resolves with exists false. Other errors leave it unknown
    // what sits there, so they refuse.
    exists = true;
  } else if (errno != ENOENT) {
    return false;
  }

  FileSpec spec;
  if (!spec.Set(resolved.mac.c_str())) return false;
  // Filled only after the last check that can fail, so a refusal leaves *out as emptied at the
  // top.
  out->folder = kind;
  out->name = name_text.c_str();
  out->spec = spec;
  out->folder_posix = folder_posix;
  out->posix_name = posix_name;
  out->exists = exists;
  return true;
}

FileSpec ResolvePartialPath(char const* partial) {
  PartialPath path;
  if (partial == nullptr || !ResolvePartialPath(CKVString(partial), &path)) return FileSpec();
  return path.spec;
}

int16_t OpenPartialPathForReading(PartialPath const& path, int* fd) {
  if (fd == nullptr) return kFsParamErr;
  *fd = -1;
  // A PartialPath emptied by a refused resolve ends here as a file that is not there.
  if (path.posix_name.empty()) return kFsNotFound;
  foundation::FileDescriptor const dir(OpenFolder(path.folder_posix));
  if (dir.get() < 0) return errno == ENOENT ? kFsNotFound : kFsIOErr;
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  int const file = ::openat(dir.get(), path.posix_name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) {
    if (errno == ENOENT) return kFsNotFound;
    // ELOOP is how O_NOFOLLOW reports a symbolic link as the last component.
    return errno == ELOOP ? kFsBadName : kFsIOErr;
  }
  struct stat st {};
  // Asked of the open descriptor, not of the name, so the item judged is the one handed out even
  // if the name is replaced meanwhile.
  if (::fstat(file, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(file);
    return kFsBadName;
  }
  // Non-blocking mode served the open alone; the caller gets a descriptor with the flag cleared.
  int const flags = ::fcntl(file, F_GETFL);
  if (flags >= 0) ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
  *fd = file;
  return kFsNoErr;
}
