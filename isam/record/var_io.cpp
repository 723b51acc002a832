// Writing and reading variable-length records.
#include <cstring>

#include "isam/control/fcb_io.h"
#include "isam/control/var_header.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/format/convert.h"
#include "isam/record/locked_read.h"
#include "isam/record/record_convert.h"
#include "isam/record/record_lock.h"
#include "isam/record/var_record.h"

namespace {

// The comparison is strict, so a tail of exactly 64 bytes stays with the record.
constexpr uint32_t kSmallestTail = 64;

// For the functions that return a length: the error is recorded and 0 stands for it.
uint32_t no_length(int err) {
  uerr(err);
  return 0;
}

// A tail is split off only when it could hold a record of its own.
bool tail_worth_splitting(const wfils& file, uint64_t tail, uint32_t header_length) {
  // With a 10-byte header and a record length of 100, a tail of 110 stays and one of 111 is split
  // off. The sum is taken in 64 bits so that a large record length cannot wrap it.
  return tail > uint64_t{header_length} + file.hdr.record_length && tail > kSmallestTail;
}

}  // namespace

int ixputvrecord(wfils& file, uint32_t position, const vrfmt& header, uint8_t* record, uint32_t length,
                 bool* unconverted) {
  if (unconverted != nullptr) *unconverted = false;
  // The test also bounds the stack copy. Converting the copy leaves the caller's bytes untouched,
  // so this branch has nothing to convert back.
  if (length <= IX_VHDR_BODY_ROOM) {
    uint8_t copy[IX_VHDR_BODY_ROOM];
    std::memcpy(copy, record, length);
    if (int rc = ixrecconv(file, copy, length, isam::kToDisk, nullptr); rc != 0) {
      if (unconverted != nullptr) *unconverted = true;
      return rc;
    }
    return putvhdrbody(file, position, header, copy, length);
  }
  // Too long to copy on the stack: converted in place and back.
  bool reversed = false;
  if (int rc = ixrecconv(file, record, length, isam::kToDisk, &reversed); rc != 0) {
    if (unconverted != nullptr) *unconverted = true;
    return rc;
  }
  const int rc = putvhdrbody(file, position, header, record, length);
  // Runs before the write's result is returned, so the caller gets host layout back after a failed
  // write too.
  if (reversed) ixrecconv(file, record, length, isam::kToHost, nullptr);
  return rc;
}

namespace {

int iwrtvrec(wfils& file, uint32_t position, void* buffer, uint32_t length, bool internal) {
  if (position == 0) return uerr(IX_VAR_POS_ZERO);
  if (buffer == nullptr) return uerr(IX_NO_REC_BUFFER);
  if (int rc = chkredf(file.filno, file); rc != 0) return uerr(rc);
  vrfmt h;
  if (int rc = getvhdr(file, position, h); rc != 0) return rc;
  // Data written over a node or a resource would destroy another structure.
  if (h.marker == IX_VMARK_NODE || h.marker == IX_VMARK_RESOURCE) return uerr(IX_VAR_NOT_IN_USE);
  const uint32_t header_length = ixvhdrlen(file);
  // Added in 64 bits, since a length near 4 GB would wrap and seem to fit. Passing this test also
  // keeps the subtraction for the tail from going below zero.
  if (uint64_t{header_length} + length > h.total) return uerr(IX_NO_FIT);
  if (ixutblon(file) && chkutbl(file, IX_LOCK_TYPE_WRITE, position) != 0) return uerr(IX_NOT_WRITE_LOCKED);

  h.used = length;
  h.marker = IX_VMARK_IN_USE;
  h.ordinal = file.hdr.member_ordinal;
  const uint32_t tail = h.total - length - header_length;
  const bool split = tail_worth_splitting(file, tail, header_length) && !ixsupmember(file) && !internal;
  // The total must shrink before the header is written, or the record would still claim the tail.
  // With total 200, header 10, length 100 and record length 40, the tail of 90 exceeds 50 and 64:
  // the record keeps 110 bytes and the free space starts at position + 110. Without a split the
  // total stays, slack included.
  if (split) h.total = header_length + length;

  // The bytes go with the header that declares them in use, or before it
  // when too long to go in one transfer: a crash in between leaves a new
  // record's space passed over by walks, not a record of stale or missing
  // bytes.
  if (int rc = ixputvrecord(file, position, h, static_cast<uint8_t*>(buffer), length); rc != 0) return uerr(rc);
  if (!split) return uerr(0);

  vrfmt t;
  t.marker = IX_VMARK_FREE;
  t.total = tail;
  t.ordinal = h.ordinal;
  const uint32_t at = position + h.total;
  // The tail needs its own write lock, as iretvrec refuses a space without one where the lock
  // table is in force.
  if (ixutblon(file))
    if (int lrc = ixultbl(at, file, IX_LOKREC_WRITE, 0); lrc != 0) return uerr(lrc);
  if (int prc = putvhdr(file, at, t); prc != 0) return prc;
  // The may-change check was already made above for this file, so the internal caller number skips
  // it here.
  return iretvrec(file, IX_VAR_INTERNAL, at);
}

}  // namespace

int WRTVREC(int filno, uint32_t position, void* buffer, uint32_t length) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) return ixerror();
  return iwrtvrec(*file, position, buffer, length, false);
}

uint32_t prprdv(wfils& file, uint32_t position, const void* buffer, int32_t buffer_length, int mode) {
  if (position == 0) return no_length(IX_POS_ZERO);
  if (buffer == nullptr) return no_length(IX_NO_REC_BUFFER);
  vrfmt h;
  if (getvhdr(file, position, h) != 0) return 0;
  uint32_t n = h.used;
  // The sign is tested first because the cast would turn a negative length into a huge one. For a
  // record of 120 bytes and a buffer of 50, mode 1 fails and other modes go on with 50.
  if (buffer_length < 0 || n > static_cast<uint32_t>(buffer_length)) {
    if (mode == 1) return no_length(IX_NAME_TOO_SHORT);
    if (buffer_length < 0) return no_length(IX_NEGATIVE_LEN_ARG);
    n = static_cast<uint32_t>(buffer_length);
  }
  if (h.used == 0) return no_length(IX_REC_CHANGED);
  if (h.marker != IX_VMARK_IN_USE) return no_length(IX_VAR_NOT_IN_USE);
  return n;
}

namespace {

// The first `n` data bytes of the record at `position` into `buffer`, in
// host layout.
int read_var_data(wfils& file, uint32_t position, void* buffer, uint32_t n) {
  auto* data = static_cast<uint8_t*>(buffer);
  // The data start right after the header, whose length depends on the file.
  if (int rc = ictio(IX_IOM_READ_RECORD, file, position + ixvhdrlen(file), data, n, nullptr); rc != 0) return rc;
  return uerr(ixrecconv(file, data, n, isam::kToHost, nullptr));
}

}  // namespace

int iRDVREC(int filno, uint32_t position, void* buffer, int32_t buffer_length, int mode) {
  // The checks and the read share one callback, so ixlockedread spans both.
  return ixlockedread(filno, position, [&](wfils& file) {
    const uint32_t n = prprdv(file, position, buffer, buffer_length, mode);
    if (n == 0) return ixerror();
    return read_var_data(file, position, buffer, n);
  });
}

int RDVRECAT(int filno, uint32_t position, void* buffer, int32_t buffer_length, uint32_t* used) {
  *used = 0;
  return ixlockedread(filno, position, [&](wfils& file) {
    if (file.hdr.file_type != IX_TYPE_VARIABLE) return uerr(IX_WRONG_FILE_TYPE);
    if (buffer == nullptr) return uerr(IX_NO_REC_BUFFER);
    if (position == 0) return uerr(IX_POS_ZERO);
    vrfmt h;
    if (int rc = getvhdr(file, position, h); rc != 0) return rc;
    // Members of a superfile share the host's space, so the marker alone does not tell whose
    // record this is; the ordinal does.
    if (h.marker != IX_VMARK_IN_USE || (ixsupmember(file) && h.ordinal != file.hdr.member_ordinal))
      return uerr(IX_VAR_NOT_IN_USE);
    if (h.used == 0) return uerr(IX_REC_CHANGED);
    if (buffer_length < 0 || h.used > static_cast<uint32_t>(buffer_length)) return uerr(IX_NAME_TOO_SHORT);
    const int rc = read_var_data(file, position, buffer, h.used);
    // Set only after transfer and conversion succeeded, so a failed read leaves the 0 stored at
    // entry.
    if (rc == 0) *used = h.used;
    return rc;
  });
}

int RDVREC(int filno, uint32_t position, void* buffer, int32_t buffer_length) {
  return iRDVREC(filno, position, buffer, buffer_length, 1);
}

// A record marked in use with nothing written yet also gives 0, with no error set here.
uint32_t GTVLEN(int filno, uint32_t position) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) return 0;
  if (file->hdr.file_type != IX_TYPE_VARIABLE) return no_length(IX_WRONG_FILE_TYPE);
  if (position == 0) return no_length(IX_POS_ZERO);
  vrfmt h;
  if (getvhdr(*file, position, h) != 0) return 0;
  if (h.marker != IX_VMARK_IN_USE) return no_length(IX_VAR_NOT_IN_USE);
  return h.used;
}

int TSTVREC() { return uerr(0); }
