/*
 * Turns a position into a lock number and takes or releases that single lock on the physical file.
 * Each entry point returns 0 at once for a file that takes no locks; otherwise record_lock_number
 * or node_lock_number computes the number and apply makes the platform call and keeps lock_count.
 * A release must name the same file and position as the lock, as the number is worked out afresh
 * each time.
 */
#include "isam/control/fcb_lock.h"

#include <cerrno>

#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/platform/byte_lock.h"
#include "isam/platform/sys_code.h"

namespace {

constexpr uint32_t kVariableUnit = 10;
// Member numbers run from 0 to 31, so node locks that start at 32 stay clear of the header locks.
constexpr uint32_t kNodeLockBase = 32;

bool takes_locks(const wfils& file) {
  return (file.hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) != 0;
}

bool variable_host(const wfils& phys) { return phys.hdr.file_type == IX_TYPE_VARIABLE; }

// The lock number of a record or header; false when the header gives no
// unit to divide by (the open refuses such files).
bool record_lock_number(wfils& file, uint32_t position, uint32_t& n) {
  // With unit 10, positions 1230 to 1239 share lock 123; with a record length of 128, position
  // 1280 gives lock 10.
  uint32_t unit = kVariableUnit;
  if (!ixsupmember(file)) {
    if (file.hdr.file_type == IX_TYPE_FIXED) unit = file.hdr.record_length;
    else if (file.hdr.file_type == IX_TYPE_INDEX) unit = file.hdr.node_size;
  }
  if (unit == 0) return false;
  n = position / unit;
  return true;
}

bool node_lock_number(wfils& index, wfils& phys, uint32_t position, uint32_t& n) {
  if (ixsupmember(index) || variable_host(phys)) {
    n = position / kVariableUnit;
  } else if (position == index.hdr.header_position + isam::kShortHeaderSize) {
    // Dividing could give two headers within one node size the same number; the member number
    // keeps them apart.
    n = index.hdr.member_number;
  } else {
    if (index.hdr.node_size == 0) return false;
    n = position / index.hdr.node_size + kNodeLockBase;
  }
  return true;
}

// Takes (mode 0 or 1) or releases (mode 2) lock n on the physical file,
// reopening a virtually closed file first. 0 or `error`.
int apply(wfils& file, bool number_ok, uint32_t n, int mode, int error) {
  wfils* phys = ixphys(file);
  if (phys == nullptr) return uerr(IX_MEMBER_NO_HOST);
  if (!number_ok) {
    // No platform call was made that could leave a code, so one is set here.
    ixsetsyscode(EINVAL);
    return uerr(error);
  }
  if (phys->state == IX_FCB_VIRTUAL) {
    if (mode == IX_LOCK_RELEASE) return uerr(error);   // its locks went with the description
    if (int rc = ixswitch(*phys); rc != 0) return uerr(rc);
  }
  if (lockfile(phys->fd, mode, n, 1) != 0) return uerr(error);
  if (mode == IX_LOCK_RELEASE) {
    // The count is kept on the physical file, so locks of all its members add up there, and it
    // never drops below zero.
    if (phys->lock_count > 0) --phys->lock_count;
  } else {
    ++phys->lock_count;
  }
  return 0;
}

}  // namespace

int DLOCK(uint32_t position, wfils& file, int) {
  if (!takes_locks(file)) return 0;
  uint32_t n = 0;
  const bool ok = record_lock_number(file, position, n);
  const int mode = position == file.hdr.header_position ? IX_LOCK_WAIT : IX_LOCK_TRY;
  return apply(file, ok, n, mode, IX_LOCKED);
}

int RLOCK(uint32_t position, wfils& file) {
  if (!takes_locks(file)) return 0;
  uint32_t n = 0;
  const bool ok = record_lock_number(file, position, n);
  // Tries once even at the header position, where DLOCK would wait.
  return apply(file, ok, n, IX_LOCK_TRY, IX_LOCKED);
}

int UDLOCK(uint32_t position, wfils& file) {
  if (!takes_locks(file)) return 0;
  uint32_t n = 0;
  const bool ok = record_lock_number(file, position, n);
  return apply(file, ok, n, IX_LOCK_RELEASE, IX_UNLOCK_FAILED);
}

int LOCK(uint32_t position, wfils& index) {
  if (!takes_locks(index)) return 0;
  wfils* phys = ixphys(index);
  if (phys == nullptr) return uerr(IX_MEMBER_NO_HOST);
  uint32_t n = 0;
  // The number depends on the physical file's type, so the host is looked up before apply does so
  // again.
  const bool ok = node_lock_number(index, *phys, position, n);
  return apply(index, ok, n, IX_LOCK_WAIT, IX_NODE_LOCK_FAILED);
}

int UNLOCK(uint32_t position, wfils& index) {
  if (!takes_locks(index)) return 0;
  wfils* phys = ixphys(index);
  if (phys == nullptr) return uerr(IX_MEMBER_NO_HOST);
  uint32_t n = 0;
  const bool ok = node_lock_number(index, *phys, position, n);
  // UDLOCK does not undo a node lock: with a node size of 1024, position 4096 is lock 36 here but
  // 4 there.
  return apply(index, ok, n, IX_LOCK_RELEASE, IX_NODE_UNLOCK_FAILED);
}
