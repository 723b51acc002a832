#include "isam/access/isam_set.h"
#include "isam/access/isam_tables.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"
#include "isam/core/registry.h"
#include "isam/file/file_delete.h"
#include "isam/file/file_open_close.h"

namespace {

constexpr std::uint16_t kNotDeletable = IX_FM_SHARED | IX_FM_READONLY;

bool is_open(const wfils* f) {
  return f != nullptr && (f->state == IX_FCB_OPEN || f->state == IX_FCB_VIRTUAL || f->state == IX_FCB_OTHER);
}

// Calls `visit`(number, block) for every index file of set `datfile` in
// key-map order (host indexes only: further members go with their host);
// the block is null when the number never had one and may be free. Every
// entry of the key map, members included, is given to `entry`.
template <typename Host, typename Entry>
void walk_index_files(int datfile, Host visit, Entry entry) {
  const ixisamentry* data = ixisament(datfile);
  if (data == nullptr) return;
  int skip = 0;
  for (int i = 0; i < IX_MAX_INDEXES; ++i) {
    const std::uint16_t k = data->key_map[i];
    if (static_cast<std::int16_t>(k) < 0) break;
    entry(k);
    if (skip > 0) {
      --skip;
      continue;
    }
    wfils* f = ixfcbat(k);
    if (is_open(f) && f->hdr.member_number != 0) continue;
    if (is_open(f)) skip = f->hdr.member_count;
    visit(k, f);
  }
}

}  // namespace

int chkxisam(int datfile) {
  wfils* data = tstfnm(datfile);
  if (data == nullptr) return -ierr(ixerror(), datfile);
  if (data->hdr.file_mode & kNotDeletable) return -ierr(uerr(IX_CANNOT_DELETE), datfile);
  int count = 1;
  int error = 0;
  walk_index_files(
      datfile,
      [&](int k, wfils* f) {
        if (error != 0) return;
        if (!is_open(f)) {
          error = ierr(uerr(IX_FILNO_NOT_OPEN), k);
        } else if (f->hdr.file_mode & kNotDeletable) {
          error = ierr(uerr(IX_CANNOT_DELETE), k);
        } else {
          ++count;
        }
      },
      [](int) {});
  return error != 0 ? -error : count;
}

int ishtifil(int datfile, int close) {
  ierr(IX_NO_ERROR, 0);
  wfils* data = tstfnm(datfile);
  if (data == nullptr) return ierr(ixerror(), datfile);
  if (close == 0 && chkxisam(datfile) < 0) return ixWNGV->isam_err;
  const bool superfile_host = data->hdr.superfile_kind == IX_KIND_HOST;

  int kept = close != 0 ? CLSFIL(datfile, 0) : DELFIL(datfile);
  int kept_file = datfile;
  // Indexes of a data file that could not be deleted stay on disk: they
  // still describe it.
  const bool delete_indexes = close == 0 && kept == 0;
  ixisamclose(datfile);

  walk_index_files(
      datfile,
      [&](int k, wfils* f) {
        if (f != nullptr && !is_open(f)) return;
        const int e = f == nullptr ? IX_FILNO_NOT_OPEN : delete_indexes ? DELFIL(k) : CLSFIL(k, 0);
        if (e != 0 && kept == 0) {
          kept = e;
          kept_file = k;
        }
      },
      [](int k) { ixisamclose(k); });
  if (ixisamentry* e = ixisament(datfile)) e->key_map[0] = IX_KEYMAP_END;
  if (superfile_host) ixisamclose(datfile + 1);
  return ierr(uerr(kept), kept != 0 ? kept_file : 0);
}

int CLRFIL(std::int16_t datfile) { return ishtifil(datfile, 1); }
int DELRFIL(std::int16_t datfile) { return ishtifil(datfile, 0); }

int CLIFIL(ifil* def) {
  if (def == nullptr) return ierr(IX_NO_DEFINITION, 0);
  const int e = ishtifil(def->result_filno, 1);
  if (e == 0) def->result_filno = -1;
  return e;
}

int DELIFIL(ifil* def) {
  if (def == nullptr) return ierr(IX_NO_DEFINITION, 0);
  const int e = ishtifil(def->result_filno, 0);
  if (e == 0) def->result_filno = -1;
  return e;
}
