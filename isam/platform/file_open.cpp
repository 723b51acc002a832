/*
 * Opens, creates, closes, deletes, renames and flushes files. Engine files are opened through
 * open_with_deny, which pairs the open with a flock that stands for the sharing mode. ixrefopen
 * and ixrefcrat also call ixvtclose_hook to make room for a descriptor, and count those that are
 * not permanent in the platform state until ixrefclos takes them off again. The ixjrn functions
 * bypass both: they take no deny lock on opening and are not counted.
 */
#include "isam/platform/file_open.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "isam/core/errors.h"
#include "isam/platform/fault_injection.h"
#include "isam/platform/finder_info.h"
#include "isam/platform/platform_state.h"
#include "isam/platform/sys_code.h"

int (*ixvtclose_hook)() = nullptr;

namespace {

constexpr mode_t kCreateMode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP;

struct open_request {
  int os_flags;    // O_RDONLY / O_WRONLY / O_RDWR
  int deny;        // LOCK_EX or LOCK_SH
};

// A shared lock admits other shared holders, an exclusive one nobody. Read-write is exclusive
// unless IX_SHARE_RDWR is given, write-only is exclusive whatever share says, and reading
// conflicts only with exclusive holders.
open_request request_for(int flags, int share) {
  if (flags & IX_OFLAG_RDWR) return {O_RDWR, (share & IX_SHARE_RDWR) ? LOCK_SH : LOCK_EX};
  if (flags & IX_OFLAG_WRITE) return {O_WRONLY, LOCK_EX};
  return {O_RDONLY, LOCK_SH};
}

int close_quietly(int fd) {
  // close may change errno, which callers still read to learn why the open failed.
  int saved = errno;
  ::close(fd);
  errno = saved;
  return -1;
}

// Opens (or creates exclusively) and takes the deny lock. -1 with errno set.
int open_with_deny(const char* name, open_request req, bool create) {
  if (name == nullptr || name[0] == '\0') {
    errno = ENOENT;
    return -1;
  }
  int os_flags = req.os_flags | O_CLOEXEC | (create ? (O_CREAT | O_EXCL) : 0);
  int fd = ::open(name, os_flags, kCreateMode);
  if (fd < 0) return -1;
  if (::flock(fd, req.deny | LOCK_NB) != 0) {
    if (errno == EINTR) errno = EWOULDBLOCK;
    // Only a file this call created is removed; O_EXCL guarantees that the name did not exist
    // before.
    if (create) ::unlink(name);
    return close_quietly(fd);
  }
  return fd;
}

// Creates and opens; a file whose type and creator cannot be set is removed
// again, so a half-made file never stays behind.
int create_with_type(const char* name, open_request req, uint32_t type, uint32_t creator) {
  int fd = open_with_deny(name, req, true);
  if (fd < 0) return -1;
  if (int code = ixsetfinderinfo(fd, type, creator); code != 0) {
    ::unlink(name);
    close_quietly(fd);
    // Set last, because the unlink above may replace errno.
    errno = -code;
    return -1;
  }
  return fd;
}

bool permanent(int mode) { return (mode & IX_MODE_PERMANENT) != 0; }

// One open attempt, and one more after a virtual close when descriptors ran out.
template <class Attempt>
int with_descriptor_retry(Attempt attempt) {
  int fd = attempt();
  if (fd < 0 && ixsys_too_many_files(-errno) && ixvtclose_hook != nullptr && ixvtclose_hook() != 0)
    fd = attempt();
  return fd;
}

}  // namespace

int sopenWithType(const char* name, int flags, int share, uint32_t type, uint32_t creator) {
  const open_request req = request_for(flags, share);
  int fd = (flags & IX_OFLAG_CREATE) ? create_with_type(name, req, type, creator)
                                     : open_with_deny(name, req, false);
  if (fd < 0) {
    if ((flags & IX_OFLAG_CREATE) && errno == EEXIST) uerr(IX_DAT_EXISTS);
    ixsetsyscode(errno);
    return -1;
  }
  ixsetsyscode(0);
  return fd;
}

// Returns a descriptor, or on failure the system error code that sopenWithType has just stored;
// without a platform state there is none to read and the result is -1.
int sopen(const char* name, int flags, int share) {
  int fd = sopenWithType(name, flags, share, ixMacType, ixMacCreator);
  if (fd >= 0) return fd;
  const ixplatstate* state = ixplatcur();
  return state != nullptr ? state->sysiocod : -1;
}

void ixchknum(int mode) {
  const ixplatstate* state = ixplatcur();
  if (permanent(mode) || state == nullptr) return;
  // Runs ahead of the open: with open_count equal to open_limit, the descriptor about to be added
  // would pass the limit.
  if (state->open_count >= state->open_limit && ixvtclose_hook != nullptr) ixvtclose_hook();
}

void ixinrnum(int mode, int fd) {
  ixplatstate* state = ixplatcur();
  if (permanent(mode) || fd < 0 || state == nullptr) return;
  ++state->open_count;
}

int ixrefopen(const char* name, int mode) {
  ixchknum(mode);
  open_request req{O_RDWR, LOCK_EX};
  // Shared is tested first, so a mode with both bits opens read-write.
  if (mode & IX_MODE_SHARED)
    req = {O_RDWR, LOCK_SH};
  else if (mode & IX_MODE_READONLY)
    req = {O_RDONLY, LOCK_SH};
  int fd = with_descriptor_retry([&] { return open_with_deny(name, req, false); });
  if (fd < 0) {
    ixsetsyscode(errno);
    return -1;
  }
  ixsetsyscode(0);
  ixinrnum(mode, fd);
  return fd;
}

int ixrefcrat(const char* name, int mode) {
  ixchknum(mode);
  const open_request req = request_for(IX_OFLAG_CREATE_RDWR, IX_SHARE_RDWR);
  int fd = with_descriptor_retry([&] { return create_with_type(name, req, ixMacType, ixMacCreator); });
  if (fd < 0) {
    uerr(errno == EEXIST ? IX_DAT_EXISTS : -1);
    ixsetsyscode(errno);
    return -1;
  }
  ixsetsyscode(0);
  ixinrnum(mode, fd);
  return fd;
}

int ixrefclos(int fd, int mode) {
  if (fd < 0) return ixsetsyscode(EBADF);
  // The descriptor is gone after close even when it reports an error, so
  // the count follows the close, not its result.
  int rc = ::close(fd);
  ixplatstate* state = ixplatcur();
  // Needs the mode given at opening, or the count drifts; the test for > 0 keeps it from going
  // below zero.
  if (!permanent(mode) && state != nullptr && state->open_count > 0) --state->open_count;
  return ixsetsyscode(rc == 0 ? 0 : errno);
}

int dltfil(const char* name) {
  // Linux removes files that others hold open; the engine's callers rely on
  // a held file refusing deletion, so any deny lock held elsewhere refuses it.
  int fd = open_with_deny(name, {O_RDONLY, LOCK_EX}, false);
  if (fd < 0) {
    ixsetsyscode(errno);
    return IX_DELETE_FAILED;
  }
  int rc = ::unlink(name);
  int err = rc == 0 ? 0 : errno;
  ::close(fd);
  ixsetsyscode(err);
  return rc == 0 ? 0 : IX_DELETE_FAILED;
}

int renfil(const char* old_name, const char* new_name) {
  if (old_name == nullptr || new_name == nullptr) {
    ixsetsyscode(ENOENT);
    return IX_RENAME_FAILED;
  }
  int rc = ::renameat2(AT_FDCWD, old_name, AT_FDCWD, new_name, RENAME_NOREPLACE);
  if (rc != 0 && errno == EINVAL) {
    // File systems without RENAME_NOREPLACE: a hard link fails on an
    // existing name just the same.
    rc = ::link(old_name, new_name);
    // After the link both names refer to the file. If the old one cannot be removed, the new one
    // is taken away again so that the file keeps just its old name.
    if (rc == 0 && ::unlink(old_name) != 0) {
      int err = errno;
      ::unlink(new_name);
      errno = err;
      rc = -1;
    }
  }
  ixsetsyscode(rc == 0 ? 0 : errno);
  return rc == 0 ? 0 : IX_RENAME_FAILED;
}

uint32_t ixfsize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ixsetsyscode(errno);
    return 0xFFFFFFFFu;
  }
  // 0xFFFFFFFF is the failure value, so the largest size returned is 4,294,967,294.
  if (st.st_size < 0 || st.st_size >= 0xFFFFFFFFll) {
    ixsetsyscode(EFBIG);
    return 0xFFFFFFFFu;
  }
  ixsetsyscode(0);
  return static_cast<uint32_t>(st.st_size);
}

int ixrefsave(int fd) {
  int rc;
  // The data and the size it is read back by are all a flush must keep:
  // the times an fsync would also write cost a journal commit each.
  do {
    rc = ::fdatasync(fd);
  } while (rc != 0 && errno == EINTR);
  ixsetsyscode(rc == 0 ? 0 : errno);
  // Noted only after success, so a trace never shows a sync that failed.
  if (rc == 0) ixtrace_note({ixtrace_event::sync, fd, 0, nullptr, 0});
  return rc == 0 ? 0 : IX_FLUSH_FAILED;
}

// Returns the descriptor or a negative code; locking is left to ixjrnlock.
int ixjrnopen(const char* name, bool create) {
  if (name == nullptr || name[0] == '\0') {
    return ixsetsyscode(ENOENT);
  }
  const int fd = ::open(name, O_RDWR | O_CLOEXEC | (create ? (O_CREAT | O_EXCL) : 0), kCreateMode);
  if (fd < 0) return ixsetsyscode(errno);
  ixsetsyscode(0);
  return fd;
}

bool ixjrnpresent(const char* name) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link counts as present even if its target is
  // missing.
  return name != nullptr && ::lstat(name, &st) == 0;
}

// Waits until other holders let go, unlike open_with_deny; a signal restarts the wait.
int ixjrnlock(int fd) {
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  ixsetsyscode(rc == 0 ? 0 : errno);
  return rc == 0 ? 0 : IX_LOCKED;
}

int ixjrnempty(int fd) {
  int rc;
  do {
    rc = ::ftruncate(fd, 0);
  } while (rc != 0 && errno == EINTR);
  ixsetsyscode(rc == 0 ? 0 : errno);
  return rc == 0 ? 0 : IX_FLUSH_FAILED;
}

void ixjrnclose(int fd) {
  if (fd >= 0) ::close(fd);
}

int ixjrnremove(const char* name) {
  const int rc = ::unlink(name);
  // A file that is already gone counts as removed, so the call can be repeated.
  const int err = rc == 0 || errno == ENOENT ? 0 : errno;
  ixsetsyscode(err);
  return err == 0 ? 0 : IX_DELETE_FAILED;
}

int ixsyncfolder(const char* name) {
  std::string folder = name == nullptr ? std::string() : std::string(name);
  const std::size_t slash = folder.find_last_of('/');
  // "a/b/c" gives "a/b", "/c" gives "/" and "c" gives ".".
  folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : folder.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    ixsetsyscode(errno);
    return IX_FLUSH_FAILED;
  }
  int rc;
  do {
    // Syncing the folder makes a created or removed name last through a crash; syncing the file
    // alone does not promise that.
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  const int err = rc == 0 ? 0 : errno;
  ::close(fd);
  ixsetsyscode(err);
  return err == 0 ? 0 : IX_FLUSH_FAILED;
}

// -1 flushes all mounted file systems, another value just the one that holds fd.
int DosBufReset(int fd) {
  if (fd == -1) {
    ::sync();
    return ixsetsyscode(0);
  }
  return ixsetsyscode(::syncfs(fd) == 0 ? 0 : errno);
}

int flushdos() { return DosBufReset(-1); }
