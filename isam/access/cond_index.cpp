/*
 * Keeps the conditions of indexes as one list per data file, stored in that file as a resource and
 * held in parsed form in its control block. Reading fetches the resource, strips its head, splits
 * the rows and parses their texts against a catalog of the record layout and field names. Every
 * change to the stored list goes through PUTCRES, which parses the new list before it writes, so
 * resource and control block change together. A temporary condition bypasses the resource and
 * hangs on the index's own control block. Errors travel in the instance's error fields, which
 * several results need beside them to be understood.
 */
#include "isam/access/cond_index.h"

#include <bit>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "isam/access/isam_tables.h"
#include "isam/access/key_source.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/isam_error.h"
#include "isam/core/registry.h"
#include "isam/store/definition_block.h"
#include "isam/store/resources.h"

namespace {

// The failure answer of GETCRES: 0, the error left as the ISAM error.
std::int32_t no_contents(int error, int filno) {
  ierr(error, filno);
  return 0;
}

bool shared_or_read_only(const wfils& f) { return (f.hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) != 0; }

// The list contents of open data file `d`. 0 with `out` empty and *exists
// false when the file has no list (or no resources); otherwise 0 or the
// resource layer's error (83 no memory), left in the instance.
int read_list(int d, ixslotimage& out, bool* exists) {
  *exists = false;
  out = ixslotimage{};
  std::uint32_t info[3] = {};
  const ixresid id{0, IX_CIDX_RESOURCE, nullptr, 0};
  // Asks for the description alone first, because the buffer for the contents can be sized only
  // once the total length is known.
  if (GETRES(d, id, info, sizeof info, IX_GR_EXACT | IX_GR_INFO) == 0) {
    const int e = ixWNGV->uerr_cod;
    // A file without the resource, or without resources at all, simply has no conditions, so the
    // error is cleared and `exists` stays false.
    if (e == IX_RES_NOT_FOUND || e == IX_RES_NOT_ENABLED) return uerr(0);
    return e;
  }
  const std::uint32_t total = info[2];
  // Without this test the unsigned subtraction below would wrap to a huge length for a resource
  // shorter than its head.
  if (total < IX_CIDX_RES_HEAD) return uerr(IX_COND_TOO_LONG);
  ixslotimage whole;
  if (!ixslotalloc(whole, total)) return uerr(IX_ISAM_NO_MEMORY);
  if (GETRES(d, id, whole.bytes.get(), total, IX_GR_EXACT) == 0) return ixWNGV->uerr_cod;
  if (!ixslotalloc(out, total - IX_CIDX_RES_HEAD)) return uerr(IX_ISAM_NO_MEMORY);
  std::memcpy(out.bytes.get(), whole.bytes.get() + IX_CIDX_RES_HEAD, out.length);
  *exists = true;
  return uerr(0);
}

// The catalog of data file `d`'s stored layout and names. 0 or the engine error.
int catalog_of(int d, isam::expr::FieldCatalog& out) {
  wfils* f = tstfnm(d);
  if (f == nullptr) return ixWNGV->uerr_cod;
  ixslotimage names;
  const int e = ixdefblk().read_slot(d, IX_SLOT_NAMES, names);
  // Whatever kept the names from being read, the caller sees the one error that the layout is
  // needed.
  if (e != 0 || f->record_layout == nullptr) return uerr(IX_COND_NEEDS_LAYOUT);
  return uerr(ixcidxcatalog({f->record_layout.get(), f->record_layout_len}, names.span(), out));
}

// The index's data file and key number from the ISAM tables; 614 without them.
int index_row(int k, ixisamrow** row) {
  // The row handed back is the table's own, not a copy, so the flags UPDCIDX sets through it take
  // effect in the table.
  ixisamentry* e = ixisament(k);
  if (e == nullptr || e->row.data_file < 0 || e->row.key_number < 0) return IX_COND_NO_DATA_FILE;
  *row = &e->row;
  return 0;
}

// The stored branch of UPDCIDX: the list with row {key, L, 0} set, replaced
// or (L = 0) removed. Returns the ISAM error.
int update_stored(int k, int d, std::uint16_t key, std::string_view text) {
  // L counts the closing zero: a text of 10 characters gives 11. That leaves 0 free to mean
  // removal.
  const std::uint32_t L = text.empty() ? 0 : static_cast<std::uint32_t>(text.size() + 1);
  ixslotimage old;
  bool exists = false;
  if (int e = read_list(d, old, &exists); e != 0) return ierr(e, d);
  ixcidxlist list;
  if (exists) {
    if (int e = ixcidxread(old.span(), list); e != 0) return ierr(uerr(e == IX_DEF_ALLOC ? IX_ISAM_NO_MEMORY : e), d);
  }
  int found = -1;
  for (std::uint16_t r = 0; r < list.n; ++r)
    if (list.rows[r].key_number == key) {
      found = r;
      break;
    }
  // Removing a condition that is not there succeeds without touching the file.
  if (found < 0 && L == 0) return ierr(0, 0);

  // The new text padded with zeros up to the space it gets.
  std::vector<std::uint8_t> padded;
  std::vector<ixcidxnewrow> rows;
  std::uint16_t n = list.n;
  std::uint32_t size = 0;
  try {
    // The rows hold spans into `old`, not copies, so `old` must live until ixcidxwrite has run.
    for (const ixcidxrow& row : list.rows)
      rows.push_back({row.key_number, row.text_space, row.word, old.span().subspan(row.text_at, row.text_space)});
    // A text that fits keeps the row's old space, so nothing after it has to grow. With a space of
    // 20 and L of 11, the row stays 20 bytes: 10 of text and 10 zeros. The cast loses nothing,
    // since UPDCIDX refuses texts of 65535 characters or more and L is thus at most 65535.
    const std::uint16_t space = (found >= 0 && L <= list.rows[found].text_space) ? list.rows[found].text_space
                                                                                  : static_cast<std::uint16_t>(L);
    padded.assign(space, 0);
    std::memcpy(padded.data(), text.data(), text.size());
    const ixcidxnewrow fresh{key, space, 0, padded};
    if (found < 0) {
      // The first condition of a file pays for the list head as well as for its row; later ones
      // add just a row and their text.
      size = rndsiz(list.used + L + (exists ? IX_CIDX_ROW : IX_CIDX_HEAD + IX_CIDX_ROW));
      rows.insert(rows.begin() + n, fresh);
      ++n;
    } else if (L == 0) {
      // With its last row gone the list has no reason to exist, and null contents make PUTCRES
      // delete the resource.
      if (rows.size() == 1) return ierr(PUTCRES(d, nullptr, 0), d);
      rows.erase(rows.begin() + found);
      --n;
      size = old.length;
    } else if (L <= list.rows[found].text_space) {
      // Just the text changes here; the row's key number, space and word stay as they were.
      rows[found].space = padded;
      size = old.length;
    } else {
      rows[found] = fresh;
      // Only the growth is added: with 100 bytes used, a space of 20 and L of 31, 111 bytes are
      // needed before rounding.
      size = rndsiz(list.used + L - list.rows[found].text_space);
    }
  } catch (const std::bad_alloc&) {
    return ierr(uerr(IX_ISAM_NO_MEMORY), k);
  }
  if (size == 0) return ierr(uerr(IX_COND_TOO_LONG), d);
  ixslotimage fresh;
  if (!ixslotalloc(fresh, size)) return ierr(uerr(IX_ISAM_NO_MEMORY), k);
  ixcidxwrite(fresh.bytes.get(), n, rows);
  return ierr(PUTCRES(d, fresh.bytes.get(), fresh.length), d);
}

}  // namespace

// Parses one text as if it were a list of a single row. Answers 1, or 0 with the reason in
// uerr_cod. `text` must not be null. With `out` given the caller owns the parsed set; without it
// the call is a mere syntax check and the set is freed here.
int testparse(int filno, const char* text, int key_number, cifil** out) {
  if (out != nullptr) *out = nullptr;
  isam::expr::FieldCatalog catalog;
  if (int e = catalog_of(filno, catalog); e != 0) return 0;
  const std::string_view t(text);
  ixcidxlist list;
  list.n = 1;
  try {
    // Only the text's place and length matter to the parse; its space is not stored.
    list.rows.push_back({static_cast<std::uint16_t>(key_number), 0, 0, 0,
                         static_cast<std::uint32_t>(t.size())});
  } catch (const std::bad_alloc&) {
    uerr(IX_DEF_ALLOC);
    return 0;
  }
  int error = 0;
  cifil* set = ixinitcidx({reinterpret_cast<const std::uint8_t*>(text), t.size() + 1}, list, catalog, &error);
  if (set == nullptr) {
    uerr(error != 0 ? error : IX_COND_PARSE);
    return 0;
  }
  if (out != nullptr)
    *out = set;
  else
    ixfreecidx(set);
  uerr(0);
  return 1;
}

// A null answer means either no list or a failure, and uerr_cod tells which: it is 0 when the file
// has no list. The caller owns the returned set.
cifil* ixigetcidx(int filno) {
  ixslotimage contents;
  bool exists = false;
  if (read_list(filno, contents, &exists) != 0 || !exists) return nullptr;
  ixcidxlist list;
  if (int e = ixcidxread(contents.span(), list); e != 0) {
    uerr(e);
    return nullptr;
  }
  // Leaving before the catalog is read lets a file with no conditions do without a layout.
  if (list.rows.empty()) return nullptr;
  isam::expr::FieldCatalog catalog;
  if (catalog_of(filno, catalog) != 0) return nullptr;
  int error = 0;
  cifil* set = ixinitcidx(contents.span(), list, catalog, &error);
  uerr(error);
  return set;
}

// The old set is dropped before the new one is read, so after a failed load the file has no
// conditions in memory. Answers 0 for a file without a list too.
int ixldcidx(int filno) {
  wfils* f = tstfnm(filno);
  if (f == nullptr) return ixWNGV->uerr_cod;
  f->conditions.reset();
  f->conditions.reset(ixigetcidx(filno));
  return ixWNGV->uerr_cod;
}

// Goes by the set loaded in the control block and does not read the resource.
std::uint16_t ixchkcidx(int filno, int key_number) {
  wfils* f = ixfcbat(filno);
  if (f == nullptr || f->hdr.file_type == IX_TYPE_INDEX) return 0;
  return ixcidxhas(f->conditions.get(), key_number) ? IX_KEYF_STORED_COND : 0;
}

int PUTCRES(int filno, const void* data, std::uint32_t length) {
  wfils* f = tstfnm(filno);
  if (f == nullptr) return ixWNGV->uerr_cod;
  if (f->hdr.file_type == IX_TYPE_INDEX) return uerr(IX_WRONG_FILE_TYPE);
  if (shared_or_read_only(*f)) return uerr(IX_SHARED_OR_RO);
  ierr(0, 0);
  std::uint32_t info[3] = {};
  const ixresid id{0, IX_CIDX_RESOURCE, nullptr, 0};
  bool exists = GETRES(filno, id, info, sizeof info, IX_GR_EXACT | IX_GR_INFO) != 0;
  // Only a missing resource is accepted here. Unlike in read_list, a file that cannot hold
  // resources is an error, as there is nowhere to put the list.
  if (!exists && ixWNGV->uerr_cod != IX_RES_NOT_FOUND) return ixWNGV->uerr_cod;

  const std::span<const std::uint8_t> contents(static_cast<const std::uint8_t*>(data), data == nullptr ? 0 : length);
  // The length test comes before the bytes are looked at, so null or short contents are never
  // indexed. Four zero bytes at the start also count as an empty list.
  const bool no_rows = data == nullptr || length < IX_CIDX_HEAD ||
                       (contents[0] | contents[1] | contents[2] | contents[3]) == 0;
  if (no_rows) {
    int e = exists ? DELRES(filno, 0, IX_CIDX_RESOURCE) : 0;
    f->conditions.reset();
    return uerr(e);
  }
  // Checked before anything is written: a list the load would refuse must
  // not reach the file, where it would fail every later open.
  ixcidxlist list;
  if (int e = ixcidxread(contents, list); e != 0) return uerr(e);
  isam::expr::FieldCatalog catalog;
  if (int e = catalog_of(filno, catalog); e != 0) return e;
  int error = 0;
  // Owned from the start, so that each early return below frees the set.
  std::unique_ptr<cifil, ixcifilfree> set(ixinitcidx(contents, list, catalog, &error));
  if (error != 0) return uerr(error);

  ixslotimage whole;
  if (!ixslotalloc(whole, length + IX_CIDX_RES_HEAD)) return uerr(IX_ISAM_NO_MEMORY);
  ixcidxreshead(whole.bytes.get());
  std::memcpy(whole.bytes.get() + IX_CIDX_RES_HEAD, contents.data(), list.used);
  const int e = exists ? UPDRES(filno, whole.bytes.get(), whole.length) : ADDRES(filno, whole.bytes.get(), whole.length);
  if (e != 0) return uerr(e);
  // Installed only after the write succeeded; when it fails, the conditions in force stay those of
  // before.
  f->conditions = std::move(set);
  return uerr(0);
}

// Answers the length of the contents even when nothing is copied, so a caller can ask with a null
// buffer first. For contents of 120 bytes, a buffer of 100 is left untouched and the answer is
// still 120.
std::int32_t GETCRES(int filno, std::uint32_t length, void* buffer) {
  if (tstfnm(filno) == nullptr) return no_contents(ixWNGV->uerr_cod, filno);
  ixslotimage contents;
  bool exists = false;
  if (int e = read_list(filno, contents, &exists); e != 0) return no_contents(e, filno);
  if (!exists) return no_contents(uerr(IX_RES_NOT_FOUND), filno);
  if (buffer != nullptr && length >= contents.length) std::memcpy(buffer, contents.bytes.get(), contents.length);
  return static_cast<std::int32_t>(contents.length);
}

std::int32_t GETCIDX(int index_filno, std::uint32_t length, char* buffer) {
  if (tstfnm(index_filno) == nullptr) return ixWNGV->uerr_cod;
  // The result may be a length or an error code, so the ISAM error is cleared here to let a caller
  // tell them apart.
  ierr(0, 0);
  ixisamrow* row = nullptr;
  if (int e = index_row(index_filno, &row); e != 0) return ierr(e, index_filno);
  const int d = row->data_file;
  if (tstfnm(d) == nullptr) return ierr(ixWNGV->uerr_cod, d);
  ixslotimage contents;
  bool exists = false;
  if (int e = read_list(d, contents, &exists); e != 0) return ierr(e, d);
  // No list is an ordinary answer here, not an error as in GETCRES.
  if (!exists) return 0;
  ixcidxlist list;
  if (int e = ixcidxread(contents.span(), list); e != 0)
    return ierr(uerr(e == IX_DEF_ALLOC ? IX_ISAM_NO_MEMORY : e), d);
  for (std::uint16_t r = 0; r < list.n; ++r) {
    const ixcidxrow& x = list.rows[r];
    if (x.key_number != row->key_number) continue;
    // Includes the closing zero: a text of 10 characters needs 11 bytes, and a smaller buffer
    // receives nothing.
    const std::uint32_t needed = x.text_length + 1;
    if (buffer != nullptr && length >= needed) std::memcpy(buffer, contents.bytes.get() + x.text_at, needed);
    return static_cast<std::int32_t>(needed);
  }
  return 0;
}

int UPDCIDX(int index_filno, const char* text) {
  wfils* index = tstfnm(index_filno);
  if (index == nullptr) return ixWNGV->uerr_cod;
  ixkeysdue(*index);   // formed under the condition it was read under
  ierr(0, 0);
  ixisamrow* row = nullptr;
  if (int e = index_row(index_filno, &row); e != 0) return ierr(e, index_filno);
  const int d = row->data_file;
  wfils* data = tstfnm(d);
  if (data == nullptr) return ierr(ixWNGV->uerr_cod, d);
  const bool temporary = (index->hdr.flags & IX_HDRF_TEMP_COND) != 0;
  // A temporary condition writes nothing to the data file, so it is allowed on a shared or
  // read-only one.
  if (!temporary && shared_or_read_only(*data)) return ierr(uerr(IX_SHARED_OR_RO), d);

  const std::string_view t(text == nullptr ? "" : text);
  // A row's text space is 16 bits wide: a longer text cannot be stored.
  if (!temporary && t.size() >= 0xFFFF) return ierr(uerr(IX_COND_TOO_LONG), d);
  cifil* parsed = nullptr;
  // The stored branch passes no place for the set: the text is only checked, and PUTCRES later
  // parses it again with the whole list.
  if (!t.empty() && testparse(d, text, row->key_number, temporary ? &parsed : nullptr) == 0)
    return ierr(ixWNGV->uerr_cod, d);

  if (temporary) {
    ixkeyrowschanged();
    // The index takes ownership of the set; an empty text leaves `parsed` null and so removes the
    // temporary condition.
    index->conditions.reset(parsed);
    if (parsed != nullptr)
      row->key_flags |= IX_KEYF_TEMP_COND;
    else
      row->key_flags &= static_cast<std::uint16_t>(~(IX_KEYF_STORED_COND | IX_KEYF_TEMP_COND));
    return ierr(0, 0);
  }
  const int e = update_stored(index_filno, d, static_cast<std::uint16_t>(row->key_number), t);
  // The row's flags follow the file, so a failed update leaves them alone.
  if (e == 0) {
    ixkeyrowschanged();
    if (!t.empty())
      row->key_flags |= IX_KEYF_STORED_COND;
    else
      row->key_flags &= static_cast<std::uint16_t>(~(IX_KEYF_STORED_COND | IX_KEYF_TEMP_COND));
  }
  return e;
}
