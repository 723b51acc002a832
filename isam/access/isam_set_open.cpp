/*
 * Opens a data file with its index files, either from a definition the caller holds or from the
 * one stored in the data file. Both ways end in open_set, which gives index i the number d + 1 +
 * i, fills the key map, compares each index with the definition and closes everything again on a
 * failure. OPNRFIL must open the data file first to read its definition; it then adjusts the names
 * and modes and checks where the index names lead before any index file is opened.
 */
#include <cstring>

#include "isam/access/definition_store.h"
#include "isam/access/isam_set.h"
#include "isam/access/isam_set_names.h"
#include "isam/access/isam_tables.h"
#include "isam/access/key_source.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"
#include "isam/core/registry.h"
#include "isam/file/file_open_close.h"
#include "isam/format/file_header.h"
#include "isam/platform/byte_routines.h"
#include "isam/store/definition_block.h"
#include "isam/store/definition_image.h"

namespace {

constexpr std::size_t kOpenNameMax = 254;

bool starts_file(const ifil& def, int i) { return i == 0 || def.indexes[i].index_file_name != nullptr; }

// Further members the definition gives the index file that index i starts.
int further_members(const ifil& def, int i) {
  // Counts up to the next index that names its own file: names a, null, null, b give 2 for index 0
  // and 0 for index 3.
  int m = 0;
  for (int j = i + 1; j < def.index_count && !starts_file(def, j); ++j) ++m;
  return m;
}

// Closes what a failed open opened: the data file and the index files of
// indexes `last` down to 0, keeping the failure's ISAM error.
void undo_open(ifil& def, int d, int last, const bool* opened) {
  // Saved because the closes below can record results of their own; both codes are put back at the
  // end.
  const int error = ixWNGV->isam_err;
  const int error_file = ixWNGV->isam_fil;
  def.result_filno = -1;
  CLSFIL(d, 0);
  ixisamclear(d);
  if (def.data_mode & IX_DM_SUPERFILE) ixisamclear(d + 1);
  for (int i = last; i >= 0; --i) {
    // Members are never marked as opened, since their host's file is the one to close.
    if (opened[i]) CLSFIL(d + 1 + i, 0);
    ixisamclear(d + 1 + i);
  }
  ierr(error, error_file);
  uerr(error);
}

// The open of a set. `opened` is the data file's number when OPNRFIL has
// opened it already, else -1; `data_name` (when given) is the name to open
// the data file by instead of the one built from the definition.
int open_set(ifilblk& blk, int opened, const char* data_name) {
  ierr(IX_NO_ERROR, 0);
  if (ixWNGV == nullptr || !ixWNGV->isam_initialised) return ierr(uerr(IX_NOT_INITIALISED), 0);
  ifil* def = blk.def;
  if (def == nullptr || def->file_name == nullptr) return ierr(IX_NO_DEFINITION, 0);
  const int n = def->index_count;

  ixsetnames names;
  ixsetnamesof(blk, names);
  char* const name = names.data_name;
  int d = opened;
  // Rows of a set whose data file was opened beforehand carry this state; the branch below
  // replaces it when open_set opens the data file itself.
  std::int16_t state = IX_ISAM_DATA_OPENED;
  if (opened < 0) {
    def->result_filno = -1;
    if (data_name != nullptr) cpynbuf(name, data_name, sizeof names.data_name);
    if (n < 0 || n > IX_MAX_INDEXES) return ierr(IX_TOO_MANY_INDEXES, def->data_filno);
    d = filrng(def->data_filno, n, def->data_mode);
    if (d < 0) return ierr(-d, def->data_filno);
    state = IX_ISAM_OPEN;
  }
  // Repeated for the path that arrives with an open data file and skips the block above. The count
  // bounds the key map and opened_index, so it must be in range before either is used.
  if (n < 0 || n > IX_MAX_INDEXES) return ierr(IX_TOO_MANY_INDEXES, d);
  if (n > 0 && def->indexes == nullptr) return ierr(IX_NO_DEFINITION, d);

  if (opened < 0) {
    if (int e = OPNFIL(d, name, def->data_mode)) return ierr(e, d);
    def->result_filno = static_cast<std::int16_t>(d);
  }
  wfils* data = tstfnm(d);
  if (data == nullptr) return ierr(ixWNGV->uerr_cod, d);
  // The file's header decides whether records vary in length; the definition is brought into line
  // with it.
  if (data->hdr.file_mode & IX_FM_VARIABLE) def->data_mode |= IX_DM_VARIABLE;

  ixisament(d)->row.state = state;
  if (n == 0) {
    ixisament(d)->key_map[0] = IX_KEYMAP_END;
    if (def->data_mode & IX_DM_SUPERFILE) ixisament(d + 1)->row.state = state;
    return ierr(IX_NO_ERROR, 0);
  }

  bool opened_index[IX_MAX_INDEXES] = {};
  for (int i = 0; i < n; ++i) {
    const int k = d + 1 + i;
    const iidx& x = def->indexes[i];
    int e = 0;
    if (starts_file(*def, i)) {
      const char* file = x.index_file_name != nullptr ? x.index_file_name : names.index_name;
      if ((e = OPNFIL(k, file, def->index_mode)) != 0) {
        ierr(e, k);
      } else {
        opened_index[i] = true;
        // The file must hold as many members as the definition expects: three indexes sharing one
        // file need a member_count of 2.
        if (tstfnm(k)->hdr.member_count != further_members(*def, i)) e = ierr(IX_MEMBER_COUNT, d);
      }
    }
    if (e == 0) {
      ixkeyrowschanged();
      ixisament(k)->row.state = state;
      // Checked for members as well as hosts, since each index has its own number. A different key
      // length or duplicate setting means that the file does not belong to this definition.
      if (const wfils* index = ixfcbat(k); index != nullptr && index->state != IX_FCB_FREE &&
                                            (index->hdr.key_length != static_cast<std::uint16_t>(x.key_length) ||
                                             index->hdr.duplicates != x.duplicates))
        e = ierr(IX_SET_MISMATCH, k);
    }
    if (e == 0) e = setimap(i, *def);
    if (e != 0) {
      undo_open(*def, d, i, opened_index);
      return ixWNGV->isam_err;
    }
  }
  if (n < IX_MAX_INDEXES) ixisament(d)->key_map[n] = IX_KEYMAP_END;
  if (def->data_mode & IX_DM_SUPERFILE) ixisament(d + 1)->row.state = state;
  return ierr(IX_NO_ERROR, 0);
}

// Strips `ext` from the end of `name` when the name ends with it: the rest
// is the definition's file name, to which the open appends the extensions.
void strip_extension(char* name, const char* ext) {
  const std::size_t n = std::strlen(name);
  std::size_t e = std::strlen(ext);
  bool blanks = true;
  for (std::size_t i = 0; i < e; ++i) blanks = blanks && ext[i] == ' ';
  if (blanks || e > n) return;
  // With extension .dat, a/cust.dat becomes a/cust, and ixiflnam later appends .dat again. Without
  // this step the extension would appear twice.
  if (ixrt_filcmp(name + n - e, ext) == 0) name[n - e] = '\0';
}

// Refuses with 12 any index file name the set would open outside the data
// file's place: a stored definition is not trusted to name other files.
int check_index_places(const ifilblk& blk, const char* open_name, int d) {
  const ifil& def = *blk.def;
  char default_name[IX_FILE_NAME_MAX + 1];
  ixiflnam(blk, default_name, 1, nullptr);
  for (int i = 0; i < def.index_count; ++i) {
    // Members open no file of their own, so only the names that start a file matter.
    if (!starts_file(def, i)) continue;
    const char* file = def.indexes[i].index_file_name != nullptr ? def.indexes[i].index_file_name : default_name;
    if (!ixinplace(open_name, file)) return ierr(uerr(IX_OPEN_FAILED), d + 1 + i);
  }
  return 0;
}

}  // namespace

// Reads the stored definition of open file d and unpacks it into view. The bytes are first copied
// into the caller's image, because the local slot is gone on return. Returns 0 or an error code
// and leaves recording the ISAM error to the caller.
int ixrdefifil(int d, ixslotimage& image, char* data_ext, char* index_ext, isam::ifilview& view) {
  ixslotimage slot;
  if (int e = ixdefblk().read_slot(d, IX_SLOT_DEFINITION, slot)) return e;
  const wfils* data = tstfnm(d);
  if (data == nullptr) return ixWNGV->uerr_cod;
  const std::optional<int> n = isam::image_index_count(slot.span());
  if (!n) return IX_DEF_TOO_LARGE;
  if (*n < 0 || *n > IX_MAX_INDEXES) return IX_TOO_MANY_INDEXES;
  // Files without the long-definition feature get spare room behind the slot's bytes, one
  // long-minus-short difference for each index, so three indexes add three times that difference.
  const std::uint32_t room = (data->hdr.features & isam::kFeatureLongDefinition) != 0
                                 ? 0
                                 : (isam::kDefinitionLongEntry - isam::kDefinitionShortEntry) *
                                       static_cast<std::uint32_t>(*n);
  if (!ixslotalloc(image, slot.length + room)) return IX_DEF_NO_MEMORY;
  std::memcpy(image.bytes.get(), slot.bytes.get(), slot.length);
  return isam::makifil(image.span(), data->hdr.features, data_ext, index_ext, view, nullptr);
}

int OPNIFIL(ifil* def) { return OPNIFILX(def, nullptr, nullptr, nullptr); }

int OPNIFILX(ifil* def, const char* data_ext, const char* index_ext, const char* text10) {
  ifilblk blk;
  if (int e = setifil(blk, def, data_ext, index_ext, 0, nullptr, text10)) return ierr(e, 0);
  return OPNIFILz(blk);
}

int OPNIFILz(ifilblk& blk) { return open_set(blk, -1, nullptr); }

int OPNRFILX(std::int16_t filno, const char* name, std::int16_t mode) { return OPNRFIL(filno, name, mode); }

// Returns the data file's number, or -1 with the reason in the instance's error fields, unlike the
// OPNIFIL calls, which return the error code itself.
int OPNRFIL(std::int16_t filno, const char* name, std::int16_t mode) {
  ierr(IX_NO_ERROR, 0);
  if (ixWNGV == nullptr || !ixWNGV->isam_initialised) {
    ierr(uerr(IX_NOT_INITIALISED), 0);
    return -1;
  }
  if (name == nullptr || name[0] == '\0') {
    ierr(uerr(IX_NO_FILE_NAME), filno);
    return -1;
  }
  // A longer name would have to be cut, and the cut name is another file.
  if (std::strlen(name) > kOpenNameMax) {
    ierr(uerr(IX_NAME_TOO_LONG), filno);
    return -1;
  }
  char open_name[kOpenNameMax + 1];
  cpynbuf(open_name, name, sizeof open_name);

  // Only the data file's number is asked for here, as the number of indexes is unknown until the
  // definition has been read.
  const int d = filrng(filno, 0, static_cast<std::uint16_t>(mode));
  if (d < 0) {
    ierr(-d, filno);
    return -1;
  }
  if (int e = OPNFIL(d, open_name, mode)) {
    ierr(e, d);
    return -1;
  }
  // Closes before recording, so that the error left behind is the one that caused the failure and
  // not the result of the close.
  auto fail_closing = [d](int error) {
    CLSFIL(d, 0);
    ierr(uerr(error), d);
    return -1;
  };

  ixslotimage image;
  isam::ifilview view;
  ifilblk blk;
  if (int e = ixrdefifil(d, image, blk.data_ext, blk.index_ext, view)) return fail_closing(e);
  ifil& def = view.def;
  blk.def = &def;

  ixindexnames rooted;
  if (int e = chkifilnp(open_name, def, rooted)) return fail_closing(e);
  def.data_mode = static_cast<std::uint16_t>(mode);
  // Index files get the caller's mode without the variable-length bit.
  def.index_mode = static_cast<std::int16_t>(mode & ~IX_FM_VARIABLE);
  def.data_filno = filno;

  char file_name[kOpenNameMax + 1];
  bool renumber = false;
  if (def.index_count > 0) {
    cpynbuf(file_name, open_name, sizeof file_name);
    strip_extension(file_name, blk.data_ext);
    def.file_name = file_name;
    if (check_index_places(blk, open_name, d) != 0) {
      // Kept across the close, including the number of the index whose name was refused.
      const int e = ixWNGV->isam_err;
      const int at = ixWNGV->isam_fil;
      CLSFIL(d, 0);
      ierr(uerr(e), at);
      return -1;
    }
    // Asks whether the numbers after d are free: with d = 4 and three indexes, 5, 6 and 7. If not,
    // a number the caller chose is an error, while a negative filno lets the set move, so the data
    // file is closed and open_set picks a new run.
    if (filrng(d + 1, def.index_count - 1, 0) < 0) {
      if (filno >= 0) return fail_closing(IX_FILNO_IN_USE);
      CLSFIL(d, 0);
      renumber = true;
    }
  }
  if (!renumber) def.result_filno = static_cast<std::int16_t>(d);
  // Callers tell the failures apart by the engine error.
  if (open_set(blk, renumber ? -1 : d, renumber ? open_name : nullptr) != 0) {
    uerr(ixWNGV->isam_err);
    return -1;
  }
  return def.result_filno;
}
