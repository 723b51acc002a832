/*
 * Starts and ends the ISAM level for the current instance. Starting registers a default instance
 * when none exists, then sets up the level with the caller's sizes. Ending closes the files in two
 * passes over the file numbers, then takes down the ISAM tables and the user level, and reports
 * the first close error.
 */
#include "isam/access/isam_set.h"
#include "isam/access/isam_set_links.h"
#include "isam/access/isam_tables.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"
#include "isam/core/registry.h"
#include "isam/file/file_open_close.h"
#include "isam/file/initialise.h"

namespace {

constexpr std::int16_t kProfileDefault = 33;

bool closes_last(const wfils& f) {
  return f.hdr.superfile_kind == IX_KIND_HOST || f.hdr.superfile_kind == IX_KIND_NAME_INDEX;
}

}  // namespace

int INTISAMX(std::int16_t index_buffers, std::int16_t file_numbers, std::int16_t sectors,
             std::int16_t data_buffers, std::int16_t user_profile) {
  if (ixWNGV == nullptr) {
    if (int rc = REGISAM(IX_DEFAULT_INSTANCE); rc != 0) return rc;
  }
  ierr(IX_NO_ERROR, 0);
  const int rc = ixiisam(index_buffers, file_numbers, sectors, data_buffers, user_profile);
  return ierr(rc, 0);
}

int INTISAM(std::int16_t index_buffers, std::int16_t file_numbers, std::int16_t sectors) {
  // The index buffer count serves for the data buffers too.
  return INTISAMX(index_buffers, file_numbers, sectors, index_buffers, kProfileDefault);
}

int CLISAM() {
  // Closing a level that was not started counts as success.
  if (ixWNGV == nullptr || !ixWNGV->isam_initialised) {
    uerr(0);
    return 0;
  }
  ixfreeretrievals();
  ierr(IX_NO_ERROR, 0);
  int first_error = 0;
  // Superfile hosts and their member-name indexes go last: a member's close
  // writes through its host.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < ixWNGV->nfils; ++i) {
      ixisamentry* e = ixisament(i);
      if (e == nullptr || e->row.state == IX_ISAM_CLOSED) continue;
      wfils* f = ixfcbat(i);
      const bool open = f != nullptr && tstfnm(i) != nullptr;
      if (open && (f->host != f || f->hdr.member_number != 0)) continue;   // closes with its host
      if (open && closes_last(*f) != (pass == 1)) continue;
      int further = 0;
      if (open) {
        // The file numbers after this one that closed along with it: member_count 2 on file 4 ends
        // rows 4, 5 and 6.
        further = f->hdr.superfile_kind == IX_KIND_HOST ? 1 : f->hdr.member_count;
        // A failed close does not stop the walk; later errors are dropped.
        if (int rc = CLSFIL(i, 0); rc != 0 && first_error == 0) {
          first_error = rc;
          ierr(rc, i);
        }
      }
      for (int j = i; j <= i + further; ++j) ixisamclose(j);
    }
  }
  ixfisam();
  STPUSR();
  return uerr(first_error);
}
