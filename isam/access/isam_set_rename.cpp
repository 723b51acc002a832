/*
 * Renames the files of an open set to the names in a definition and then updates the definition
 * stored in the data file. RENIFILz makes all its comparisons before the first rename: every file
 * must be open and deletable, the new names must fit, and the stored definition and open indexes
 * must agree with the caller's. A rename that fails midway is undone for the files already done.
 */
#include <cstring>

#include "isam/access/definition_store.h"
#include "isam/access/isam_set.h"
#include "isam/access/isam_tables.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"
#include "isam/core/registry.h"
#include "isam/core/status_log.h"
#include "isam/file/file_rename.h"
#include "isam/platform/byte_routines.h"
#include "isam/store/definition_block.h"
#include "isam/store/definition_image.h"

namespace {

// One file of the set and the name it had before the rename.
struct Renamed {
  int filno = -1;
  char old_name[IX_FILE_NAME_MAX + 1] = {};
};

bool starts_file(const ifil& def, int i) { return i == 0 || def.indexes[i].index_file_name != nullptr; }

// With these codes the data file simply has no definition to update and the rename goes on; other
// read errors stop it.
bool definition_missing(int e) {
  return e == IX_RES_NOT_ENABLED || e == IX_RES_NOT_FOUND || e == IX_DEF_SLOT_EMPTY;
}

// Renames the first `done` files back; a file that cannot be renamed back
// is written to the status log under its old name.
void rename_back(const Renamed* files, int done) {
  // Last renamed goes first, because a file may have taken a name that an earlier one gave up.
  // After a to x and b to a, the second must return to b before x can become a again.
  for (int i = done - 1; i >= 0; --i) {
    if (int e = ixRENFIL(files[i].filno, files[i].old_name); e != 0) {
      ixrcvlog("Could not undo rename for...", e);
      ixrcvlog(files[i].old_name, 0);
    }
  }
}

}  // namespace

int RENIFIL(ifil* def) { return RENIFILX(def, nullptr, nullptr); }

int RENIFILX(ifil* def, const char* data_ext, const char* index_ext) {
  ifilblk blk;
  if (int e = setifil(blk, def, data_ext, index_ext, 0, nullptr, nullptr)) return ierr(e, 0);
  return RENIFILz(blk);
}

int RENIFILz(ifilblk& blk) {
  ierr(IX_NO_ERROR, 0);
  const ifil* def = blk.def;
  if (def == nullptr || def->file_name == nullptr) return ierr(IX_NO_DEFINITION, 0);
  const int d = def->result_filno;
  if (chkxisam(d) < 0) return ixWNGV->isam_err;
  const int n = def->index_count;
  if (n < 0 || n > IX_MAX_INDEXES || (n > 0 && def->indexes == nullptr)) return ierr(IX_TOO_MANY_INDEXES, d);

  // Entry 0 is the data file, followed by one entry per index file; members add none, so the
  // arrays fit even when every index has its own file.
  Renamed files[1 + IX_MAX_INDEXES];
  const char* new_names[1 + IX_MAX_INDEXES] = {};
  ixsetnames names;
  ixsetnamesof(blk, names);
  // ixiflnam leaves a name empty when it would be too long, which is caught here while nothing has
  // been renamed.
  if (names.data_name[0] == '\0' || (n > 0 && names.index_name[0] == '\0')) return ierr(uerr(IX_NAME_TOO_LONG), d);
  int count = 0;
  files[count].filno = d;
  cpynbuf(files[count].old_name, tstfnm(d)->name, sizeof files[count].old_name);
  new_names[count++] = names.data_name;

  ixslotimage image;
  isam::ifilview stored;
  bool has_definition = false;
  if ((def->data_mode & IX_DM_NO_DEFINITION) == 0) {
    const int e = ixrdefifil(d, image, nullptr, nullptr, stored);
    if (e != 0 && !definition_missing(e)) return ierr(e, d);
    if (e == 0) {
      if (stored.def.index_count != n) return ierr(IX_SET_MISMATCH, d);
      // The stored names must be the new ones, or the set could not be
      // opened from its definition any more.
      stored.def.file_name = def->file_name;
      for (int i = 0; i < n; ++i) stored.def.indexes[i].index_file_name = def->indexes[i].index_file_name;
      has_definition = true;
    }
  }

  const ixisamentry* data = ixisament(d);
  for (int i = 0; i < n; ++i) {
    const int k = data->key_map[i];
    const wfils* index = k == IX_KEYMAP_END ? nullptr : tstfnm(k);
    const iidx& x = def->indexes[i];
    // An index that starts a file in the definition must be member 0 of its open file, and the
    // others must not be.
    if (index == nullptr || index->hdr.key_length != static_cast<std::uint16_t>(x.key_length) ||
        index->hdr.duplicates != x.duplicates || (index->hdr.member_number == 0) != starts_file(*def, i))
      return ierr(IX_SET_MISMATCH, d + 1 + i);
    if (!starts_file(*def, i)) continue;
    files[count].filno = k;
    // Copied, so that rename_back still has the old name whatever the block holds after the
    // rename.
    cpynbuf(files[count].old_name, index->name, sizeof files[count].old_name);
    new_names[count++] = x.index_file_name != nullptr ? x.index_file_name : names.index_name;
  }

  for (int f = 0; f < count; ++f) {
    if (int e = ixRENFIL(files[f].filno, new_names[f]); e != 0) {
      // Files 0 to f - 1 have their new names and go back; file f itself failed and is left out.
      rename_back(files, f);
      return ierr(uerr(e), files[f].filno);
    }
  }
  // Written only after every rename has succeeded, so a rename that was undone leaves the stored
  // definition as it was.
  if (has_definition) {
    const bool default_index_name = n > 0 && def->indexes[0].index_file_name == nullptr;
    if (int e = ixrstdef(d, &stored.def, names.data_ext, default_index_name ? names.index_ext : nullptr)) return ierr(e, d);
  }
  return ierr(IX_NO_ERROR, 0);
}
