/*
 * Creates a data file and its index files from a definition and leaves them open as one set. The
 * public calls narrow down to CREIFILz, which checks the definition, picks a run of file numbers,
 * creates the data file at d and index i at d + 1 + i, and finally stores the definition in the
 * data file unless the mode declines it. Once the data file exists, a later failure deletes what
 * was made and hands the caller the first error.
 */
#include <cstring>

#include "isam/access/definition_store.h"
#include "isam/access/isam_set.h"
#include "isam/access/isam_set_links.h"
#include "isam/access/isam_tables.h"
#include "isam/access/key_source.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"
#include "isam/core/registry.h"
#include "isam/file/file_create.h"
#include "isam/file/file_delete.h"

namespace {

// The index files of a definition: which index starts each, and how many
// further members follow it.
struct Grouping {
  int host_of[IX_MAX_INDEXES] = {};   // index that starts the file index i lies in
  int members[IX_MAX_INDEXES] = {};   // for an index that starts a file: its further members
};

bool starts_file(const ifil& def, int i) { return i == 0 || def.indexes[i].index_file_name != nullptr; }

// An index without a file name of its own joins the file of the index before it, whose host is
// already known because the loop runs upwards. Names a, null, null, b give host_of 0, 0, 0, 3 and
// members[0] = 2.
Grouping group_indexes(const ifil& def) {
  Grouping g;
  for (int i = 0; i < def.index_count; ++i) {
    g.host_of[i] = starts_file(def, i) ? i : g.host_of[i - 1];
    if (g.host_of[i] != i) ++g.members[g.host_of[i]];
  }
  return g;
}

// Removes what a failed create made: the data file, and the index files
// created for indexes `last` down to 0. The failure's ISAM error is kept.
void undo_create(ifil& def, int d, int last, const bool* created) {
  const int error = ixWNGV->isam_err;
  const int error_file = ixWNGV->isam_fil;
  def.result_filno = -1;
  DELFIL(d);
  ixisamclear(d);
  for (int i = last; i >= 0; --i) {
    // Only indexes that start a file are marked in created; members lie inside their host's file,
    // so they need just their table entry cleared.
    if (created[i]) DELFIL(d + 1 + i);
    ixisamclear(d + 1 + i);
  }
  ierr(error, error_file);
  uerr(error);
}

}  // namespace

int CREIFIL(ifil* def) { return CREIFILX(def, nullptr, nullptr, 0, nullptr, nullptr); }

int CREIFILX(ifil* def, const char* data_ext, const char* index_ext, std::uint32_t value,
             const char* text32, const char* text10) {
  ifilblk blk;
  if (int e = setifil(blk, def, data_ext, index_ext, value, text32, text10)) return ierr(e, 0);
  return CREIFILz(blk);
}

int CREIFILz(ifilblk& blk) {
  ierr(IX_NO_ERROR, 0);
  if (ixWNGV == nullptr || !ixWNGV->isam_initialised) return ierr(uerr(IX_NOT_INITIALISED), 0);
  ifil* def = blk.def;
  if (def == nullptr || def->file_name == nullptr) return ierr(IX_NO_DEFINITION, 0);
  const int n = def->index_count;
  if (n < 0 || n > IX_MAX_INDEXES) return ierr(IX_TOO_MANY_INDEXES, def->data_filno);
  if (n > 0 && def->indexes == nullptr) return ierr(IX_NO_DEFINITION, def->data_filno);

  const int d = filrng(def->data_filno, n, def->data_mode);
  // filrng reports failure as the negated error code, hence the sign change.
  if (d < 0) return ierr(-d, def->data_filno);
  const Grouping g = group_indexes(*def);

  ixsetnames names;
  ixsetnamesof(blk, names);

  if (int e = CREDAT(d, names.data_name, def->record_length, def->data_extension, def->data_mode)) return ierr(e, d);
  def->result_filno = static_cast<std::int16_t>(d);
  ixisament(d)->row.state = IX_ISAM_OPEN;

  if (n == 0) {
    ixisament(d)->key_map[0] = IX_KEYMAP_END;
    if (def->data_mode & IX_DM_SUPERFILE) ixisament(d + 1)->row.state = IX_ISAM_OPEN;
  }

  bool created[IX_MAX_INDEXES] = {};
  for (int i = 0; i < n; ++i) {
    const int k = d + 1 + i;
    const iidx& x = def->indexes[i];
    int e = 0;
    if (g.host_of[i] == i) {
      const char* name = x.index_file_name != nullptr ? x.index_file_name : names.index_name;
      e = CREIDX(k, name, static_cast<std::uint16_t>(x.key_length), static_cast<std::uint8_t>(x.key_type),
                 static_cast<std::uint8_t>(x.duplicates), g.members[i], def->index_extension,
                 static_cast<std::uint16_t>(def->index_mode));
      // Marked before the steps below, so that a failing key map, sequence or pad byte still gets
      // this new file deleted.
      created[i] = e == 0;
    } else {
      // The member number counts from the host: with host_of 0, 0, 0, 3, index 2 becomes member 2
      // of file d + 1.
      e = CREMEM(d + 1 + g.host_of[i], static_cast<std::uint16_t>(x.key_length),
                 static_cast<std::uint8_t>(x.key_type), static_cast<std::uint8_t>(x.duplicates),
                 i - g.host_of[i]);
    }
    // undo_create and the return below take the code from isam_err, so a failure must be recorded
    // there first.
    if (e != 0) ierr(e, k);
    if (e == 0) e = setimap(i, *def);
    if (e == 0 && x.alt_sequence != nullptr && (e = ixsetidxseq(k, x.alt_sequence)) != 0) ierr(e, k);
    if (e == 0 && x.pad_byte != nullptr && (e = ixsetidxpad(k, *x.pad_byte)) != 0) ierr(e, k);
    if (e != 0) {
      undo_create(*def, d, i, created);
      return ixWNGV->isam_err;
    }
    ixkeyrowschanged();
    ixisament(k)->row.state = IX_ISAM_OPEN;
  }
  // A full map has no slot left for the end mark; walks over it stop at IX_MAX_INDEXES instead.
  if (n > 0 && n < IX_MAX_INDEXES) ixisament(d)->key_map[n] = IX_KEYMAP_END;

  if (def->data_mode & IX_DM_NO_DEFINITION) return ierr(IX_NO_ERROR, 0);
  const bool default_index_name = n > 0 && def->indexes[0].index_file_name == nullptr;
  if (ixrstdef(d, def, names.data_ext, default_index_name ? names.index_ext : nullptr) != 0) {
    undo_create(*def, d, n - 1, created);
    return ixWNGV->isam_err;
  }
  return ierr(IX_NO_ERROR, 0);
}
