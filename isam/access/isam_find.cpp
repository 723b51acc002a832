#include "isam/access/isam_find.h"

#include <algorithm>
#include <cstring>

#include "codec/byte_order.h"
#include "isam/access/isam_record.h"
#include "isam/access/isam_tables.h"
#include "isam/access/key_assembly.h"
#include "isam/control/fcb_io.h"
#include "isam/control/file_control.h"
#include "isam/control/header_io.h"
#include "isam/control/var_header.h"
#include "isam/core/errors.h"
#include "isam/core/instance.h"
#include "isam/core/isam_error.h"
#include "isam/core/operations.h"
#include "isam/record/record_io.h"
#include "isam/record/record_lock.h"
#include "isam/record/record_position.h"
#include "isam/record/var_record.h"
#include "isam/tree/key_search.h"

void (*ixfound_hook)(std::int16_t keyno, std::uint32_t position) = nullptr;
bool ixreformfoundkeys = false;

// Nothing but this process writes a file it holds exclusively (neither
// shared nor read-only, whose writers may be other processes). A shared
// file's record may have been changed by another process in between, so it
// is checked.
bool ixfoundkeysstand(wfils& data) {
  if (ixreformfoundkeys || ixfound_hook != nullptr) return false;
  const wfils* phys = ixphys(data);
  return phys != nullptr && (phys->hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) == 0;
}

bool ixfoundkeysstand(std::int16_t datfile) {
  wfils* data = ixfcbat(datfile);
  return data != nullptr && ixfoundkeysstand(*data);
}

namespace {

constexpr int kTries = 10;
constexpr std::uint32_t kProfileKeysTransformed = 0x0001;
constexpr std::uint8_t kDeletedMark = 0xFF;
constexpr std::uint8_t kResourceMark = 0xFE;

enum class direction { forward = 1, backward = 2 };

constexpr std::int16_t kNoImageFormed = -10000;

// Where a finder puts the record. The fixed-length forms have no length; the
// variable-length forms pass the buffer size in and get the record's used
// length back, so that a short buffer still learns how much there was.
// The size is taken once on entry: a retry after a record found changed
// must not read into the length the failed try handed back.
struct record_out {
  void* buffer = nullptr;
  std::int32_t* length = nullptr;
  std::int32_t size = 0;
  bool variable() const { return length != nullptr; }
};

record_out variable_out(void* buffer, std::int32_t* length) { return {buffer, length, *length}; }

using key_function = std::uint32_t (*)(std::int16_t, const void*, void*);

int isam_error() { return ixWNGV->isam_err; }

std::uint8_t* found_key() { return ixWNGV->isam->found_key; }

void restore_pending(std::uint32_t pending) { ixWNGV->opsflags |= pending; }

// What a finder was given: an index of an ISAM set, or one of its data files.
// The data file's control block and ISAM row are looked up once, by
// resolve: neither moves while the engine has the file open.
struct target_file {
  std::int16_t filno = -1;
  std::int16_t datfile = -1;
  wfils* file = nullptr;   // the control block of filno
  bool is_index = false;
  wfils* data = nullptr;            // the control block of datfile
  ixisamentry* data_row = nullptr;  // its ISAM row
};

// The data file of an ISAM set whose record form matches the finder's, and
// its ISAM row in `row`.
wfils* isam_data(std::int16_t datfile, bool variable, ixisamentry*& row) {
  if (!variable) return ixisamdat(datfile, &row);
  wfils* file = ixisamany(datfile, &row);
  if (file != nullptr && file->hdr.file_type != IX_TYPE_VARIABLE) {
    ierr(IX_WRONG_FILE_TYPE, datfile);
    return nullptr;
  }
  return file;
}

bool resolve(std::int16_t filno, bool variable, target_file& out) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) {
    ierr(ixWNGV->uerr_cod, filno);
    return false;
  }
  out.filno = filno;
  out.file = file;
  out.is_index = file->hdr.file_type == IX_TYPE_INDEX;
  if (!out.is_index) {
    out.datfile = filno;
    out.data = isam_data(filno, variable, out.data_row);
    return out.data != nullptr;
  }
  const ixisamentry* e = ixisament(filno);
  if (e == nullptr || e->row.state == IX_ISAM_CLOSED || e->row.data_file < 0 ||
      file->hdr.key_length > IX_FOUND_KEY_SIZE) {
    ierr(IX_BAD_KEY_NUMBER, filno);
    return false;
  }
  out.datfile = e->row.data_file;
  out.data = isam_data(out.datfile, variable, out.data_row);
  return out.data != nullptr;
}

// Frees a lock that only this read asked for; a lock held under the ISAM
// lock mode (or taken by the caller) outlives a record found changed.
void drop_one_shot_lock(std::int16_t datfile, wfils& data, std::uint32_t position, bool lock_pending) {
  if (!lock_pending) return;
  const ixlokent* e = ixufind(data, position);
  if (e != nullptr && (e->flags & IX_LOKF_ISAM) == 0) LOKREC(datfile, IX_LOKREC_FREE, position);
}

// Reads a variable-length record, as much of it as the buffer holds, and
// hands back its used length; `read` receives the bytes read. A space that
// is no longer a record in use is 160, like a deleted fixed-length record.
int read_variable(std::int16_t datfile, wfils& data, std::uint32_t position, const record_out& out,
                  bool lock_pending, std::uint32_t& read) {
  if (out.size < 0) {
    ixclrlockon();
    return ierr(IX_NEGATIVE_LEN_ARG, datfile);
  }
  const std::uint32_t used = GTVLEN(datfile, position);
  if (used == 0) {
    const int engine = ixWNGV->uerr_cod;
    if (engine != 0 && engine != IX_VAR_NOT_IN_USE && engine != IX_VAR_MARKER) {
      ixclrlockon();
      return ierr(engine, datfile);
    }
    ixclrlockon();
    drop_one_shot_lock(datfile, data, position, lock_pending);
    return ierr(IX_REC_CHANGED, datfile);
  }
  if (iRDVREC(datfile, position, out.buffer, out.size, 2) != 0) return ierr(ixWNGV->uerr_cod, datfile);
  read = std::min(used, static_cast<std::uint32_t>(out.size));
  *out.length = static_cast<std::int32_t>(used);
  return 0;
}

// `ismred`: reads the record, checks it against the found key when read
// through an index (unless ixfoundkeysstand: this process writes no record
// between the step and the read unless a test hooks in there), and makes it
// current. `known`, when given, is the data file's block and row as resolve
// found them.
int ismred(std::int16_t datfile, std::int16_t via, std::uint32_t position, const record_out& out,
           const target_file* known = nullptr) {
  ixisamstate& state = *ixWNGV->isam;
  state.pending_key_check = 0;
  const bool lock_pending = (ixWNGV->opsflags & IX_OPS_LOCK_ON) != 0;
  wfils& data = known != nullptr ? *known->data : *ixfcbat(datfile);
  auto* record = static_cast<std::uint8_t*>(out.buffer);
  std::uint32_t read = data.hdr.record_length;
  bool partial = false;
  if (out.variable()) {
    if (int rc = read_variable(datfile, data, position, out, lock_pending, read); rc != 0) return rc;
    partial = read < static_cast<std::uint32_t>(*out.length);
  } else {
    const int rc = known != nullptr ? ixredrec(data, datfile, position, out.buffer) : REDREC(datfile, position, out.buffer);
    if (rc != 0) return ierr(ixWNGV->uerr_cod, datfile);
    if (ixrecordnotinuse(record)) {
      drop_one_shot_lock(datfile, data, position, lock_pending);
      return ierr(IX_REC_CHANGED, datfile);
    }
  }
  const bool physical = via == datfile;
  std::uint8_t key[IX_FOUND_KEY_SIZE];
  ixformedkey formed;
  if (!physical && ixfoundkeysstand(data)) {
    // The key the index step just found is the one the record forms: the
    // current image takes it without forming it again.
    formed = {via, found_key()};
  } else if (!physical) {
    const wfils& index = *ixfcbat(via);
    const int length = frmkey(via, record, key, position, read, {datfile, &data});
    if (length != 0 && std::memcmp(key, found_key(), index.hdr.key_length) == 0) {
      // The current image takes it as it stands only when the key fills it.
      if (length == index.hdr.key_length) formed = {via, key};
    } else {
      // A key that reaches into the part left unread cannot be judged
      // here; the full read of REDVREC checks it.
      const ixisamentry* e = ixisament(via);
      if (!partial || e == nullptr || e->row.variable_field == 0) {
        drop_one_shot_lock(datfile, data, position, lock_pending);
        return ierr(IX_REC_CHANGED, via);
      }
      state.pending_key_check = static_cast<std::int16_t>(via + 1);
    }
  }
  int which = IX_CURI_ALL;
  if (data.flags & IX_FCBF_CHANGES_REFUSED) {
    which = physical ? IX_CURI_NONE : via;
    if (out.variable() && state.pending_key_check == 0)
      state.pending_key_check = physical ? kNoImageFormed : static_cast<std::int16_t>(~via);
  }
  // The finders checked datfile as a data file of an ISAM set before the read.
  ixisamentry& row = known != nullptr ? *known->data_row : *ixisament(datfile);
  ixsetcuri(datfile, data, row, position, record, out.variable() ? read : 0, which, formed);
  return ierr(0, datfile);
}

// `reset_cur2`: the record of a key just found through index `t.filno`.
int reset_cur2(const target_file& t, std::uint32_t position, const record_out& out) {
  const std::int16_t keyno = t.filno;
  const std::int16_t datfile = t.datfile;
  if (position == 0) {
    ixclrlockon();
    const int engine = ixWNGV->uerr_cod;
    return ierr(engine != 0 ? engine : IX_NO_MORE, keyno);
  }
  if (ixfound_hook != nullptr) ixfound_hook(keyno, position);
  if (addlok(position, datfile) != 0) {
    ixclrlockon();
    return isam_error();
  }
  return ismred(datfile, keyno, position, out, &t);
}

int getREC(std::int16_t keyno, void* target, const record_out& out, key_function find, bool equal) {
  const std::uint32_t pending = ixclrlockon();
  target_file t;
  if (!resolve(keyno, out.variable(), t)) return isam_error();
  if (!t.is_index) return ierr(IX_BAD_KEY_NUMBER, keyno);
  if ((ixWNGV->user_profile & kProfileKeysTransformed) == 0 &&
      TFRMKEY(keyno, static_cast<std::uint8_t*>(target)) == nullptr)
    return isam_error();
  if (equal) std::memcpy(found_key(), target, t.file->hdr.key_length);
  for (int i = 0; i < kTries; ++i) {
    restore_pending(pending);
    const std::uint32_t position = find(keyno, target, equal ? nullptr : found_key());
    const int rc = reset_cur2(t, position, out);
    if (rc != IX_REC_CHANGED) return rc;
  }
  return ierr(IX_REC_CHANGED, keyno);
}

std::uint32_t equal_key(std::int16_t keyno, const void* target, void*) { return EQLKEY(keyno, target); }

bool end_of_file(int rc) { return rc == IX_POS_PAST_END || rc == IX_POS_OUTSIDE || rc == IX_SHORT_READ; }

// The scan's own failures as the ISAM error of the data file; running off
// either end of the file is no record found.
int scan_error(std::int16_t datfile, int rc) {
  ixclrlockon();
  return ierr(end_of_file(rc) ? IX_NO_MORE : rc, datfile);
}

// The record a physical scan stopped at: locked, read and made current.
int read_found(std::int16_t datfile, std::uint32_t position, const record_out& out) {
  if (addlok(position, datfile) != 0) {
    ixclrlockon();
    return isam_error();
  }
  const int rc = ismred(datfile, datfile, position, out);
  if (rc != 0) ixclrlockon();
  return rc;
}

// `reset_phy` for a standalone fixed-length file: from `position`, the first
// record in use in the direction, passing deleted records and resources.
int reset_phy(std::int16_t datfile, wfils& data, std::uint32_t position, direction dir, const record_out& out) {
  const std::uint32_t first = ixfirstrec(data.hdr);
  const std::uint32_t length = data.hdr.record_length;
  const std::uint32_t budget = ixmaxrecs(data) + 1;
  for (std::uint32_t step = 0;; ++step) {
    if (position == 0 || step > budget) return scan_error(datfile, IX_POS_OUTSIDE);
    if (dir == direction::backward && position < first) return scan_error(datfile, IX_POS_OUTSIDE);
    if (int rc = tstrec(data, position); rc != 0) return scan_error(datfile, rc);
    std::uint8_t head[6];
    if (int rc = ixio(IX_IOM_READ, data, position, head, 2); rc != 0) return scan_error(datfile, rc);
    if (!ixrecordnotinuse(head)) break;
    if (dir == direction::backward) {
      if (position < first + length) return scan_error(datfile, IX_POS_OUTSIDE);
      position -= length;
      continue;
    }
    std::uint32_t advance = length;
    if (head[0] == kResourceMark) {
      if (int rc = ixio(IX_IOM_READ, data, position + 2, head + 2, 4); rc != 0) return scan_error(datfile, rc);
      advance = codec::load_le32(head + 2);
      if (advance == 0) return scan_error(datfile, IX_POS_OUTSIDE);
    }
    if (advance > UINT32_MAX - position) return scan_error(datfile, IX_POS_OUTSIDE);
    position += advance;
  }
  return read_found(datfile, position, out);
}

// The link to the member's record allocated before the one at `position`.
int member_link(wfils& data, std::uint32_t position, std::uint32_t& link) {
  vrfmt header;
  if (int rc = getvhdr(data, position, header); rc != 0) return rc == IX_VAR_MARKER ? IX_VAR_NOT_IN_USE : rc;
  link = header.link;
  return 0;
}

// `reset_phy` over headed spaces: a superfile member's chain, from its
// latest record back through the host's spaces, or a standalone
// variable-length file's spaces in order. Free spaces, nodes and resources
// are passed; in a fixed-length member so is a record deleted in place. A
// variable-length record's data may begin with any byte, so only its header
// tells what the space holds.
int reset_phy_spaces(std::int16_t datfile, wfils& data, std::uint32_t position, const record_out& out) {
  const bool member = ixsupmember(data);
  const bool fixed = data.hdr.file_type != IX_TYPE_VARIABLE;
  const std::uint32_t budget = ixmaxrecs(data) + 1;
  for (std::uint32_t step = 0;; ++step) {
    if (position == 0 || step > budget) return scan_error(datfile, IX_POS_OUTSIDE);
    vrfmt header;
    if (int rc = getvhdr(data, position, header); rc != 0)
      return scan_error(datfile, rc == IX_VAR_MARKER ? IX_VAR_NOT_IN_USE : rc);
    if (header.marker == IX_VMARK_IN_USE) {
      if (!fixed) break;
      std::uint8_t head[2];
      if (int rc = ixio(IX_IOM_READ, data, position + IX_VHDR_SUPER, head, 2); rc != 0) return scan_error(datfile, rc);
      if (!ixrecordnotinuse(head)) break;
    } else if (header.marker != IX_VMARK_FREE && header.marker != IX_VMARK_MEMBER_FREE &&
               header.marker != IX_VMARK_NODE && header.marker != IX_VMARK_RESOURCE) {
      return scan_error(datfile, IX_VAR_NOT_IN_USE);
    }
    if (member) {
      position = header.link;
      continue;
    }
    if (header.total > UINT32_MAX - position) return scan_error(datfile, IX_POS_OUTSIDE);
    position += header.total;
  }
  return read_found(datfile, position, out);
}

// The record after the current one of a variable-length file: the next
// space of a standalone file, the link of a superfile member's chain.
int next_var(std::int16_t datfile, wfils& data, std::uint32_t current, const record_out& out) {
  vrfmt header;
  if (int rc = getvhdr(data, current, header); rc != 0)
    return scan_error(datfile, rc == IX_VAR_MARKER ? IX_VAR_NOT_IN_USE : rc);
  if (ixsupmember(data)) return reset_phy_spaces(datfile, data, header.link, out);
  if (header.total > UINT32_MAX - current) return scan_error(datfile, IX_POS_OUTSIDE);
  return reset_phy_spaces(datfile, data, current + header.total, out);
}

// Physical order runs both ways through a standalone fixed-length file, but
// only forward through a variable-length file, a superfile member's chain or
// a file with resources.
int physical_refused(std::int16_t datfile, const wfils& data, direction dir) {
  if (dir == direction::backward &&
      (data.hdr.file_type == IX_TYPE_VARIABLE || ixsupmember(data) || data.hdr.resource_anchor != 0))
    return ierr(IX_WRONG_FILE_TYPE, datfile);
  return 0;
}

int bndrec(direction dir, const target_file& t, const record_out& out) {
  if (t.is_index) {
    const std::uint32_t position =
        dir == direction::forward ? FRSKEY(t.filno, found_key()) : LSTKEY(t.filno, found_key());
    return reset_cur2(t, position, out);
  }
  wfils& data = *t.file;
  if (int rc = physical_refused(t.datfile, data, dir); rc != 0) return rc;
  if (ixsupmember(data)) {
    // The latest record may have been allocated by another process.
    if (int rc = redhdr(data, IX_REDHDR_REREAD); rc != 0) return scan_error(t.datfile, rc);
    return reset_phy_spaces(t.datfile, data, data.hdr.member_link, out);
  }
  // A variable-length file's first record lies after its first node.
  if (data.hdr.file_type == IX_TYPE_VARIABLE) return reset_phy_spaces(t.datfile, data, data.hdr.node_size, out);
  if (dir == direction::forward) return reset_phy(t.datfile, data, ixfirstrec(data.hdr), dir, out);
  if (data.hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) {
    if (int rc = redhdr(data, IX_REDHDR_REREAD); rc != 0) return scan_error(t.datfile, rc);
  }
  const std::uint32_t end = data.hdr.logical_end + 1;
  if (end < data.hdr.record_length) return scan_error(t.datfile, IX_POS_OUTSIDE);
  return reset_phy(t.datfile, data, end - data.hdr.record_length, dir, out);
}

int seqrec(direction dir, const target_file& t, const record_out& out) {
  const std::uint32_t current = t.data_row->row.current_position;
  if (current == 0) return ierr(IX_NO_CURRENT, t.datfile);
  if (t.is_index) {
    wfils& index = *t.file;
    ixkeysdue(index);
    if (!index.key_buffers || !index.key_image_held[0]) return ierr(IX_NO_MORE, t.filno);
    // resolve looked the index's block up for this call: the step takes it.
    const std::uint32_t position =
        ixstepkey(index, ixkeyimage(index, 0), found_key(), dir == direction::backward);
    return reset_cur2(t, position, out);
  }
  wfils& data = *t.file;
  if (int rc = physical_refused(t.datfile, data, dir); rc != 0) return rc;
  if (data.hdr.file_type == IX_TYPE_VARIABLE) return next_var(t.datfile, data, current, out);
  if (ixsupmember(data)) {
    std::uint32_t link = 0;
    if (int rc = member_link(data, current, link); rc != 0) return scan_error(t.datfile, rc);
    return reset_phy_spaces(t.datfile, data, link, out);
  }
  const std::uint32_t length = data.hdr.record_length;
  if (dir == direction::forward) {
    if (current > UINT32_MAX - length) return scan_error(t.datfile, IX_POS_OUTSIDE);
    return reset_phy(t.datfile, data, current + length, dir, out);
  }
  if (current < length) return scan_error(t.datfile, IX_POS_OUTSIDE);
  return reset_phy(t.datfile, data, current - length, dir, out);
}

// A record that changed under the walk is looked for again.
int seqretry(const target_file& t, const record_out& out, direction dir, bool bound, std::uint32_t pending) {
  int rc = IX_REC_CHANGED;
  for (int i = 0; i < kTries && rc == IX_REC_CHANGED; ++i) {
    restore_pending(pending);
    rc = bound ? bndrec(dir, t, out) : seqrec(dir, t, out);
  }
  return rc;
}

// `seqtry`
int seqtry(std::int16_t filno, const record_out& out, direction dir, bool bound) {
  const std::uint32_t pending = ixclrlockon();
  target_file t;
  if (!resolve(filno, out.variable(), t)) return isam_error();
  return seqretry(t, out, dir, bound, pending);
}

// A read by data file at a known position: locked, read and made current.
int read_at(std::int16_t datfile, std::uint32_t position, const record_out& out) {
  if (addlok(position, datfile) != 0) {
    ixclrlockon();
    return isam_error();
  }
  return ismred(datfile, datfile, position, out);
}

}  // namespace

bool ixrecordnotinuse(const std::uint8_t* bytes) {
  return bytes[0] == kDeletedMark || (bytes[0] == kResourceMark && bytes[1] == kResourceMark);
}

int EQLREC(std::int16_t keyno, void* target, void* buffer) { return getREC(keyno, target, {buffer}, equal_key, true); }
int GTEREC(std::int16_t keyno, void* target, void* buffer) { return getREC(keyno, target, {buffer}, GTEKEY, false); }
int GTREC(std::int16_t keyno, void* target, void* buffer) { return getREC(keyno, target, {buffer}, GTKEY, false); }
int LTEREC(std::int16_t keyno, void* target, void* buffer) { return getREC(keyno, target, {buffer}, LTEKEY, false); }
int LTREC(std::int16_t keyno, void* target, void* buffer) { return getREC(keyno, target, {buffer}, LTKEY, false); }

int FRSREC(std::int16_t filno, void* buffer) { return seqtry(filno, {buffer}, direction::forward, true); }
int LSTREC(std::int16_t filno, void* buffer) { return seqtry(filno, {buffer}, direction::backward, true); }
int NXTREC(std::int16_t filno, void* buffer) { return seqtry(filno, {buffer}, direction::forward, false); }
int PRVREC(std::int16_t filno, void* buffer) { return seqtry(filno, {buffer}, direction::backward, false); }

int ixseqfrom(std::int16_t filno, void* buffer, bool backward, std::uint32_t& position, bool& placed) {
  placed = false;
  target_file t;
  // Anything short of the named record being current is left to the
  // caller's own placing and step, which meet it as they always did.
  if (position == 0 || !resolve(filno, false, t) || t.data_row->row.current_position != position) return 0;
  placed = true;
  // The errors as the caller's look-up of the current position leaves them,
  // before the step and after one that found a record.
  ixWNGV->uerr_cod = 0;
  ierr(0, t.datfile);
  const int rc = seqretry(t, {buffer}, backward ? direction::backward : direction::forward, false, ixclrlockon());
  if (rc != 0) return rc;
  position = t.data_row->row.current_position;
  ixWNGV->uerr_cod = 0;
  return ierr(0, t.datfile);
}

int RRDREC(std::int16_t datfile, void* buffer) {
  const std::uint32_t position = chkism(datfile);
  if (position == 0) return isam_error();
  return read_at(datfile, position, {buffer});
}

int REDIREC(std::int16_t datfile, std::uint32_t position, void* buffer) {
  if (ixisamdat(datfile, nullptr) == nullptr) return isam_error();
  return read_at(datfile, position, {buffer});
}

int ix_chkplen(const std::int32_t* length, std::int16_t filno) {
  if (ixWNGV == nullptr) return IX_NOT_INITIALISED;
  if (length == nullptr) return ierr(IX_NO_LENGTH_ARG, filno);
  return 0;
}

namespace {

int getVREC(std::int16_t keyno, void* target, void* buffer, std::int32_t* length, key_function find, bool equal) {
  if (int rc = ix_chkplen(length, keyno); rc != 0) return rc;
  return getREC(keyno, target, variable_out(buffer, length), find, equal);
}

int seqVtry(std::int16_t filno, void* buffer, std::int32_t* length, direction dir, bool bound) {
  if (int rc = ix_chkplen(length, filno); rc != 0) return rc;
  return seqtry(filno, variable_out(buffer, length), dir, bound);
}

}  // namespace

int EQLVREC(std::int16_t keyno, void* target, void* buffer, std::int32_t* length) {
  return getVREC(keyno, target, buffer, length, equal_key, true);
}
int GTEVREC(std::int16_t keyno, void* target, void* buffer, std::int32_t* length) {
  return getVREC(keyno, target, buffer, length, GTEKEY, false);
}
int GTVREC(std::int16_t keyno, void* target, void* buffer, std::int32_t* length) {
  return getVREC(keyno, target, buffer, length, GTKEY, false);
}
int LTEVREC(std::int16_t keyno, void* target, void* buffer, std::int32_t* length) {
  return getVREC(keyno, target, buffer, length, LTEKEY, false);
}
int LTVREC(std::int16_t keyno, void* target, void* buffer, std::int32_t* length) {
  return getVREC(keyno, target, buffer, length, LTKEY, false);
}

int FRSVREC(std::int16_t filno, void* buffer, std::int32_t* length) {
  return seqVtry(filno, buffer, length, direction::forward, true);
}
int LSTVREC(std::int16_t filno, void* buffer, std::int32_t* length) {
  return seqVtry(filno, buffer, length, direction::backward, true);
}
int NXTVREC(std::int16_t filno, void* buffer, std::int32_t* length) {
  return seqVtry(filno, buffer, length, direction::forward, false);
}
int PRVVREC(std::int16_t filno, void* buffer, std::int32_t* length) {
  return seqVtry(filno, buffer, length, direction::backward, false);
}

int REDIVREC(std::int16_t datfile, std::uint32_t position, void* buffer, std::int32_t* length) {
  if (int rc = ix_chkplen(length, datfile); rc != 0) return rc;
  ixisamentry* row = nullptr;
  if (isam_data(datfile, true, row) == nullptr) return isam_error();
  return read_at(datfile, position, variable_out(buffer, length));
}

void setfndval(const void* value, int length) {
  if (ixWNGV == nullptr || ixWNGV->isam == nullptr || value == nullptr || length <= 0) return;
  std::memcpy(found_key(), value, std::min(length, IX_FOUND_KEY_SIZE));
}
