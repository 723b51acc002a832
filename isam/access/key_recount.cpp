/*
 * Walks a data file's records and then the keys of each index in its key map, comparing each total
 * with the count in that file's header. A header is written only where the two differ, so a
 * consistent set costs reads alone. Data file and index headers are changed through different
 * paths, each holding its own protection around the write. The first error ends the run, and
 * corrections made up to then stay.
 */
#include "isam/access/key_recount.h"

#include <vector>

#include "isam/access/isam_find.h"
#include "isam/access/isam_record.h"
#include "isam/access/isam_tables.h"
#include "isam/control/fcb_lock.h"
#include "isam/control/file_control.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/core/isam_error.h"
#include "isam/record/data_header.h"
#include "isam/record/record_io.h"
#include "isam/tree/key_search.h"
#include "isam/tree/node_buffer.h"

namespace {

// The keys the index's nodes hold, or the walk's error.
int count_keys(std::int16_t filno, wfils& index, std::uint32_t& count) {
  std::vector<std::uint8_t> key(index.hdr.key_length);
  count = 0;
  // A zero position ends the walk both at the last key and on an error, so the engine error
  // returned below tells the two apart. An empty index gives count 0.
  for (std::uint32_t at = FRSKEY(filno, key.data()); at != 0; at = NXTKEY(filno, key.data())) ++count;
  return ixWNGV->uerr_cod;
}

// The records a fixed-length data file holds, walked in physical order.
int count_records(std::int16_t datfile, const wfils& file, std::uint32_t& count) {
  std::vector<std::uint8_t> record(file.hdr.record_length);
  count = 0;
  // Running out of records is the normal end, also for an empty file; any other nonzero code
  // abandons the count.
  for (int rc = FRSREC(datfile, record.data()); rc != IX_NO_MORE; rc = NXTREC(datfile, record.data())) {
    if (rc != 0) return rc;
    ++count;
  }
  return 0;
}

// Under the header's lock, as every count change is made: the header is read
// again first, since only its count may be put right.
int store_count(wfils& index, std::uint32_t count) {
  if (const int rc = LOCK(index.write_pos, index); rc != 0) return rc;
  int rc = redhdr(index, IX_REDHDR_REREAD);
  // The comparison uses the header just read again, so nothing is written if it meanwhile came to
  // hold the walked number.
  if (rc == 0 && index.hdr.active_count != count) {
    index.hdr.active_count = count;
    rc = wrthdr(index);
  }
  // The lock is given back even when the read or write failed, and that earlier error takes
  // precedence over one from unlocking.
  const int unlock = UNLOCK(index.write_pos, index);
  return rc != 0 ? rc : unlock;
}

}  // namespace

int RECOUNTSET(std::int16_t datfile, int* changed) {
  if (changed != nullptr) *changed = 0;
  ierr(0, datfile);
  ixisamentry* data = nullptr;
  wfils* file = ixisamany(datfile, &data);
  if (file == nullptr) return ixWNGV->isam_err;
  if (file->hdr.file_type == IX_TYPE_FIXED) {
    std::uint32_t count = 0;
    if (const int rc = count_records(datfile, *file, count); rc != 0) return ierr(rc, datfile);
    const std::uint32_t stored = DATENT(datfile);
    // A count of 0 is a valid answer, so failure is read from the engine error instead.
    if (ixWNGV->uerr_cod != 0) return ierr(ixWNGV->uerr_cod, datfile);
    if (stored != count) {
      ixhdrchange change(*file);
      // With 7 stored and 6 walked, the header gets 6 and `changed` goes up by one, but only once
      // status, write and release have all succeeded.
      int rc = change.status();
      if (rc == 0) {
        file->hdr.active_count = count;
        rc = change.write();
      }
      if (rc == 0) rc = change.release();
      if (rc != 0) return ierr(rc, datfile);
      if (changed != nullptr) ++*changed;
    }
  }
  // The map ends at its end mark or, when full, after IX_MAX_INDEXES entries.
  for (int i = 0; i < IX_MAX_INDEXES && data->key_map[i] != IX_KEYMAP_END; ++i) {
    const auto filno = static_cast<std::int16_t>(data->key_map[i]);
    wfils* index = tstfnm(filno);
    if (index == nullptr) return ierr(ixWNGV->uerr_cod, filno);
    std::uint32_t count = 0;
    if (const int rc = count_keys(filno, *index, count); rc != 0) return ierr(rc, filno);
    const std::uint32_t stored = IDXENT(filno);
    if (ixWNGV->uerr_cod != 0) return ierr(ixWNGV->uerr_cod, filno);
    if (stored == count) continue;
    if (const int rc = store_count(*index, count); rc != 0) return ierr(rc, filno);
    if (changed != nullptr) ++*changed;
  }
  return ierr(0, datfile);
}
