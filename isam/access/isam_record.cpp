#include "isam/access/isam_record.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "codec/byte_order.h"
#include "isam/access/isam_tables.h"
#include "isam/access/isam_var_record.h"
#include "isam/access/key_assembly.h"
#include "isam/control/file_control.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/core/isam_error.h"
#include "isam/core/operations.h"
#include "isam/platform/byte_routines.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_io.h"
#include "isam/record/record_lock.h"
#include "isam/record/var_record.h"
#include "isam/tree/key_change.h"
#include "isam/tree/key_search.h"

namespace {

constexpr std::uint8_t kLockFlagsNewRecord = IX_LOKF_ISAM | IX_LOKF_HELD;  // NEWREC holds its lock

int isam_error() { return ixWNGV->isam_err; }

// The engine error the last call left, as the ISAM error for `filno`.
int engine_error_for(int filno) { return ierr(ixWNGV->uerr_cod, filno); }

int key_count(const ixisamentry& data) {
  int n = 0;
  while (n < IX_MAX_INDEXES && data.key_map[n] != IX_KEYMAP_END) ++n;
  return n;
}

bool images_equal(const wfils& index, const std::uint8_t* a, const std::uint8_t* b) {
  return std::memcmp(a, b, index.hdr.key_length) == 0;
}

// An index without a current node gets the leftmost leaf when its current
// key follows an image.
void follow_node(wfils& index) {
  if (index.cur_node == 0) {
    index.cur_node = index.hdr.leftmost_leaf;
    index.cur_entry = 1;
  }
}

// The key-level current key follows the current image, so that NXTKEY and
// PRVKEY walk on from the current record.
void follow_image(wfils& index) {
  if (!index.key_image_held[0]) return;
  ixcopy_key(index.key_buffers.get(), ixkeyimage(index, 0), index.hdr.key_length);
  follow_node(index);
}

// The images of `datfile`'s indexes that still wait for the last record
// read, formed before an operation reads or replaces them.
void images_due(std::int16_t datfile) {
  if (wfils* file = ixfcbat(datfile)) ixkeysdue(*file);
}

// Keeps the record the waiting images are formed from; false without memory.
bool keep_record(ixisamentry& data, const std::uint8_t* bytes, std::uint32_t length, std::uint32_t position) {
  try {
    data.due_record.assign(bytes, bytes + length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  data.due_position = position;
  return true;
}

// One index of the key map: its number and open control block with key buffers.
struct key_slot {
  std::int16_t filno;
  wfils* index;
};

key_slot slot_at(const ixisamentry& data, int i) {
  const auto filno = static_cast<std::int16_t>(data.key_map[i]);
  wfils* index = tstfnm(filno);
  if (index != nullptr && !index->key_buffers && ixgetkbf(*index, index->hdr.key_length) != 0) index = nullptr;
  return {filno, index};
}

// A key step can fail after its change has reached the index (a node
// written, the header after it not): the undo must then take that change
// back too. Whether the index holds `image` for `position` tells.
bool holds_key(std::int16_t keyno, const std::uint8_t* image, std::uint32_t position) {
  const std::int16_t saved = ixWNGV->uerr_cod;
  const bool held = EQLKEY(keyno, image) == position;
  ixWNGV->uerr_cod = saved;
  return held;
}

// An undo step that fails: the files may now disagree, which the caller must learn.
void undo_step(int rc, int filno) {
  if (rc != 0) ierr(IX_UNDO_STEP, filno);
}

// Undo of one index's rewrite step: O = current image at `old_position`,
// N = second image at `new_position`.
void undo_rewrite_key(key_slot k, std::uint32_t new_position, std::uint32_t old_position) {
  wfils& x = *k.index;
  const bool has_o = x.key_image_held[0];
  const bool has_n = x.key_image_held[1];
  const std::uint8_t* o = ixkeyimage(x, 0);
  const std::uint8_t* n = ixkeyimage(x, 1);
  const bool equal = has_o && has_n && images_equal(x, o, n);
  if (new_position == old_position) {
    if (!has_o && !has_n) return;
    if (equal) return;
  } else if (!x.hdr.duplicates && equal) {
    undo_step(ADDKEY(k.filno, o, old_position, IX_ADD_REPLACE), k.filno);
    return;
  }
  if (has_o) undo_step(ADDKEY(k.filno, o, old_position, 0), k.filno);
  if (has_n) undo_step(DELCHK(k.filno, n, new_position), k.filno);
}

// The record steps of each kind of data file, all else of an operation
// being the same.
struct record_steps {
  std::int16_t file_type;
  std::uint32_t (*current)(std::int16_t datfile);   // locked as the kind requires
  // `record`: the new record's bytes, which the allocation may write with its space.
  std::uint32_t (*take)(std::int16_t datfile, std::uint32_t length, ixnewrecord* record);
  int (*write)(std::int16_t datfile, std::uint32_t position, std::uint8_t* record, std::uint32_t length);
  int (*free)(std::int16_t datfile, std::uint32_t position);
};

constexpr record_steps kFixedSteps = {
    IX_TYPE_FIXED,
    &chkism,
    [](std::int16_t datfile, std::uint32_t, ixnewrecord* record) { return ixnewrec(datfile, record); },
    [](std::int16_t datfile, std::uint32_t position, std::uint8_t* record, std::uint32_t) {
      return WRTREC(datfile, position, record);
    },
    [](std::int16_t datfile, std::uint32_t position) { return RETREC(datfile, position); },
};

constexpr record_steps kVariableSteps = {
    IX_TYPE_VARIABLE,
    &chkvsm,
    [](std::int16_t datfile, std::uint32_t length, ixnewrecord* record) {
      return ixnewvrec(datfile, length, record);
    },
    [](std::int16_t datfile, std::uint32_t position, std::uint8_t* record, std::uint32_t length) {
      return WRTVREC(datfile, position, record, length);
    },
    [](std::int16_t datfile, std::uint32_t position) { return RETVREC(datfile, position); },
};

const record_steps& steps_of(ixrecordkind kind) {
  return kind == ixrecordkind::variable ? kVariableSteps : kFixedSteps;
}

// The kind of an open data file; a file that is not open counts as fixed.
ixrecordkind kind_of(std::int16_t datfile) {
  const wfils* file = ixfcbat(datfile);
  return file != nullptr && file->hdr.file_type == IX_TYPE_VARIABLE ? ixrecordkind::variable : ixrecordkind::fixed;
}

int free_record(std::int16_t datfile, std::uint32_t position) {
  return steps_of(kind_of(datfile)).free(datfile, position);
}

}  // namespace

bool ixdeferimages = true;

std::uint8_t* ixkeyimage(wfils& index, int slot) {
  return index.key_buffers.get() + (1 + slot) * std::size_t{index.hdr.key_length};
}

wfils* ixisamany(std::int16_t datfile, ixisamentry** entry) {
  wfils* file = tstfnm(datfile);
  if (file == nullptr) {
    engine_error_for(datfile);
    return nullptr;
  }
  ixisamentry* e = ixisament(datfile);
  if (e == nullptr || e->row.state == IX_ISAM_CLOSED || e->row.data_file >= 0 ||
      (file->hdr.file_type != IX_TYPE_FIXED && file->hdr.file_type != IX_TYPE_VARIABLE)) {
    ierr(IX_WRONG_FILE_TYPE, datfile);
    return nullptr;
  }
  if (entry != nullptr) *entry = e;
  return file;
}

wfils* ixisamkind(ixrecordkind kind, std::int16_t datfile, ixisamentry** entry) {
  wfils* file = ixisamany(datfile, entry);
  if (file != nullptr && file->hdr.file_type != steps_of(kind).file_type) {
    ierr(IX_WRONG_FILE_TYPE, datfile);
    return nullptr;
  }
  return file;
}

wfils* ixisamdat(std::int16_t datfile, ixisamentry** entry) { return ixisamkind(ixrecordkind::fixed, datfile, entry); }

std::uint8_t* ixgetmp(std::int16_t keyno) {
  wfils* index = ixfcbat(keyno);
  if (index == nullptr || !index->key_buffers || !index->key_image_held[1]) return nullptr;
  return ixkeyimage(*index, 1);
}

std::uint32_t chkism(std::int16_t datfile) {
  ixisamentry* data = nullptr;
  if (ixisamdat(datfile, &data) == nullptr) return 0;
  if (data->row.current_position == 0) {
    ierr(IX_NO_CURRENT, datfile);
    return 0;
  }
  return data->row.current_position;
}

int addlok(std::uint32_t position, std::int16_t datfile) {
  ixinstblk& inst = *ixWNGV;
  if (inst.uerr_cod != 0) return engine_error_for(datfile);
  ixisamstate& state = *inst.isam;
  const int flags = state.new_record ? kLockFlagsNewRecord : IX_LOKF_ISAM;
  state.new_record = false;
  if (state.lock_mode == 0 || state.lock_mode == 5) return ierr(0, datfile);
  wfils* file = tstfnm(datfile);
  if (file == nullptr) return engine_error_for(datfile);
  return ierr(ixultbl(position, *file, state.lock_mode, flags), datfile);
}

namespace {

// Where a record of the file carries its serial number, -1 when it does not.
std::int32_t serial_offset(std::int16_t datfile) {
  ixisamentry* data = ixisament(datfile);
  wfils* file = ixfcbat(datfile);
  if (data == nullptr || file == nullptr || data->row.serial_segment <= 0) return -1;
  const std::uint32_t offset = static_cast<std::uint32_t>(data->row.serial_segment) - 1;
  if (offset + 4 > file->hdr.record_length) return -1;
  return static_cast<std::int32_t>(offset);
}

}  // namespace

void setsrlpos(std::int16_t datfile, std::uint8_t* record) {
  if (const std::int32_t offset = serial_offset(datfile); offset >= 0)
    codec::store_be32(record + offset, ixWNGV->new_serial);
}

void iundo(int mode, std::int16_t datfile, int count, std::uint32_t new_position,
           std::uint32_t old_position) {
  images_due(datfile);
  if (mode == IX_UNDO_ADD || (mode == IX_UNDO_REWRITE && new_position != old_position))
    undo_step(free_record(datfile, new_position), datfile);
  ixisamentry* data = ixisament(datfile);
  if (data == nullptr) return;
  for (int i = count - 1; i >= 0; --i) {
    const key_slot k = slot_at(*data, i);
    if (k.index == nullptr) {
      ierr(IX_UNDO_STEP, k.filno);
      continue;
    }
    switch (mode) {
      case IX_UNDO_ADD:
        if (k.index->key_image_held[1])
          undo_step(DELCHK(k.filno, ixkeyimage(*k.index, 1), new_position), k.filno);
        break;
      case IX_UNDO_DELETE:
        if (k.index->key_image_held[0])
          undo_step(ADDKEY(k.filno, ixkeyimage(*k.index, 0), old_position, 0), k.filno);
        break;
      case IX_UNDO_REWRITE:
        undo_rewrite_key(k, new_position, old_position);
        break;
    }
  }
}

int addikey(std::int16_t datfile, const std::uint8_t* record, std::uint32_t position, std::uint32_t length) {
  images_due(datfile);
  ixisamentry* data = ixisament(datfile);
  const wfils* file = ixfcbat(datfile);
  if (length == 0) length = file->hdr.record_length;
  const ixknowndata known{datfile, tstfnm(datfile)};
  const int n = key_count(*data);
  // The indexes' headers go together once every key is in: a member's lie
  // one after the other in its host and take one transfer.
  ixhdrbatch headers;
  for (int i = 0; i < n; ++i) {
    const auto keyno = static_cast<std::int16_t>(data->key_map[i]);
    const std::uint8_t* key = ixputk(keyno, record, position, 1, length, known);
    int rc = 0;
    if (key == nullptr) {
      rc = isam_error();
      if (rc == 0) continue;   // the record gets no key in this index
    } else if (ADDKEY(keyno, key, position, 0) != 0) {
      rc = engine_error_for(keyno);
      if (holds_key(keyno, key, position)) ++i;   // the key went in: take it out again
    }
    if (rc != 0) {
      headers.end();
      iundo(IX_UNDO_ADD, datfile, i, position, 0);
      return isam_error();
    }
  }
  // A header that fails is an add that fails as at its own key: every key
  // is taken out again.
  std::int16_t failed = datfile;
  if (const int rc = headers.end(&failed); rc != 0) {
    ierr(rc, failed);
    iundo(IX_UNDO_ADD, datfile, n, position, 0);
    return isam_error();
  }
  data->row.saved_position = position;
  UPDCURI(datfile, IX_UPD_SWAP);
  return -n;
}

int rwtikey(std::int16_t datfile, const std::uint8_t* record, std::uint32_t new_position,
            std::uint32_t old_position, std::uint32_t length) {
  images_due(datfile);
  ixisamentry* data = ixisament(datfile);
  const ixknowndata known{datfile, tstfnm(datfile)};
  const int n = key_count(*data);
  for (int i = 0; i < n; ++i) {
    const key_slot k = slot_at(*data, i);
    auto fail = [&](int rc, int filno, int done) {
      ierr(rc, filno);
      iundo(IX_UNDO_REWRITE, datfile, done, new_position, old_position);
      return isam_error();
    };
    if (k.index == nullptr) return fail(ixWNGV->uerr_cod != 0 ? ixWNGV->uerr_cod : IX_BAD_KEY_NUMBER, k.filno, i);
    wfils& x = *k.index;
    const std::uint8_t* o = x.key_image_held[0] ? ixkeyimage(x, 0) : nullptr;
    const std::uint8_t* nkey = ixputk(k.filno, record, new_position, 1, length, known);
    if (nkey == nullptr && isam_error() != 0) return fail(isam_error(), k.filno, i);
    const bool equal = o != nullptr && nkey != nullptr && images_equal(x, o, nkey);
    if (new_position == old_position && equal) continue;
    if (new_position != old_position && !x.hdr.duplicates && equal) {
      if (ADDKEY(k.filno, nkey, new_position, IX_ADD_REPLACE) != 0)
        return fail(ixWNGV->uerr_cod, k.filno, holds_key(k.filno, nkey, new_position) ? i + 1 : i);
      continue;
    }
    if (nkey != nullptr && ADDKEY(k.filno, nkey, new_position, 0) != 0) {
      const int rc = ixWNGV->uerr_cod;
      // A key that went in is removed with the rest; O is still there.
      if (holds_key(k.filno, nkey, new_position)) undo_step(DELCHK(k.filno, nkey, new_position), k.filno);
      return fail(rc, k.filno, i);
    }
    if (o != nullptr && DELCHK(k.filno, o, old_position) != 0) {
      const int rc = ixWNGV->uerr_cod;
      // O gone all the same: this index is changed through and undone with the others.
      if (!holds_key(k.filno, o, old_position)) return fail(rc, k.filno, i + 1);
      ierr(rc, k.filno);
      if (nkey != nullptr) undo_step(DELCHK(k.filno, nkey, new_position), k.filno);
      iundo(IX_UNDO_REWRITE, datfile, i, new_position, old_position);
      return isam_error();
    }
  }
  return -n;
}

int delikey(std::int16_t datfile, std::uint32_t position) {
  images_due(datfile);
  ixisamentry* data = ixisament(datfile);
  const int n = key_count(*data);
  for (int i = 0; i < n; ++i) {
    const key_slot k = slot_at(*data, i);
    int rc = 0;
    if (k.index == nullptr) {
      rc = ierr(ixWNGV->uerr_cod != 0 ? ixWNGV->uerr_cod : IX_BAD_KEY_NUMBER, k.filno);
    } else if (k.index->key_image_held[0] && DELCHK(k.filno, ixkeyimage(*k.index, 0), position) != 0) {
      rc = engine_error_for(k.filno);
      if (!holds_key(k.filno, ixkeyimage(*k.index, 0), position)) ++i;   // the key went: put it back
    }
    if (rc != 0) {
      iundo(IX_UNDO_DELETE, datfile, i, 0, position);
      return isam_error();
    }
  }
  return -n;
}

int ixaddrec(ixrecordkind kind, std::int16_t datfile, void* record, std::uint32_t length) {
  ierr(0, datfile);
  const record_steps& steps = steps_of(kind);
  const wfils* file = ixisamkind(kind, datfile, nullptr);
  if (file == nullptr) return isam_error();
  if (kind == ixrecordkind::fixed) {
    length = file->hdr.record_length;
  } else if (length < file->hdr.record_length) {
    return ierr(IX_VAR_SHORT, datfile);
  }
  auto* bytes = static_cast<std::uint8_t*>(record);
  ixnewrecord fresh{bytes, serial_offset(datfile)};
  const std::uint32_t position = steps.take(datfile, length, &fresh);
  if (position == 0) return engine_error_for(datfile);
  setsrlpos(datfile, bytes);  // the serial number the record was written with, if it was
  ixWNGV->isam->new_record = true;
  // A record that cannot be entered in the lock table goes back at once:
  // left alone it would stay counted with no key pointing at it.
  if (addlok(position, datfile) != 0) {
    iundo(IX_UNDO_ADD, datfile, 0, position, 0);
    return isam_error();
  }
  if (!fresh.written && steps.write(datfile, position, bytes, length) != 0) {
    engine_error_for(datfile);
    iundo(IX_UNDO_ADD, datfile, 0, position, 0);
    return isam_error();
  }
  if (addikey(datfile, bytes, position, length) > 0) return isam_error();
  if (ixWNGV->opsflags & IX_OPS_UNLOCK_AFTER_ADD) return ierr(LOKREC(datfile, IX_LOKREC_FREE, position), datfile);
  return ierr(0, datfile);
}

int ixrwtrec(ixrecordkind kind, std::int16_t datfile, std::uint8_t* record, std::uint32_t new_position,
             std::uint32_t old_position, std::uint32_t length) {
  const int done = rwtikey(datfile, record, new_position, old_position, length);
  if (done > 0) return done;
  if (steps_of(kind).write(datfile, new_position, record, length) != 0) {
    engine_error_for(datfile);
    iundo(IX_UNDO_REWRITE, datfile, -done, new_position, old_position);
    return isam_error();
  }
  ixisament(datfile)->row.saved_position = new_position;
  UPDCURI(datfile, IX_UPD_SWAP);
  if (new_position != old_position && steps_of(kind).free(datfile, old_position) != 0)
    return engine_error_for(datfile);
  if (ixWNGV->opsflags & IX_OPS_UNLOCK_AFTER_REWRITE)
    return ierr(LOKREC(datfile, IX_LOKREC_FREE, new_position), datfile);
  return ierr(0, datfile);
}

int ixdelrec(ixrecordkind kind, std::int16_t datfile) {
  ierr(0, datfile);
  const record_steps& steps = steps_of(kind);
  const std::uint32_t position = steps.current(datfile);
  if (position == 0) return isam_error();
  const int done = delikey(datfile, position);
  if (done > 0) return done;
  if (steps.free(datfile, position) != 0) {
    engine_error_for(datfile);
    iundo(IX_UNDO_DELETE, datfile, -done, 0, position);
    return isam_error();
  }
  return ierr(0, datfile);
}

int ADDREC(std::int16_t datfile, void* record) { return ixaddrec(ixrecordkind::fixed, datfile, record, 0); }

int RWTREC(std::int16_t datfile, void* record) {
  ierr(0, datfile);
  const std::uint32_t position = chkism(datfile);
  if (position == 0) return isam_error();
  return ixrwtrec(ixrecordkind::fixed, datfile, static_cast<std::uint8_t*>(record), position, position,
                  ixfcbat(datfile)->hdr.record_length);
}

int DELREC(std::int16_t datfile) { return ixdelrec(ixrecordkind::fixed, datfile); }

int iSETCURI(std::int16_t datfile, std::uint32_t position, const void* record, std::uint32_t length,
             int which) {
  return iSETCURI(datfile, position, record, length, which, ixformedkey{});
}

int iSETCURI(std::int16_t datfile, std::uint32_t position, const void* record, std::uint32_t length,
             int which, ixformedkey formed) {
  ierr(0, datfile);
  ixWNGV->uerr_cod = 0;
  ixisamentry* data = nullptr;
  wfils* file = ixisamany(datfile, &data);
  if (file == nullptr) return isam_error();
  return ixsetcuri(datfile, *file, *data, position, record, length, which, formed);
}

namespace {

// The key plan of data file `datfile` (`file`) for a read of `record`:
// every index of its key map with the block it is open in, or none when
// it is not open with key buffers (looked up again at each read), each
// index's kept verdict brought up to date. Leaves every error as it was.
void plan_keys(std::int16_t datfile, wfils& file, const ixisamentry& data, const std::uint8_t* record,
               std::uint32_t length) {
  static_assert(wfils::key_plan::kIndexes == IX_MAX_INDEXES);
  wfils::key_plan& plan = file.read_plan;
  plan = {};
  const ixknowndata known{datfile, &file};
  const int n = key_count(data);
  for (int i = 0; i < n; ++i) {
    wfils::key_plan::step& s = plan.steps[i];
    s.keyno = static_cast<std::int16_t>(data.key_map[i]);
    wfils* index = ixfcbat(s.keyno);
    if (index == nullptr || !index->key_buffers ||
        (index->state != IX_FCB_OPEN && index->state != IX_FCB_VIRTUAL && index->state != IX_FCB_OTHER))
      continue;
    ixkeycertain(s.keyno, *index, record, length, known);
    const wfils::key_verdict& v = index->certain_key;
    if (v.outcome == wfils::key_verdict::never || !ixkeyverdictholds(v, s.keyno, *index) || v.data_file != datfile)
      continue;
    s.index = index;
    s.settle = v.outcome == wfils::key_verdict::forms ? wfils::key_plan::forms : wfils::key_plan::each_record;
    plan.reach = std::max(plan.reach, v.reach);
  }
  plan.count = n;
  plan.file_events = ixWNGV->file_events;
  plan.rows_epoch = ixkeyrow_epoch;
  plan.source = ixkeyrow_source;
}

bool plan_holds(const wfils& file, std::uint32_t length) {
  const wfils::key_plan& plan = file.read_plan;
  return plan.file_events == ixWNGV->file_events && plan.rows_epoch == ixkeyrow_epoch &&
         plan.source == ixkeyrow_source && length >= plan.reach;
}

}  // namespace

int ixsetcuri(std::int16_t datfile, wfils& file, ixisamentry& data, std::uint32_t position, const void* record,
              std::uint32_t length, int which, ixformedkey formed) {
  ierr(0, datfile);
  ixinstblk& inst = *ixWNGV;
  inst.uerr_cod = 0;
  int last_error = 0;
  int last_file = datfile;
  if (which != IX_CURI_NONE && record != nullptr) {
    if (length == 0) length = file.hdr.record_length;
    const auto* bytes = static_cast<const std::uint8_t*>(record);
    const ixknowndata known{datfile, &file};
    bool waiting = false;
    const bool judge = which == IX_CURI_ALL && ixdeferimages && ixkeyreadjudgeable(bytes, length, known);
    // Whether the record is the one the waiting images wait for, byte for
    // byte: asked once, when an index's answer turns on it.
    enum { unasked, differs, same } kept = unasked;
    auto same_as_kept = [&] {
      if (kept == unasked)
        kept = data.due_record.size() == length && std::memcmp(data.due_record.data(), bytes, length) == 0 ? same
                                                                                                           : differs;
      return kept == same;
    };
    auto take_formed = [&](std::int16_t keyno) {
      wfils* index = ixfcbat(keyno);
      index->keys_due = false;   // replaced whole by this record's key
      ixcopy_key(ixkeyimage(*index, 0), formed.bytes, index->hdr.key_length);
      index->key_image_held[0] = true;
      follow_image(*index);
    };
    // What a kept verdict says of the record, or ixputk when it says nothing.
    auto settle = [&](std::int16_t keyno, wfils* index, ixkeyoutlook outlook) {
      if (outlook.outcome == ixkeyoutlook::forms) {
        // The image will be this record's key: it is formed from the copy
        // kept below when first needed (ixkeysdue), and whatever it waited
        // for before is replaced whole.
        index->keys_due = true;
        index->due_null = false;
        follow_node(*index);
        waiting = true;
      } else if (outlook.outcome == ixkeyoutlook::null_key) {
        // No key, as ixputk finds once it has gathered the segments; the
        // current key an image still waiting for left stays.
        ixkeysdue(*index);
        std::memset(ixkeyimage(*index, 0), outlook.empty, outlook.covered);
        index->key_image_held[0] = false;
      } else {
        if (wfils* putk = ixfcbat(keyno)) putk->due_null = false;
        if (ixputk(keyno, bytes, position, 0, length, known) != nullptr) {
          follow_image(*ixfcbat(keyno));
        } else if (isam_error() != 0) {
          last_error = isam_error();
          last_file = keyno;
        }
      }
    };
    auto settle_looked_up = [&](std::int16_t keyno) {
      wfils* index = judge ? tstfnm(keyno) : nullptr;
      settle(keyno, index, index != nullptr ? ixkeycertainkept(keyno, *index, bytes, length, known) : ixkeyoutlook{});
    };
    if (judge && !plan_holds(file, length)) plan_keys(datfile, file, data, bytes, length);
    if (judge && plan_holds(file, length)) {
      const wfils::key_plan& plan = file.read_plan;
      const std::int16_t formed_keyno = formed.bytes != nullptr ? formed.keyno : std::int16_t{-1};
      for (int i = 0; i < plan.count; ++i) {
        const wfils::key_plan::step& s = plan.steps[i];
        if (s.keyno == formed_keyno) {
          take_formed(s.keyno);
          continue;
        }
        if (s.index == nullptr) {
          settle_looked_up(s.keyno);
          continue;
        }
        wfils& index = *s.index;
        const wfils::key_verdict& v = index.certain_key;
        inst.uerr_cod = 0;   // as the lookup of an open index leaves it
        if (s.settle == wfils::key_plan::forms) {
          index.keys_due = true;
          follow_node(index);
          waiting = true;
        } else if (!v.others_form) {
          settle(s.keyno, &index, ixkeyverdictfor(v, bytes));
        } else if (index.cur_node != 0 && (!index.keys_due || index.due_null || same_as_kept())) {
          // Whether the record gets a key here may wait with the image:
          // neither the current node nor the current key the image waits
          // to give (none, or that of a record of the same bytes) turns on it.
          index.keys_due = true;
          index.due_null = false;
          waiting = true;
        } else if (index.keys_due && !index.due_null) {
          settle(s.keyno, &index, ixkeyverdictfor(v, bytes));
        } else if (index.keys_due && same_as_kept()) {
          waiting = true;   // no key, as for the record of the same bytes it waits for
        } else if (ixkeynullfor(v, bytes)) {
          // No key: the image waits to be emptied, and the current key
          // stays as the record it waited for, which gave none, left it.
          index.keys_due = true;
          index.due_null = true;
          waiting = true;
        } else {
          index.keys_due = true;
          index.due_null = false;
          follow_node(index);
          waiting = true;
        }
      }
    } else {
      const int n = key_count(data);
      for (int i = 0; i < n; ++i) {
        const auto keyno = static_cast<std::int16_t>(data.key_map[i]);
        if (which != IX_CURI_ALL && which != keyno) continue;
        if (keyno == formed.keyno && formed.bytes != nullptr)
          take_formed(keyno);
        else
          settle_looked_up(keyno);
      }
    }
    if (which == IX_CURI_ALL) file.keys_due = waiting;
    if (waiting && !(kept == same ? (data.due_position = position, true) : keep_record(data, bytes, length, position))) {
      // No room for the copy: every image that would wait is formed now.
      const std::int16_t engine_error = inst.uerr_cod;
      file.keys_due = false;
      const int n = key_count(data);
      for (int i = 0; i < n; ++i) {
        const auto keyno = static_cast<std::int16_t>(data.key_map[i]);
        wfils* index = ixfcbat(keyno);
        if (index == nullptr || !index->keys_due) continue;
        index->keys_due = false;
        if (ixputk(keyno, bytes, position, 0, length, known) != nullptr) follow_image(*index);
      }
      inst.uerr_cod = engine_error;
    }
  }
  data.row.current_position = position;
  return ierr(last_error, last_file);
}

int SETCURI(std::int16_t datfile, std::uint32_t position, const void* record, std::uint32_t length) {
  return iSETCURI(datfile, position, record, length, IX_CURI_ALL);
}

int UPDCURI(std::int16_t datfile, int mode) {
  ixisamentry* data = nullptr;
  wfils* file = ixisamany(datfile, &data);
  if (file == nullptr) return isam_error();
  if (mode < IX_UPD_SAVE || mode > IX_UPD_SWAP) return ierr(IX_BAD_MODE, datfile);
  ixkeysdue(*file);
  const int n = key_count(*data);
  for (int i = 0; i < n; ++i) {
    wfils* index = ixfcbat(data->key_map[i]);
    if (index == nullptr || !index->key_buffers) continue;
    std::uint8_t* current = ixkeyimage(*index, 0);
    std::uint8_t* second = ixkeyimage(*index, 1);
    const std::size_t length = index->hdr.key_length;
    switch (mode) {
      case IX_UPD_SAVE:
        std::memcpy(second, current, length);
        index->key_image_held[1] = index->key_image_held[0];
        break;
      case IX_UPD_RESTORE:
        std::memcpy(current, second, length);
        index->key_image_held[0] = index->key_image_held[1];
        break;
      default:
        std::swap_ranges(current, current + length, second);
        std::swap(index->key_image_held[0], index->key_image_held[1]);
        break;
    }
    if (mode != IX_UPD_SAVE) follow_image(*index);
  }
  ixisamrow& row = data->row;
  switch (mode) {
    case IX_UPD_SAVE: row.saved_position = row.current_position; break;
    case IX_UPD_RESTORE: row.current_position = row.saved_position; break;
    default: std::swap(row.current_position, row.saved_position); break;
  }
  return ierr(0, datfile);
}

namespace {

// One index of `k` made to hold `own` (nullptr: no key) and nothing else
// for `position`. The strays are gathered first: deleting while walking
// would move the walk's current key.
int reset_index_keys(key_slot k, std::uint32_t position, const std::uint8_t* own) {
  const std::size_t length = k.index->hdr.key_length;
  std::vector<std::uint8_t> key(length);
  std::vector<std::vector<std::uint8_t>> strays;
  bool present = false;
  for (std::uint32_t at = FRSKEY(k.filno, key.data()); at != 0; at = NXTKEY(k.filno, key.data())) {
    if (at != position) continue;
    if (own != nullptr && std::memcmp(key.data(), own, length) == 0) {
      present = true;
    } else {
      strays.push_back(key);
    }
  }
  if (ixWNGV->uerr_cod != 0) return engine_error_for(k.filno);
  for (const std::vector<std::uint8_t>& stray : strays) {
    if (DELCHK(k.filno, stray.data(), position) != 0) return engine_error_for(k.filno);
  }
  if (own != nullptr && !present && ADDKEY(k.filno, own, position, 0) != 0) return engine_error_for(k.filno);
  return 0;
}

int reset_keys(std::int16_t datfile, std::uint32_t position, const std::uint8_t* record, std::uint32_t length) {
  ixisamentry* data = nullptr;
  const wfils* file = ixisamany(datfile, &data);
  if (file == nullptr) return isam_error();
  if (length == 0) length = file->hdr.record_length;
  const int n = key_count(*data);
  for (int i = 0; i < n; ++i) {
    const key_slot k = slot_at(*data, i);
    if (k.index == nullptr) return ierr(ixWNGV->uerr_cod != 0 ? ixWNGV->uerr_cod : IX_BAD_KEY_NUMBER, k.filno);
    std::vector<std::uint8_t> own;
    if (record != nullptr) {
      const std::uint8_t* formed = ixputk(k.filno, record, position, 1, length);
      if (formed == nullptr && isam_error() != 0) return isam_error();
      if (formed != nullptr) own.assign(formed, formed + k.index->hdr.key_length);
    }
    if (reset_index_keys(k, position, own.empty() ? nullptr : own.data()) != 0) return isam_error();
  }
  return ierr(0, datfile);
}

}  // namespace

int RESETKEYS(std::int16_t datfile, std::uint32_t position, const void* record, std::uint32_t length) {
  ierr(0, datfile);
  return reset_keys(datfile, position, static_cast<const std::uint8_t*>(record), length);
}

int FREEKEYSREC(std::int16_t datfile, std::uint32_t position) {
  ierr(0, datfile);
  if (reset_keys(datfile, position, nullptr, 0) != 0) return isam_error();
  if (free_record(datfile, position) != 0) return engine_error_for(datfile);
  return ierr(0, datfile);
}
