#include "isam/control/redo_journal.h"

#include <cerrno>
#include <memory>

#include "isam/control/fcb_io.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/format/redo_journal_format.h"
#include "isam/platform/file_io.h"
#include "isam/platform/file_open.h"

namespace {

// A journal larger than this holds no entry the engine writes (the held
// writes are at most 1 GiB), and no entry starts past it.
constexpr std::uint32_t kLargestJournal = 0x7FFFFFFFu;

const std::uint8_t kZeroHeader[IX_JOURNAL_HEADER] = {};

unsigned g_checkpoints = 0;
std::uint32_t g_bound = 0;

std::uint32_t bound() { return g_bound != 0 ? g_bound : IX_JOURNAL_BOUND; }

int sync_data(wfils& phys) {
  const int rc = ixrefsave(phys.fd);
  if (rc == 0) phys.unsynced = false;
  return rc;
}

// F's bytes durable, then the journal empty: in this order, since until F
// is synced only the entries hold the groups' writes. F bears no write
// outside a group while an entry is live, so a cut between the two
// replays entries that F already matches.
int checkpoint(wfils& phys) {
  if (phys.journal_unfinished) return IX_FLUSH_FAILED;
  if (!phys.journal_live) return 0;
  ++g_checkpoints;
  int rc = sync_data(phys);
  if (rc == 0)
    rc = ixsysio(IX_IO_WRITE, phys.journal_fd, 0, const_cast<std::uint8_t*>(kZeroHeader), IX_JOURNAL_HEADER, nullptr);
  if (rc == 0) rc = ixrefsave(phys.journal_fd);
  if (rc != 0) return rc;
  phys.journal_live = false;
  phys.journal_end = 0;
  return 0;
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
    // replayed it, so it holds nothing valid at its start. Its older
    // entries further on carry sequence numbers of another run, which a
    // new entry's could be followed by: they go.
    fd = ixjrnopen(name.c_str(), false);
    if (fd >= 0 && ixjrnempty(fd) != 0) {
      ixjrnclose(fd);
      return IX_FLUSH_FAILED;
    }
  }
  if (fd < 0) return IX_OPEN_FAILED;
  phys.journal_fd = fd;
  phys.journal_end = 0;
  return 0;
}

}  // namespace

std::string ixjournalname(const char* name) { return std::string(name == nullptr ? "" : name) + ":redo"; }

int ixjournalput(wfils& phys, const std::vector<std::uint8_t>& entry) {
  if (phys.journal_unfinished) return IX_FLUSH_FAILED;
  if (entry.size() > kLargestJournal) return IX_SHORT_WRITE;
  if (const int rc = open_journal(phys); rc != 0) return rc;
  if (entry.size() > kLargestJournal - phys.journal_end)
    if (const int rc = checkpoint(phys); rc != 0) return rc;
  // Appended: the live entries before it stay whole whatever a cut does
  // to this write.
  int rc = ixsysio(IX_IO_WRITE, phys.journal_fd, phys.journal_end, const_cast<std::uint8_t*>(entry.data()),
                   static_cast<std::uint32_t>(entry.size()), nullptr);
  if (rc == 0) rc = ixrefsave(phys.journal_fd);
  phys.journal_end += static_cast<std::uint32_t>(entry.size());
  phys.journal_live = true;
  // Unfinished from here until its writes in place are done; a failed
  // write or sync of the entry too, which may be on disk all the same:
  // only the next open's replay can tell. Going on would either append
  // after an entry that may be valid or write over it with a sequence
  // number that no longer follows, and a replay would then stop short of
  // later commits.
  phys.journal_unfinished = true;
  return rc;
}

int ixjournaldone(wfils& phys) {
  phys.journal_unfinished = false;
  if (phys.journal_end > bound()) return checkpoint(phys);
  return 0;
}

int ixjournalsync(wfils& phys) {
  // A sync promises every write made before it, a node put off included.
  if (int rc = ixhdrbatchnodes(); rc != 0) return rc;
  if (phys.journal_unfinished) return IX_FLUSH_FAILED;
  if (phys.journal_live) return checkpoint(phys);
  return sync_data(phys);
}

int ixjournalwritethrough(wfils& phys) {
  if (!phys.journal_live) return 0;
  return checkpoint(phys);
}

bool ixjournallive(const wfils& phys) { return phys.journal_live; }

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
    bool replayed = false;
    std::uint64_t at = 0;
    std::uint64_t sequence = 0;
    ixjournalentry entry;
    while (rc == 0 && at < size && ixjournaldecode(bytes.get() + at, size - at, entry)) {
      if (replayed && entry.sequence != sequence + 1) break;
      ixwritenoted();
      for (const ixjournalextent& e : entry.extents)
        if (rc == 0 && e.length != 0)
          rc = ixsysio(IX_IO_WRITE, phys.fd, e.position, const_cast<std::uint8_t*>(e.bytes), e.length, nullptr);
      replayed = true;
      sequence = entry.sequence;
      at += entry.length;
    }
    if (rc == 0 && replayed) {
      rc = ixrefsave(phys.fd);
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
    rc = checkpoint(phys);
    if (rc == 0) rc = ixjrnremove(ixjournalname(phys.name).c_str());
  }
  ixjrnclose(phys.journal_fd);
  phys.journal_fd = -1;
  phys.journal_live = false;
  phys.journal_end = 0;
  return rc;
}

int ixjournalremove(const char* name) { return ixjrnremove(ixjournalname(name).c_str()); }

bool ixjournalexists(const char* name) { return ixjrnpresent(ixjournalname(name).c_str()); }

unsigned ixjournalcheckpoints() { return g_checkpoints; }
void ixjournalsetbound(std::uint32_t bytes) { g_bound = bytes; }
