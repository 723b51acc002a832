#include "isam/record/data_header.h"

#include "isam/control/fcb_lock.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"

uint32_t ixdhupd(int32_t delta, bool take_serial, wfils& file) {
  isam::FileHeader& h = file.hdr;
  uint32_t serial = 0;
  if (take_serial) serial = ++h.serial_number;
  if (h.file_type == IX_TYPE_FIXED) h.active_count += static_cast<uint32_t>(delta);
  return serial;
}

// A variable-length file's header is also its space index's header, which
// the key layer changes under the index header lock: one lock must guard
// both, or a count written by one would undo a change made by the other.
int ixlockhdr(wfils& file) {
  if (file.hdr.file_type == IX_TYPE_FIXED) return DLOCK(file.hdr.header_position, file, 0);
  return LOCK(file.write_pos, file);
}

int ixunlockhdr(wfils& file) {
  if (file.hdr.file_type == IX_TYPE_FIXED) return UDLOCK(file.hdr.header_position, file);
  return UNLOCK(file.write_pos, file);
}

ixhdrchange::ixhdrchange(wfils& file) : file_(file), before_(file.hdr) {
  status_ = ixlockhdr(file);
  if (status_ != 0) return;
  locked_ = true;
  if (file.hdr.file_mode & IX_FM_SHARED) {
    status_ = redhdr(file, IX_REDHDR_REREAD);
    before_ = file.hdr;
  }
}

ixhdrchange::~ixhdrchange() {
  if (!written_) file_.hdr = before_;
  if (locked_) {
    const int16_t error = ixWNGV->uerr_cod;
    release();
    ixWNGV->uerr_cod = error;
  }
}

int ixhdrchange::write() {
  const int rc = wrthdrall(file_);
  if (rc != 0) {
    file_.hdr = before_;
    return rc;
  }
  written_ = true;
  return 0;
}

int ixhdrchange::release() {
  if (!locked_) return 0;
  locked_ = false;
  return ixunlockhdr(file_) == 0 ? 0 : IX_UNLOCK_FAILED;
}

uint32_t ixsrlstep(wfils& file) {
  ixhdrchange change(file);
  if (int rc = change.status(); rc != 0) {
    uerr(rc);
    return 0;
  }
  const uint32_t serial = ixdhupd(0, true, file);
  if (serial == 0) {
    uerr(IX_SERIAL_EXHAUSTED);
    return 0;
  }
  if (int rc = change.write(); rc != 0) {
    uerr(rc);
    return 0;
  }
  if (int rc = change.release(); rc != 0) {
    uerr(rc);
    return 0;
  }
  return serial;
}
