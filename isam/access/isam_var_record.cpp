/*
 * Adds, rewrites, deletes and re-reads records of variable-length ISAM data files. Adding and
 * deleting go straight to the routines shared between record kinds; rewriting first settles where
 * the record will lie, then hands the shared rewrite both the new and the old position. Rewriting
 * and re-reading start from the current position kept in the data file's table row.
 */
#include "isam/access/isam_var_record.h"

#include <cstring>

#include "isam/access/isam_record.h"
#include "isam/access/isam_tables.h"
#include "isam/access/key_assembly.h"
#include "isam/control/fcb_lock.h"
#include "isam/control/file_control.h"
#include "isam/control/var_header.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"
#include "isam/core/operations.h"
#include "isam/record/locked_read.h"
#include "isam/record/record_lock.h"
#include "isam/record/space_index.h"
#include "isam/record/var_record.h"

namespace {

// Must be tested before the complement is taken in REDVREC: ~(-10000) is 9999, which would pass
// for an index number.
constexpr std::int16_t kNoImageFormed = -10000;

int isam_error() { return ixWNGV->isam_err; }
int engine_error_for(int filno) { return ierr(ixWNGV->uerr_cod, filno); }

// Joins the free space right after the record at `pos` (total `total`) to
// it when that makes room for `needed` bytes with the header. 1 grown, 0
// left as it was, or minus 146 when the join failed half-way.
int grow_in_place(wfils& file, vrfmt& header, std::uint32_t pos, std::uint32_t needed) {
  const std::uint32_t next = pos + header.total;
  // The 32-bit sum has wrapped, so no space can follow the record.
  if (next < pos) return 0;
  vrfmt free_space;
  if (getvhdr(file, next, free_space) != 0) {
    // An unreadable neighbour only means the record cannot grow here; the error is cleared because
    // the caller goes on to move the record.
    ixWNGV->uerr_cod = 0;
    return 0;
  }
  // Summed in 64 bits so that two large totals cannot wrap. With totals 120 and 80, a need of 180
  // fits and one of 201 does not.
  if (free_space.marker != IX_VMARK_FREE || needed > std::uint64_t{header.total} + free_space.total) return 0;
  if (DLOCK(next, file, 0) != 0) {
    ixWNGV->uerr_cod = 0;
    return 0;
  }
  int result = 0;
  wfils* owner = ixspcowner(file);
  if (owner != nullptr && ixspchas(*owner, free_space.ordinal, free_space.total, next)) {
    // The space leaves the index before the record claims it, so that no
    // failure can leave one space both listed free and part of a record.
    if (ixspcdel(*owner, free_space.ordinal, free_space.total, next, true) != 0) {
      result = -IX_SPACE_REFUSED;
    } else {
      vrfmt grown = header;
      grown.total = header.total + free_space.total;
      if (putvhdr(file, pos, grown) != 0) {
        // The header still has its old total, so the space is listed as free again.
        ixspcadd(*owner, free_space.ordinal, free_space.total, next, true);
        result = -IX_SPACE_REFUSED;
      } else {
        header = grown;
        result = 1;
      }
    }
  }
  UDLOCK(next, file);
  return result;
}

}  // namespace

std::uint32_t chkvsm(std::int16_t datfile) {
  ixisamentry* data = nullptr;
  if (ixisamkind(ixrecordkind::variable, datfile, &data) == nullptr) return 0;
  const std::uint32_t pos = data->row.current_position;
  if (pos == 0) {
    ierr(IX_NO_CURRENT, datfile);
    return 0;
  }
  if (addlok(pos, datfile) != 0) return 0;
  return pos;
}

int ADDVREC(std::int16_t datfile, void* record, std::uint32_t length) {
  return ixaddrec(ixrecordkind::variable, datfile, record, length);
}

int DELVREC(std::int16_t datfile) { return ixdelrec(ixrecordkind::variable, datfile); }

int RWTVREC(std::int16_t datfile, void* record, std::uint32_t length) {
  ierr(0, datfile);
  const std::uint32_t pos = chkvsm(datfile);
  if (pos == 0) return isam_error();
  wfils& file = *tstfnm(datfile);
  if (file.hdr.file_mode & IX_FM_READONLY) return ierr(IX_READ_ONLY, datfile);
  // A record shorter than the fixed part would leave key segments reading
  // past its end.
  if (length < file.hdr.record_length) return ierr(IX_VAR_SHORT, datfile);
  vrfmt header;
  if (getvhdr(file, pos, header) != 0) return engine_error_for(datfile);
  const std::uint64_t needed = std::uint64_t{ixvhdrlen(file)} + length;
  std::uint32_t new_pos = pos;
  // The header counts towards the need: if it took 10 bytes, a length of 100 would stay in a total
  // of 110 but not in one of 109. When the record stays or grows, new_pos remains equal to pos.
  if (needed > header.total) {
    if ((file.hdr.file_mode & IX_FM_SHARED) && (file.hdr.file_mode & IX_FM_USER_LOCKS)) {
      if (int rc = chkutbl(file, IX_LOKREC_WRITE, pos); rc != 0) return ierr(rc, datfile);
    }
    // A need beyond 32 bits would be cut short by the cast, so it counts as not grown.
    const int grown = needed > UINT32_MAX ? 0 : grow_in_place(file, header, pos, static_cast<std::uint32_t>(needed));
    if (grown < 0) return ierr(-grown, datfile);
    if (grown == 0) {
      new_pos = NEWVREC(datfile, length);
      if (new_pos == 0) return engine_error_for(datfile);
      ixWNGV->isam->new_record = true;
      if (addlok(new_pos, datfile) != 0) {
        // Kept before RETVREC, which may leave an error of its own.
        const int rc = isam_error();
        RETVREC(datfile, new_pos);
        return ierr(rc, datfile);
      }
    }
  }
  return ixrwtrec(ixrecordkind::variable, datfile, static_cast<std::uint8_t*>(record), new_pos, pos, length);
}

int REDVREC(std::int16_t datfile, void* buffer, std::int32_t buffer_length) {
  ierr(0, datfile);
  const int lock_kind = ixreadlockmode(ixclrlockon());
  ixisamentry* data = nullptr;
  wfils* file = ixisamkind(ixrecordkind::variable, datfile, &data);
  if (file == nullptr) return isam_error();
  const std::uint32_t pos = data->row.current_position;
  const std::uint32_t length = prprdv(*file, pos, buffer, buffer_length, 1);
  if (length == 0) return ierr(ixWNGV->uerr_cod == IX_POS_ZERO ? IX_NO_CURRENT : ixWNGV->uerr_cod, datfile);
  if (addlok(pos, datfile) != 0) return isam_error();
  if (lock_kind != 0 && LOKREC(datfile, lock_kind, pos) != 0) return engine_error_for(datfile);
  // Frees the lock only if this call took it. The error code arrives by value, so unlocking cannot
  // replace it.
  auto fail = [&](int rc) {
    if (lock_kind != 0) LOKREC(datfile, IX_LOKREC_FREE, pos);
    return ierr(rc, datfile);
  };
  if (RDVREC(datfile, pos, buffer, buffer_length) != 0) return fail(ixWNGV->uerr_cod);
  ixisamstate& state = *ixWNGV->isam;
  const std::int16_t pending = state.pending_key_check;
  // Cleared before the check, so that a mismatch does not leave it for a later read.
  state.pending_key_check = 0;
  if (pending > 0) {
    const auto keyno = static_cast<std::int16_t>(pending - 1);
    const wfils* index = tstfnm(keyno);
    std::uint8_t rebuilt[IX_FOUND_KEY_SIZE];
    // The length test comes first because it protects both 255-byte buffers. A record that now
    // gives no key counts as changed too.
    if (index == nullptr || index->hdr.key_length > IX_FOUND_KEY_SIZE ||
        frmkey(keyno, static_cast<const std::uint8_t*>(buffer), rebuilt, pos, length) == 0 ||
        std::memcmp(rebuilt, state.found_key, index->hdr.key_length) != 0)
      return fail(IX_REC_CHANGED);
  }
  int which = IX_CURI_ALL;
  // Here the pending value picks the argument: 5 gives 4, -3 gives 2, and 0 keeps IX_CURI_ALL.
  if (file->flags & IX_FCBF_CHANGES_REFUSED) {
    if (pending > 0) which = pending - 1;
    else if (pending == kNoImageFormed) which = IX_CURI_NONE;
    else if (pending < 0) which = ~pending;
  }
  if (int rc = iSETCURI(datfile, pos, buffer, length, which); rc != 0) return fail(rc);
  return ierr(0, datfile);
}
