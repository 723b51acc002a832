#include "isam/control/redo_journal.h"

#include <cerrno>
#include <memory>

#include "isam/core/errors.h"
#include "isam/format/redo_journal_format.h"
#include "isam/platform/file_io.h"
#include "isam/platform/file_open.h"

namespace {

// A journal larger than this holds no entry the engine writes (the held
// writes are at most 1 GiB).
constexpr std::uint32_t kLargestJournal = 0x7FFFFFFFu;

const std::uint8_t kZeroHeader[IX_JOURNAL_HEADER] = {};

int sync_data(wfils& phys) {
  const int rc = ixrefsave(phys.fd);
  if (rc == 0) phys.unsynced = false;
  return rc;
}

// The entry made invalid: its header zeroed, on disk before what follows.
int invalidate(wfils& phys) {
  if (phys.journal_unfinished) return IX_FLUSH_FAILED;
  if (!phys.journal_live) return 0;
  int rc = ixsysio(IX_IO_WRITE, phys.journal_fd, 0, const_cast<std::uint8_t*>(kZeroHeader), IX_JOURNAL_HEADER, nullptr);
  if (rc == 0) rc = ixrefsave(phys.journal_fd);
  if (rc == 0) phys.journal_live = false;
  return rc;
}

int open_journal(wfils& phys) {
  if (phys.journal_fd >= 0) return 0;
  const std::string name = ixjournalname(phys.name);
  int fd = ixjrnopen(name.c_str(), true);
  if (fd >= 0) {
    // A name that is not on disk would lose the entry with it.
    if (ixsyncfolder(name.c_str()) != 0) {
      ixjrnclose(fd);
      ixjrnremove(name.c_str());
      return IX_FLUSH_FAILED;
    }
  } else if (fd == -EEXIST) {
    // Left by a close that could not remove it; an open that may write
    // replayed it, so it holds nothing valid.
    fd = ixjrnopen(name.c_str(), false);
  }
  if (fd < 0) return IX_OPEN_FAILED;
  phys.journal_fd = fd;
  return 0;
}

}  // namespace

std::string ixjournalname(const char* name) { return std::string(name == nullptr ? "" : name) + ":redo"; }

int ixjournalput(wfils& phys, const std::vector<std::uint8_t>& entry) {
  if (phys.journal_unfinished) return IX_FLUSH_FAILED;
  if (entry.size() > kLargestJournal) return IX_SHORT_WRITE;
  if (const int rc = open_journal(phys); rc != 0) return rc;
  // From the first byte written on, the old entry is no more.
  phys.journal_live = false;
  int rc = ixsysio(IX_IO_WRITE, phys.journal_fd, 0, const_cast<std::uint8_t*>(entry.data()),
                   static_cast<std::uint32_t>(entry.size()), nullptr);
  if (rc == 0) rc = ixrefsave(phys.journal_fd);
  if (rc != 0) return rc;
  phys.journal_live = true;
  phys.journal_unfinished = true;
  return 0;
}

int ixjournaldone(wfils& phys) {
  const int rc = sync_data(phys);
  if (rc == 0) phys.journal_unfinished = false;
  return rc;
}

int ixjournalsync(wfils& phys) {
  if (phys.journal_unfinished) return IX_FLUSH_FAILED;
  if (phys.journal_live && phys.unsynced)
    if (const int rc = invalidate(phys); rc != 0) return rc;
  return sync_data(phys);
}

int ixjournalreplay(wfils& phys) {
  const std::string name = ixjournalname(phys.name);
  if (!ixjrnpresent(name.c_str())) return 0;
  const int fd = ixjrnopen(name.c_str(), false);
  if (fd < 0) return fd == -ENOENT ? 0 : IX_OPEN_FAILED;
  int rc = ixjrnlock(fd);
  const std::uint32_t size = rc == 0 ? ixfsize(fd) : 0;
  if (rc == 0 && size == 0xFFFFFFFFu) rc = IX_OPEN_FAILED;
  if (rc == 0 && size >= IX_JOURNAL_HEADER && size <= kLargestJournal) {
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
    if (bytes == nullptr) rc = IX_NO_MEMORY;
    if (rc == 0 && ixsysio(IX_IO_READ, fd, 0, bytes.get(), size, nullptr) != 0) rc = IX_OPEN_FAILED;
    ixjournalentry entry;
    if (rc == 0 && ixjournaldecode(bytes.get(), size, entry)) {
      for (const ixjournalextent& e : entry.extents)
        if (rc == 0 && e.length != 0)
          rc = ixsysio(IX_IO_WRITE, phys.fd, e.position, const_cast<std::uint8_t*>(e.bytes), e.length, nullptr);
      if (rc == 0) rc = ixrefsave(phys.fd);
      // Made invalid before it goes: a second opener holding it open waits
      // for the lock, then finds nothing to replay.
      if (rc == 0)
        rc = ixsysio(IX_IO_WRITE, fd, 0, const_cast<std::uint8_t*>(kZeroHeader), IX_JOURNAL_HEADER, nullptr);
      if (rc == 0) rc = ixrefsave(fd);
    }
  }
  if (rc == 0) rc = ixjrnremove(name.c_str());
  ixjrnclose(fd);
  return rc;
}

int ixjournalclosing(wfils& phys) {
  if (phys.journal_fd < 0) return 0;
  int rc = 0;
  if (!phys.journal_unfinished) {
    if (phys.unsynced) rc = invalidate(phys);
    if (rc == 0) rc = ixjrnremove(ixjournalname(phys.name).c_str());
  }
  ixjrnclose(phys.journal_fd);
  phys.journal_fd = -1;
  phys.journal_live = false;
  return rc;
}

int ixjournalremove(const char* name) { return ixjrnremove(ixjournalname(name).c_str()); }

bool ixjournalexists(const char* name) { return ixjrnpresent(ixjournalname(name).c_str()); }
