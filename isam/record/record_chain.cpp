#include "isam/record/record_chain.h"

#include <cinttypes>
#include <cstdio>

#include "codec/byte_order.h"
#include "isam/control/fcb_io.h"
#include "isam/control/file_control.h"
#include "isam/control/file_growth.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/core/status_log.h"
#include "isam/record/data_header.h"
#include "isam/record/record_lock.h"
#include "isam/record/record_position.h"
#include "isam/record/var_record.h"

namespace {

constexpr uint8_t kDeletedMarker = 0xFF;
constexpr uint32_t kMarkSize = 5;   // the marker and the link

struct deleted_mark {
  uint8_t bytes[kMarkSize];
  bool deleted() const { return bytes[0] == kDeletedMarker; }
  uint32_t link() const { return codec::load_le32(bytes + 1); }
};

int read_mark(wfils& file, uint32_t position, deleted_mark& mark) {
  return ictio(IX_IOM_READ, file, position + ixrecoff(file), mark.bytes, kMarkSize, nullptr);
}

// The first bytes of a record about to be freed. A record allocated at the
// end of a file that grows without fill has no bytes on disk until its
// first write (an add whose write failed frees such a record): it is not on
// the chain and has nothing to give back. `whole` tells which it was.
int read_old_bytes(wfils& file, uint32_t position, deleted_mark& mark, bool& whole) {
  uint32_t got = 0;
  int rc = ictio(IX_IOM_READ, file, position + ixrecoff(file), mark.bytes, kMarkSize, &got);
  whole = rc == 0;
  if (rc == IX_SHORT_READ && ixWNGV->plat.sysiocod == 0) {   // the end of the file, not a failed read
    mark.bytes[0] = 0;
    rc = uerr(0);
  }
  return rc;
}

int write_mark(wfils& file, uint32_t position, uint8_t* bytes) {
  return ictio(IX_IOM_WRITE, file, position + ixrecoff(file), bytes, kMarkSize, nullptr);
}

// A link of the chain must be a record of the file: following anything else
// would hand out (and later overwrite) the header or another file's data.
bool valid_link(wfils& file, uint32_t link, uint32_t from) {
  return link == 0 || (link != from && ixrecpos(file, link) == 0);
}

uint32_t refuse(int error) {
  uerr(error);
  return 0;
}

// 31, with one status-log line naming the file and where the chain broke.
int chain_broken(wfils& file, uint32_t at) {
  const wfils* phys = ixphys(file);
  char line[IX_FILE_NAME_MAX + 64];
  std::snprintf(line, sizeof line, "Deleted-record chain broken at pos=%" PRIx32 "x %s", at,
                phys != nullptr ? phys->name : file.name);
  ixrcvlog(line, 0);
  return IX_DELETED_CHAIN;
}

// Whether `position` is on the chain, walking it from its head: 32 when it
// is, 31 when the chain is broken or longer than the file has records
// (a cycle), a transfer error, else 0.
int on_chain(wfils& file, uint32_t position) {
  const uint32_t limit = ixmaxrecs(file);
  uint32_t at = file.hdr.deleted_head;
  for (uint32_t steps = 0; at != 0; ++steps) {
    if (at == position) return IX_ALREADY_DELETED;
    if (steps >= limit || ixrecpos(file, at) != 0) return chain_broken(file, at);
    deleted_mark mark;
    if (int rc = read_mark(file, at, mark); rc != 0) return rc;
    if (!mark.deleted()) return chain_broken(file, at);
    at = mark.link();
  }
  return 0;
}

// Takes the head of the chain: its position, or 0 with the error.
uint32_t take_head(wfils& file, ixhdrchange& change) {
  isam::FileHeader& h = file.hdr;
  const uint32_t head = h.deleted_head;
  if (ixrecpos(file, head) != 0) return refuse(chain_broken(file, head));
  if (ixsupmember(file)) {
    if (int rc = tstmemrec(file, head); rc != 0)
      return refuse(rc == IX_POS_OUTSIDE ? chain_broken(file, head) : rc);
  }
  deleted_mark mark;
  if (int rc = read_mark(file, head, mark); rc != 0) return refuse(rc);
  if (!mark.deleted() || !valid_link(file, mark.link(), head)) return refuse(chain_broken(file, head));
  if (int rc = ixultbl(head, file, IX_LOKREC_WRITE, 0); rc != 0) return refuse(rc);
  h.deleted_head = mark.link();
  if (int rc = change.write(); rc != 0) {
    LOKREC(file.filno, IX_LOKREC_FREE, head);
    return refuse(rc);
  }
  // Off the chain first, then marked taken: the record keeps its deleted
  // mark until its caller writes it, so that a crash in between leaves a
  // record walks pass, not one of stale bytes nor a chain head that is not
  // deleted. Its link now points at itself, so a chain that cycles back to
  // it reads as broken instead of handing the same record out a second
  // time. That guard is all a failed write here loses: it is not an error.
  uint8_t taken[kMarkSize] = {kDeletedMarker};
  codec::store_le32(taken + 1, head);
  static_cast<void>(write_mark(file, head, taken));
  return head;
}

// Grows a standalone file by one record: its position, or 0 with the error.
uint32_t take_new(wfils& file, ixhdrchange& change) {
  const uint32_t position = extfil(file, file.hdr.record_length, 0);
  if (position == 0) return refuse(ixWNGV->uerr_cod);
  if (int rc = ixultbl(position, file, IX_LOKREC_WRITE, 0); rc != 0) return refuse(rc);
  if (int rc = change.write(); rc != 0) {
    LOKREC(file.filno, IX_LOKREC_FREE, position);
    return refuse(rc);
  }
  return position;
}

}  // namespace

uint32_t NEWREC(int filno) { return ixnewrec(filno, nullptr); }

uint32_t ixnewrec(int filno, ixnewrecord* record) {
  if (ixWNGV != nullptr) ixWNGV->new_serial = 0;
  wfils* file = tstfnm(filno);
  if (file == nullptr) return 0;
  if (file->hdr.file_type != IX_TYPE_FIXED) return refuse(IX_WRONG_FILE_TYPE);
  if (int rc = chkredf(filno, *file); rc != 0) return refuse(rc);
  const bool member = ixsupmember(*file);

  for (;;) {
    // A member's new records are new space of its host, a variable-length
    // record that the variable-record layer hands out.
    if (member && file->hdr.deleted_head == 0)
      return inewvrec(*file, filno, file->hdr.record_length, IX_NEWV_NORMAL, true, record);

    ixhdrchange change(*file);
    if (int rc = change.status(); rc != 0) return refuse(rc);
    const uint32_t serial = ixdhupd(1, true, *file);
    if (serial == 0) return refuse(IX_SERIAL_EXHAUSTED);

    uint32_t position = 0;
    if (file->hdr.deleted_head != 0) {
      position = take_head(*file, change);
    } else if (member) {
      // Another process emptied the chain meanwhile: the header copy goes
      // back to what was just read, and the host's space is asked for.
      continue;
    } else {
      position = take_new(*file, change);
    }
    if (position == 0) return 0;
    change.release();
    ixWNGV->new_serial = serial;
    uerr(0);
    return position;
  }
}

int iretrec(int filno, uint32_t position, bool count) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) return ixerror();
  if (file->hdr.file_type != IX_TYPE_FIXED) return uerr(IX_WRONG_FILE_TYPE);
  if (int rc = chkredf(filno, *file); rc != 0) return uerr(rc);
  if (int rc = tstrec(*file, position); rc != 0) return rc;
  if (ixutblon(*file) && chkutbl(*file, IX_LOCK_TYPE_WRITE, position) != 0) return uerr(IX_NOT_WRITE_LOCKED);

  ixhdrchange change(*file);
  if (int rc = change.status(); rc != 0) return uerr(rc);
  isam::FileHeader& h = file->hdr;
  if (count && h.active_count > 0) --h.active_count;
  if (position == h.deleted_head) return uerr(IX_ALREADY_DELETED);

  deleted_mark old;
  bool whole = false;
  if (int rc = read_old_bytes(*file, position, old, whole); rc != 0) return uerr(rc);
  // Only a record whose first byte is the marker can be on the chain; the
  // walk that makes sure is left to those.
  if (old.deleted()) {
    if (int rc = on_chain(*file, position); rc != 0) return uerr(rc);
  }
  uint8_t mark[kMarkSize] = {kDeletedMarker};
  codec::store_le32(mark + 1, h.deleted_head);
  if (int rc = write_mark(*file, position, mark); rc != 0) return uerr(rc);
  h.deleted_head = position;
  if (int rc = change.write(); rc != 0) {
    // The record stays in use: it gets its own bytes back.
    if (whole) write_mark(*file, position, old.bytes);
    return uerr(rc);
  }
  LOKREC(filno, IX_LOKREC_FREE, position);
  change.release();
  return uerr(0);
}

int RETREC(int filno, uint32_t position) { return iretrec(filno, position, true); }
