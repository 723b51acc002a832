/*
 * Maps colon-separated Mac paths to POSIX paths and performs file and folder operations that
 * answer with kFs codes. A path is split into a Walk of components below a volume root, and finish
 * renders the walk in both forms; the file operations take the POSIX form. The volume table,
 * default folder and creation flag are static state read at the moment of each call, so a change
 * affects later calls only. Opening and deleting work together through flock: each takes a lock
 * first and then confirms that the path still names the locked file.
 */
#include "foundation/posix_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "codec/byte_order.h"
#include "foundation/data_root.h"
#include "foundation/mac_roman.h"

// An unlisted value becomes kFsIOErr, so kFsNoErr comes only from 0. ENOENT alone cannot tell a
// missing item from a missing folder, which is why several callers test for it before coming here.
int16_t FsCodeFromErrno(int err) {
  switch (err) {
    case 0: return kFsNoErr;
    case ENOENT: return kFsNotFound;
    case ENOTDIR: return kFsFolderNotFound;
    case EEXIST: return kFsExists;
    case EWOULDBLOCK: case EBUSY: case ENOTEMPTY: case ETXTBSY: return kFsBusy;
    case EACCES: case EPERM: return kFsPermission;
    case ENAMETOOLONG: case EINVAL: case EILSEQ: return kFsBadName;
    case ENOSPC: case EDQUOT: return kFsDiskFull;
    case EROFS: return kFsWriteProtected;
    case EMFILE: case ENFILE: return kFsTooManyFiles;
    case ENOMEM: return kFsNoMemory;
    default: return kFsIOErr;
  }
}

namespace foundation {
namespace {

// 1 January 1904 to 1 January 1970.
constexpr int64_t kSecondsFrom1904To1970 = 2082844800;
// Linux lets ordinary processes attach attributes of their own only under the "user." prefix.
constexpr char kFinderInfoAttr[] = "user.FinderInfo";
constexpr std::size_t kFinderInfoSize = 32;
// Fresh attempts of OpenLocked when the path was replaced under it.
constexpr int kOpenAttempts = 3;

// The table index plus 1 becomes the volume number in ResolvedPath, so SetVolume changes a root in
// place or appends, leaving earlier numbers as they were.
struct Volume {
  std::string name;   // Mac Roman
  std::string root;   // POSIX; empty: the data root of the moment
};

// Built on first use, so a call made during static initialisation elsewhere still finds a
// constructed table.
std::vector<Volume>& volumes() {
  static std::vector<Volume> table{{kDefaultVolumeName, ""}};
  return table;
}

// Holds canonical text ending in ':'. resolve splits it without checking its components again, so
// only text that came through finish may be stored here.
std::string& default_folder() {
  static std::string folder = std::string(kDefaultVolumeName) + ":";
  return folder;
}

bool sForOthers = false;

// Evaluated at each use, so a volume with an empty root follows a later change of the data root.
std::string volume_root(Volume const& v) { return v.root.empty() ? GetDataRoot() : v.root; }

// Runs f, turning an allocation failure into kFsNoMemory.
template <typename F>
int16_t guarded(F f) {
  // Only bad_alloc is translated; another exception would pass through to the caller.
  try {
    return f();
  } catch (std::bad_alloc const&) {
    return kFsNoMemory;
  }
}

// Names match byte for byte, so case matters.
int volume_index(std::string_view name) {
  auto const& table = volumes();
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].name == name) return static_cast<int>(i);
  return -1;
}

// Refusing '/', "." and ".." keeps one Mac component from turning into several POSIX ones or a
// step upwards. The only way up is the empty component, which apply_components checks against its
// floor.
bool component_allowed(std::string_view c) {
  if (c.empty() || c == "." || c == ".." || c.size() > static_cast<std::size_t>(kMacNameMax)) return false;
  return c.find('/') == std::string_view::npos && c.find('\0') == std::string_view::npos;
}

// The parts are views, not copies: the text they were split from must outlive the walk.
struct Walk {
  int volume = -1;
  std::vector<std::string_view> parts;  // below the volume root
};

// Splits a canonical path ("Vol:" or "Vol:a:b") into a walk; no checks
// beyond the volume lookup (canonical text was checked when it was made).
int16_t split_canonical(std::string_view canonical, Walk* walk) {
  std::size_t colon = canonical.find(':');
  if (colon == std::string_view::npos || colon == 0) return kFsBadName;
  walk->volume = volume_index(canonical.substr(0, colon));
  if (walk->volume < 0) return kFsNoSuchVolume;
  std::string_view rest = canonical.substr(colon + 1);
  // "Vol:a:b" yields a and b; "Vol:a:" yields just a, because the loop ends once nothing follows
  // the colon.
  while (!rest.empty()) {
    std::size_t next = rest.find(':');
    walk->parts.push_back(rest.substr(0, next));
    if (next == std::string_view::npos) break;
    rest = rest.substr(next + 1);
  }
  return kFsNoErr;
}

// Applies the components of rest (':' separated) to walk. An empty
// component climbs one folder, never below floor; a trailing ':' only marks
// a folder.
int16_t apply_components(std::string_view rest, std::size_t floor, Walk* walk) {
  // "a::b" pushes a, drops it again at the empty component and pushes b, leaving b alone.
  while (!rest.empty()) {
    std::size_t next = rest.find(':');
    std::string_view c = rest.substr(0, next);
    if (c.empty()) {
      if (walk->parts.size() <= floor) return kFsBadName;
      walk->parts.pop_back();
    } else {
      if (!component_allowed(c)) return kFsBadName;
      walk->parts.push_back(c);
    }
    if (next == std::string_view::npos) break;
    rest = rest.substr(next + 1);
  }
  return kFsNoErr;
}

// The exception carries a failed conversion out through finish, so finish has to run inside
// guarded, which makes it kFsNoMemory.
void append_utf8_component(std::string_view mac, std::string* out) {
  if (!mac_roman::AppendUtf8(mac.data(), mac.size(), *out)) throw std::bad_alloc();
}

// Builds both forms of a walk into out.
int16_t finish(Walk const& walk, ResolvedPath* out) {
  Volume const& v = volumes()[static_cast<std::size_t>(walk.volume)];
  std::string mac = v.name + ":";
  std::string posix = volume_root(v);
  for (std::size_t i = 0; i < walk.parts.size(); ++i) {
    if (i > 0) mac += ':';
    mac.append(walk.parts[i]);
    posix += '/';
    append_utf8_component(walk.parts[i], &posix);
  }
  // Checked after conversion because one Mac Roman character can take several UTF-8 bytes.
  // PATH_MAX counts the terminator and size() does not, hence >=. out is written only once both
  // forms fit.
  if (mac.size() > static_cast<std::size_t>(kMacPathMax) || posix.size() >= PATH_MAX) return kFsBadName;
  out->volume = static_cast<int16_t>(walk.volume + 1);
  out->mac = std::move(mac);
  out->posix = std::move(posix);
  return kFsNoErr;
}

int16_t resolve(std::string_view text, ResolvedPath* out) {
  if (text.empty() || text.size() > static_cast<std::size_t>(kMacPathMax)) return kFsBadName;
  Walk walk;
  std::string_view rest;
  std::size_t colon = text.find(':');
  // With the default folder "Vol:a:", both "b" and ":b" give "Vol:a:b", whereas "b:" names a
  // volume called b.
  if (colon == std::string_view::npos || colon == 0) {
    // Relative to the default folder, which is canonical.
    std::string_view base = default_folder();
    if (int16_t rc = split_canonical(base, &walk); rc != kFsNoErr) return rc;
    rest = colon == 0 ? text.substr(1) : text;
  } else {
    walk.volume = volume_index(text.substr(0, colon));
    if (walk.volume < 0) return kFsNoSuchVolume;
    rest = text.substr(colon + 1);
  }
  // Floor 0 lets a relative path climb out of the default folder as far as the volume root: from
  // "Vol:a:", "::b" gives "Vol:b".
  if (int16_t rc = apply_components(rest, 0, &walk); rc != kFsNoErr) return rc;
  return finish(walk, out);
}

// Must run before any other call that may change errno; callers therefore store its result before
// closing a descriptor.
int16_t from_errno() { return FsCodeFromErrno(errno); }

// Device and inode together identify a file, while a path can be renamed or recreated after the
// open. If either lookup fails, the answer is false.
bool same_file(int fd, std::string const& posix) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::stat(posix.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// "/a" gives "/" and "a" gives ".".
std::string parent_of(std::string const& posix) {
  std::size_t slash = posix.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : posix.substr(0, slash);
}

bool is_folder(std::string const& posix) {
  struct stat st {};
  return ::stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// kFsNotFound when only the item is missing, kFsFolderNotFound otherwise.
int16_t missing_code(std::string const& posix) {
  return is_folder(parent_of(posix)) ? kFsNotFound : kFsFolderNotFound;
}

// ENODATA means the attribute is absent, ENOTSUP that the file system keeps none; both count as
// having no Finder information.
bool no_attributes(int err) { return err == ENOTSUP || err == ENODATA; }

}  // namespace

int16_t SetVolume(char const* mac_name, std::string const& posix_root) {
  return guarded([&]() -> int16_t {
    if (mac_name == nullptr || !component_allowed(mac_name) || std::strchr(mac_name, ':') != nullptr ||
        posix_root.empty() || posix_root[0] != '/')
      return kFsBadName;
    // finish puts a '/' before each part and MacPathFromPosix expects one right after the root, so
    // "/srv/x//" is stored as "/srv/x". A lone "/" stays.
    std::string root = posix_root;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    int i = volume_index(mac_name);
    if (i >= 0) {
      volumes()[static_cast<std::size_t>(i)].root = root;
    } else {
      // Volume numbers are 16-bit and start at 1: the last index admitted, 0x7FFE, becomes 32767.
      if (volumes().size() >= 0x7FFF) return kFsParamErr;
      volumes().push_back({mac_name, root});
    }
    return kFsNoErr;
  });
}

// The default folder is reset along with the table; left naming a dropped volume, it would make
// relative paths fail with kFsNoSuchVolume.
void ResetVolumes() {
  volumes().assign(1, Volume{kDefaultVolumeName, ""});
  default_folder() = std::string(kDefaultVolumeName) + ":";
}

int16_t SetDefaultFolder(char const* mac_path) {
  return guarded([&]() -> int16_t {
    ResolvedPath r;
    if (mac_path == nullptr) return kFsBadName;
    if (int16_t rc = resolve(mac_path, &r); rc != kFsNoErr) return rc;
    // finish writes a bare volume as "Vol:" but a folder as "Vol:a", so only the latter needs the
    // colon added.
    if (r.mac.back() != ':') r.mac += ':';
    default_folder() = r.mac;
    return kFsNoErr;
  });
}

std::string GetDefaultFolder() { return default_folder(); }

void SetCreateForOthers(bool others) { sForOthers = others; }
mode_t FileCreateMode() { return sForOthers ? 0666 : 0660; }
mode_t FolderCreateMode() { return sForOthers ? 0777 : 0770; }

int16_t ResolveMacPath(char const* mac_path, ResolvedPath* out) {
  if (mac_path == nullptr || out == nullptr) return kFsBadName;
  return guarded([&] { return resolve(mac_path, out); });
}

int16_t ResolvePathInside(char const* folder, char const* partial, ResolvedPath* out) {
  if (folder == nullptr || partial == nullptr || out == nullptr) return kFsBadName;
  return guarded([&]() -> int16_t {
    ResolvedPath base;
    if (int16_t rc = resolve(folder, &base); rc != kFsNoErr) return rc;
    Walk walk;
    // The walk now views base.mac, so base must stay alive and unchanged until finish has run.
    if (int16_t rc = split_canonical(base.mac, &walk); rc != kFsNoErr) return rc;
    std::string_view rest = partial;
    if (rest.size() > static_cast<std::size_t>(kMacPathMax)) return kFsBadName;
    // One leading ':' only marks the path as relative; left in place it would count as an empty
    // component and climb.
    if (!rest.empty() && rest[0] == ':') rest.remove_prefix(1);
    // The floor is the folder's own depth. Inside "Vol:a", "b::c" gives "Vol:a:c", but "::c" would
    // climb past a and is refused.
    if (int16_t rc = apply_components(rest, walk.parts.size(), &walk); rc != kFsNoErr) return rc;
    return finish(walk, out);
  });
}

// Also false when the folder itself does not resolve, for instance on an unknown volume.
bool PathStaysInside(char const* folder, char const* partial) {
  ResolvedPath r;
  return ResolvePathInside(folder, partial, &r) == kFsNoErr;
}

bool MacNameFromPosix(std::string_view utf8, std::string* mac) {
  std::string converted;
  if (!mac_roman::AppendFromUtf8(utf8, converted)) return false;
  if (converted.empty() || converted.size() > static_cast<std::size_t>(kMacNameMax)) return false;
  // A ':' inside a POSIX name would read as a separator in the Mac path.
  if (converted.find_first_of(":\r\n") != std::string::npos) return false;
  *mac = std::move(converted);
  return true;
}

int16_t MacPathFromPosix(std::string const& posix, std::string* mac) {
  return guarded([&]() -> int16_t {
    int best = -1;
    std::size_t best_length = 0;
    auto const& table = volumes();
    for (std::size_t i = 0; i < table.size(); ++i) {
      std::string root = volume_root(table[i]);
      // The longest matching root wins: with "/data" and "/data/co", "/data/co/f" belongs to the
      // second. The character after the root must be '/', or "/data2" would count as lying below
      // "/data"; the root "/" already ends in one.
      bool below = posix == root || (posix.size() > root.size() && posix.compare(0, root.size(), root) == 0 &&
                                     (posix[root.size()] == '/' || root == "/"));
      if (below && (best < 0 || root.size() > best_length)) best = static_cast<int>(i), best_length = root.size();
    }
    if (best < 0) return kFsNotFound;
    std::string out = table[static_cast<std::size_t>(best)].name + ":";
    std::string_view rest = std::string_view(posix).substr(best_length);
    bool first = true;
    while (!rest.empty()) {
      // Runs of slashes collapse here; passed on as an empty component, they would mean a climb in
      // the Mac form.
      if (rest[0] == '/') {
        rest.remove_prefix(1);
        continue;
      }
      std::size_t slash = rest.find('/');
      std::string name;
      if (!MacNameFromPosix(rest.substr(0, slash), &name) || name == "." || name == "..") return kFsBadName;
      if (!first) out += ':';
      out += name;
      first = false;
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash);
    }
    if (out.size() > static_cast<std::size_t>(kMacPathMax)) return kFsBadName;
    *mac = std::move(out);
    return kFsNoErr;
  });
}

// "Vol:a:b" gives "b" and "Vol:" gives an empty name. The result views the argument's text and
// must not outlive it.
std::string_view MacLeafName(std::string_view canonical) {
  std::size_t colon = canonical.find_last_of(':');
  return colon == std::string_view::npos ? canonical : canonical.substr(colon + 1);
}

int16_t StatItem(std::string const& posix, ItemInfo* info) {
  struct stat st {};
  if (::stat(posix.c_str(), &st) != 0) return errno == ENOENT ? missing_code(posix) : from_errno();
  info->is_folder = S_ISDIR(st.st_mode);
  info->size = info->is_folder ? 0 : static_cast<uint64_t>(st.st_size);
  // A modification time of 1000000000 becomes 3082844800, beyond a signed 32-bit value but within
  // the unsigned one; the sum itself is formed in 64 bits.
  info->mod_date = static_cast<uint32_t>(static_cast<int64_t>(st.st_mtime) + kSecondsFrom1904To1970);
  info->mode = st.st_mode;
  return kFsNoErr;
}

int16_t CreateFolder(std::string const& posix) {
  // mkdir creates the last component itself, so ENOENT points to the folder above it.
  if (::mkdir(posix.c_str(), FolderCreateMode()) != 0) return errno == ENOENT ? kFsFolderNotFound : from_errno();
  // The umask must not take the group's access away.
  ::chmod(posix.c_str(), FolderCreateMode());
  return kFsNoErr;
}

int16_t CreateEmptyFile(std::string const& posix) {
  // O_EXCL makes an existing name fail with kFsExists instead of opening that file.
  int fd = ::open(posix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, FileCreateMode());
  if (fd < 0) return errno == ENOENT ? kFsFolderNotFound : from_errno();
  ::fchmod(fd, FileCreateMode());
  return CloseFile(fd);
}

int16_t AddAccessBits(std::string const& posix) {
  struct stat st {};
  if (::stat(posix.c_str(), &st) != 0) return from_errno();
  mode_t add = S_ISDIR(st.st_mode) ? FolderCreateMode() : FileCreateMode();
  // Returning early lets a process that does not own the item succeed when the bits are already
  // there, since chmod needs ownership.
  if ((st.st_mode & add) == add) return kFsNoErr;
  // Bits are only added: 0644 with 0660 becomes 0664. The mask drops the file type and keeps the
  // set-id and sticky bits.
  return ::chmod(posix.c_str(), (st.st_mode & 07777) | add) == 0 ? kFsNoErr : from_errno();
}

int16_t RenameItem(std::string const& from, std::string const& to) {
  // A plain rename would silently replace an existing target; with this flag it fails and
  // kFsExists comes back.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return kFsNoErr;
  if (errno != EINVAL) return from_errno();
  // File systems without RENAME_NOREPLACE: link refuses an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return from_errno();
  // If the old name cannot be removed, the new one is withdrawn so that the file does not keep two
  // names. The code is stored first because the second unlink may change errno.
  if (::unlink(from.c_str()) != 0) {
    int16_t rc = from_errno();
    ::unlink(to.c_str());
    return rc;
  }
  return kFsNoErr;
}

namespace {

// Holders are those that took a flock, as OpenLocked does; a plain open goes unnoticed. A folder
// must be empty, otherwise rmdir's ENOTEMPTY comes back as kFsBusy.
int16_t remove_unheld(std::string const& posix, bool regular_only) {
  // Linux deletes files that others hold; the exclusive lock proves that
  // nobody does, and holding it while unlinking keeps new openers out (they
  // fail to lock, or find afterwards that the path no longer names their file).
  // O_NOFOLLOW: a link must not stand in for the regular file it points at.
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (regular_only ? O_NOFOLLOW : 0);
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and read-only access also
  // works for folders.
  int fd = ::open(posix.c_str(), flags);
  if (fd < 0) {
    if (errno == ENOENT) return missing_code(posix);
    return regular_only && errno == ELOOP ? kFsPermission : from_errno();
  }
  struct stat st {};
  // The order below matters: until the lock is held, another process could still replace the path,
  // so same_file is asked only afterwards.
  int16_t rc = kFsNoErr;
  if (::fstat(fd, &st) != 0) {
    rc = from_errno();
  } else if (regular_only && !S_ISREG(st.st_mode)) {
    rc = kFsPermission;
  } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    rc = errno == EWOULDBLOCK ? kFsBusy : from_errno();
  } else if (!same_file(fd, posix)) {
    rc = kFsBusy;
  } else if ((S_ISDIR(st.st_mode) ? ::rmdir(posix.c_str()) : ::unlink(posix.c_str())) != 0) {
    rc = from_errno();
  }
  ::close(fd);
  return rc;
}

}  // namespace

int16_t RemoveUnheld(std::string const& posix) { return remove_unheld(posix, false); }

int16_t RemoveUnheldFile(std::string const& posix) { return remove_unheld(posix, true); }

// On success the caller owns the descriptor, and with it the lock, which lasts until the
// descriptor and its duplicates are closed or the lock is changed.
int16_t OpenLocked(std::string const& posix, bool exclusive, bool create_new, int* fd_out) {
  int flags = O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (create_new ? O_CREAT | O_EXCL : 0);
  // Between open and flock the file may be deleted or replaced, leaving a lock on something the
  // path no longer names. An existing file is then opened afresh, three times at most before
  // kFsBusy.
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = ::open(posix.c_str(), flags, FileCreateMode());
    if (fd < 0) return errno == ENOENT ? missing_code(posix) : from_errno();
    if (create_new) ::fchmod(fd, FileCreateMode());
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      int16_t rc = S_ISDIR(st.st_mode) ? kFsNotFound : kFsPermission;
      ::close(fd);
      return rc;
    }
    // LOCK_NB reports a conflicting lock at once as kFsBusy instead of waiting for its holder.
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      int16_t rc = errno == EWOULDBLOCK ? kFsBusy : from_errno();
      ::close(fd);
      return rc;
    }
    if (same_file(fd, posix)) {
      *fd_out = fd;
      return kFsNoErr;
    }
    ::close(fd);
    // A file created here was removed before it was locked: its creator
    // lost that race and must start over rather than recreate blindly.
    if (create_new) return kFsNotFound;
  }
  return kFsBusy;
}

// Turns the descriptor's lock into a shared one. Linux does not convert atomically: another
// process may lock in between, and a kFsBusy answer can leave the descriptor without its former
// lock.
int16_t ShareLocked(int fd) {
  if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return kFsNoErr;
  return errno == EWOULDBLOCK ? kFsBusy : from_errno();
}

int16_t ReadAt(int fd, uint64_t offset, void* buffer, std::size_t n) {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (r < 0) {
      if (errno == EINTR) continue;
      return from_errno();
    }
    // Ten bytes asked at offset 95 of a 100-byte file: the first five arrive in buffer, the next
    // pread returns 0 and the answer is kFsEndOfFile.
    if (r == 0) return kFsEndOfFile;
    p += r;
    offset += static_cast<uint64_t>(r);
    n -= static_cast<std::size_t>(r);
  }
  return kFsNoErr;
}

// Short writes are continued from where they stopped. After an error, bytes already written stay
// in the file.
int16_t WriteAt(int fd, uint64_t offset, void const* buffer, std::size_t n) {
  auto const* p = static_cast<char const*>(buffer);
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
    if (w < 0) {
      if (errno == EINTR) continue;
      return from_errno();
    }
    p += w;
    offset += static_cast<uint64_t>(w);
    n -= static_cast<std::size_t>(w);
  }
  return kFsNoErr;
}

int16_t FileLength(int fd, uint64_t* length) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return from_errno();
  *length = static_cast<uint64_t>(st.st_size);
  return kFsNoErr;
}

// Linux releases the descriptor even when close reports an error, so the call must not be repeated
// on the same number.
int16_t CloseFile(int fd) { return ::close(fd) == 0 ? kFsNoErr : from_errno(); }

int16_t ReadFinderInfo(std::string const& posix, uint32_t* type, uint32_t* creator) {
  unsigned char info[kFinderInfoSize] = {};
  *type = 0;
  *creator = 0;
  ssize_t n = ::getxattr(posix.c_str(), kFinderInfoAttr, info, sizeof info);
  if (n < 0) {
    // ERANGE means the attribute is longer than 32 bytes; it is treated like an absent one,
    // leaving both values 0.
    if (no_attributes(errno) || errno == ERANGE) return kFsNoErr;
    return errno == ENOENT ? missing_code(posix) : from_errno();
  }
  // A shorter attribute supplies only what it holds: with 4 bytes the type is read and the creator
  // stays 0.
  if (n >= 4) *type = codec::load_be32(info);
  if (n >= 8) *creator = codec::load_be32(info + 4);
  return kFsNoErr;
}

int16_t WriteFinderInfo(std::string const& posix, uint32_t const* type, uint32_t const* creator) {
  unsigned char info[kFinderInfoSize] = {};
  // The stored value is read first so that bytes 8 to 31, and a field whose pointer is null,
  // survive the rewrite. Any length other than 32 starts from zeros.
  ssize_t n = ::getxattr(posix.c_str(), kFinderInfoAttr, info, sizeof info);
  if (n < 0 && !no_attributes(errno) && errno != ERANGE) return from_errno();
  if (n < 0 || n != static_cast<ssize_t>(kFinderInfoSize)) std::memset(info, 0, sizeof info);
  if (type != nullptr) codec::store_be32(info, *type);
  if (creator != nullptr) codec::store_be32(info + 4, *creator);
  // Where the file system keeps no attributes this still counts as success, and ReadFinderInfo
  // will report zeros.
  if (::setxattr(posix.c_str(), kFinderInfoAttr, info, sizeof info, 0) != 0)
    return no_attributes(errno) ? kFsNoErr : from_errno();
  return kFsNoErr;
}

int16_t ListFolder(std::string const& posix, std::vector<std::string>* names) {
  return guarded([&]() -> int16_t {
    DIR* dir = ::opendir(posix.c_str());
    if (dir == nullptr) return errno == ENOENT ? missing_code(posix) : from_errno();
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      // The folder must be closed before an allocation failure travels on to guarded. Names added
      // so far stay in the vector.
      try {
        names->emplace_back(entry->d_name);
      } catch (...) {
        ::closedir(dir);
        throw;
      }
    }
    int16_t rc = errno != 0 ? from_errno() : kFsNoErr;
    ::closedir(dir);
    return rc;
  });
}

int16_t ExecutablePath(std::string* posix) {
  return guarded([&]() -> int16_t {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n < 0) return from_errno();
    // readlink cuts silently and adds no terminator, so a completely filled buffer may hold a cut
    // path and is refused.
    if (n >= static_cast<ssize_t>(sizeof buffer)) return kFsBadName;
    posix->assign(buffer, static_cast<std::size_t>(n));
    return kFsNoErr;
  });
}

}  // namespace foundation
