/*
 * Moves bytes between callers' buffers and physical files, and opens, closes and syncs the
 * descriptors for it. ictio, ixio and ictioview all end in transfer_bytes, which finds the
 * physical file, makes sure it is open, then offers a record read to the page cache and a write to
 * the held writes before it turns to the platform. mbclos empties those layers in a fixed order
 * before it gives the descriptor up.
 */
#include "isam/control/fcb_io.h"

#include <atomic>

#include "isam/control/header_io.h"
#include "isam/control/held_writes.h"
#include "isam/control/page_cache.h"
#include "isam/control/redo_journal.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/core/status_log.h"
#include "isam/platform/file_io.h"
#include "isam/platform/file_open.h"
#include "isam/platform/sys_code.h"

namespace {

constexpr uint32_t kTwoGigabytes = 0x7FFFFFFFu;
constexpr int kTrafficMarks = 0x0030 | IX_IOM_READ_RECORD;

std::atomic<uint64_t> g_writes{0};

int count_mode(const wfils& file) { return file.permanent ? IX_MODE_PERMANENT : 0; }

// ictio and ictioview: `view`, when given, is where the bytes read are.
int transfer_bytes(int mode, wfils& file, uint32_t position, void* buffer, uint32_t length, uint32_t* transferred,
                   const uint8_t** view) {
  if (transferred != nullptr) *transferred = 0;
  wfils* phys = ixphys(file);
  if (phys == nullptr) return uerr(IX_MEMBER_NO_HOST);
  // Nodes and headers put off to a batch's end are the file's bytes already.
  if (int rc = ixhdrbatchtouch(*phys, position, length); rc != 0) return uerr(rc);
  uerr(0);
  // ixswitch also puts the file at the front of the list; a file that is open but not on the list
  // stays off it.
  if (phys->state == IX_FCB_VIRTUAL) {
    if (int rc = ixswitch(*phys); rc != 0) return uerr(rc);
  } else if (ixlruon(*phys)) {
    ixlruadd(*phys);
  }
  // Leaves only the direction: 33 (0x21) and 17 (0x11) both become 1, while 16 and 64 become 0.
  const int transfer = mode & ~kTrafficMarks;
  if ((transfer & IX_IOM_WRITE) && length > kTwoGigabytes) {
    ixrcvlog("Warning: write size request > 2GB", 0);
    ixrcvlog(phys->name, 0);
  }
  // Only a miss goes on to the platform; any other result, an error included, is final.
  if ((mode & IX_IOM_READ_RECORD) && transfer == IX_IOM_READ && ixpagecacheable(*phys)) {
    if (int rc = ixpageread(*phys, position, buffer, length, transferred, view); rc != IX_PAGE_MISS)
      return uerr(rc);
  }
  const bool index = file.hdr.file_type == IX_TYPE_INDEX;
  if (transfer & IX_IOM_WRITE) {
    // Counted before the write is tried, so bytes remembered under the old count are distrusted
    // even if the write fails part-way.
    ixwritenoted();
    int held = 0;
    if (ixholding(*phys)) ixpagekeep(*phys, position, length);
    // True means the write was dealt with here, with its result in `held`, and the platform is not
    // called.
    if (ixholdwrite(*phys, file, position, buffer, length, &held)) {
      if (transferred != nullptr && held == 0) *transferred = length;
      ixpagewritten(*phys, position, buffer, length, held == 0, index);
      return uerr(held);
    }
    // A failure here gives the write up before the file's own bytes are touched.
    if (int rc = ixjournalwritethrough(*phys); rc != 0) return uerr(rc);
    ixnotewritten(*phys);
  }
  uint32_t moved = 0;
  int rc = ixsysio(transfer, phys->fd, position, buffer, length, &moved);
  if (!(transfer & IX_IOM_WRITE) && ixholding(*phys)) {
    // Held writes are the file's bytes, those past its end on disk too.
    ixholdpatch(*phys, position, buffer, length, &moved);
    // If a read of 100 bytes gets 60 from the disk and held writes supply the other 40, it is
    // complete and the short-read error is dropped; at 80 it would stay.
    if (moved == length && rc == IX_SHORT_READ) {
      rc = 0;
      ixsetsyscode(0);
    }
  }
  if (transferred != nullptr) *transferred = moved;
  if (transfer & IX_IOM_WRITE) ixpagewritten(*phys, position, buffer, length, rc == 0, index);
  return uerr(rc);
}

}  // namespace

uint64_t ixwritecount() { return g_writes.load(std::memory_order_relaxed); }

void ixwritenoted() { g_writes.fetch_add(1, std::memory_order_relaxed); }

int ictio(int mode, wfils& file, uint32_t position, void* buffer, uint32_t length,
          uint32_t* transferred) {
  return transfer_bytes(mode, file, position, buffer, length, transferred, nullptr);
}

int ictioview(wfils& file, uint32_t position, void* scratch, uint32_t length, const uint8_t** bytes) {
  *bytes = static_cast<const uint8_t*>(scratch);
  // `bytes` already points at `scratch`, so only a read answered from a cached page has to change
  // it.
  return transfer_bytes(IX_IOM_READ_RECORD, file, position, scratch, length, nullptr, bytes);
}

int ixio(int mode, wfils& file, uint32_t position, void* buffer, int32_t length) {
  if (length < 0) return uerr(IX_NEGATIVE_LENGTH);
  // The length comes from `file` itself, not from its physical file, so a member uses its own.
  const uint32_t n = length == 0 ? file.hdr.record_length : static_cast<uint32_t>(length);
  return ictio(mode, file, position, buffer, n, nullptr);
}

int mbopen(wfils& file, const char* name, int mode) {
  file.fd = ixrefopen(name, mode);
  return file.fd;
}

int mbcrat(wfils& file, int mode) { return mbcratx(file, file.name, mode); }

int mbcratx(wfils& file, const char* name, int mode) {
  file.fd = ixrefcrat(name, mode);
  // A journal left by a file of this name deleted before belongs to no file.
  if (file.fd >= 0) ixjournalremove(name);
  return file.fd;
}

int mbclos(wfils& file) {
  if (file.fd < 0) return 0;
  // What the file holds reaches it in write-ahead order before it goes.
  int spilled = ixhdrbatchnodes();
  // The call runs before the condition is tested, so every step is carried out and the first error
  // is the one kept.
  if (const int held = ixholdclosing(file); spilled == 0) spilled = held;
  if (const int journal = ixjournalclosing(file); spilled == 0) spilled = journal;
  ixpagedrop(file);
  // Header bytes remembered under the old descriptor epoch stop counting here.
  ixhdrepochnext();
  int rc = ixrefclos(file.fd, count_mode(file));
  file.fd = -1;
  file.lock_count = 0;   // closing the description released them
  // The close's own error wins over an earlier one. The descriptor is gone either way, so a second
  // call returns 0.
  return rc != 0 ? rc : spilled;
}

int ixlclose(wfils& file) { return mbclos(file) == 0 ? 0 : IX_CLOSE_FAILED; }

int mbsave(wfils& file) {
  wfils* phys = ixphys(file);
  if (phys == nullptr || phys->fd < 0) return 0;
  // A holding file is synced at its barriers (isam/control/held_writes.h).
  if (ixholding(*phys)) return 0;
  return ixjournalsync(*phys);
}
