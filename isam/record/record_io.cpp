#include "isam/record/record_io.h"

#include <cstring>

#include "isam/control/fcb_io.h"
#include "isam/control/file_control.h"
#include "isam/control/header_io.h"
#include "isam/control/page_cache.h"
#include "isam/control/var_header.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/format/convert.h"
#include "isam/record/locked_read.h"
#include "isam/record/record_convert.h"
#include "isam/record/record_lock.h"
#include "isam/record/record_position.h"
#include "isam/record/var_record.h"

namespace {

// Member records up to this length are read with their header in one transfer.
constexpr uint32_t kMemberReadRoom = 4096;

int to_host(wfils& file, void* buffer) {
  return uerr(ixrecconv(file, static_cast<uint8_t*>(buffer), file.hdr.record_length, isam::kToHost, nullptr));
}

// A superfile member's record follows its header, which says whether the
// space is the member's: one transfer reads both, from the cached page
// itself when it holds both. Whatever fails goes the way of two reads,
// which tells each failure apart as before.
int read_member_record(wfils& file, uint32_t position, void* buffer) {
  if (int rc = tstrecpos(file, position); rc != 0) return rc;
  const uint32_t length = file.hdr.record_length;
  uint8_t scratch[IX_VHDR_SUPER + kMemberReadRoom];
  const uint8_t* bytes = nullptr;
  if (ictioview(file, position, scratch, IX_VHDR_SUPER + length, &bytes) != 0) {
    if (int rc = tstmemrec(file, position); rc != 0) return uerr(rc);
    if (int rc = ixio(IX_IOM_READ_RECORD, file, position + IX_VHDR_SUPER, buffer, 0); rc != 0) return rc;
    return to_host(file, buffer);
  }
  if (int rc = ixmemhdr(file, bytes); rc != 0) return uerr(rc);
  std::memcpy(buffer, bytes + IX_VHDR_SUPER, length);
  return to_host(file, buffer);
}

int read_record(wfils& file, uint32_t position, void* buffer) {
  if (ixsupmember(file) && buffer != nullptr && file.hdr.record_length <= kMemberReadRoom &&
      ixrecoff(file) == IX_VHDR_SUPER)
    return read_member_record(file, position, buffer);
  if (int rc = tstrec(file, position); rc != 0) return rc;
  if (buffer == nullptr) return uerr(IX_NO_REC_BUFFER);
  if (int rc = ixio(IX_IOM_READ_RECORD, file, position + ixrecoff(file), buffer, 0); rc != 0) return rc;
  return to_host(file, buffer);
}

}  // namespace

int REDREC(int filno, uint32_t position, void* buffer) {
  return ixlockedread(filno, position, [&](wfils& file) { return read_record(file, position, buffer); });
}

int ixredrec(wfils& file, int filno, uint32_t position, void* buffer) {
  return ixlockedread(file, filno, position, [&](wfils& f) { return read_record(f, position, buffer); });
}

void ixrecprefetch(int filno, const uint32_t* positions, size_t count) {
  // Looked up without tstfnm, which would clear the instance error.
  wfils* file = ixfcbat(filno);
  if (file == nullptr || (file->state != IX_FCB_OPEN && file->state != IX_FCB_OTHER) || positions == nullptr) return;
  wfils* phys = ixphys(*file);
  if (phys == nullptr || phys->state != IX_FCB_OPEN) return;
  ixpageprefetch(*phys, positions, count, ixrecoff(*file) + file->hdr.record_length);
}

int WRTREC(int filno, uint32_t position, void* buffer) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) return ixerror();
  if (file->hdr.file_type == IX_TYPE_VARIABLE || ixsupmember(*file))
    return WRTVREC(filno, position, buffer, file->hdr.record_length);
  if (int rc = chkredf(filno, *file); rc != 0) return uerr(rc);
  if (int rc = tstrec(*file, position); rc != 0) return rc;
  if (buffer == nullptr) return uerr(IX_NO_REC_BUFFER);
  if (ixutblon(*file) && chkutbl(*file, IX_LOCK_TYPE_WRITE, position) != 0) return uerr(IX_NOT_WRITE_LOCKED);

  auto* record = static_cast<uint8_t*>(buffer);
  const uint32_t length = file->hdr.record_length;
  bool reversed = false;
  if (int rc = ixrecconv(*file, record, length, isam::kToDisk, &reversed); rc != 0) return uerr(rc);
  const int rc = ixio(IX_IOM_WRITE, *file, position, record, 0);
  if (reversed) ixrecconv(*file, record, length, isam::kToHost, nullptr);
  return uerr(rc);
}

uint32_t DATENT(int filno) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) return static_cast<uint32_t>(ixerror());
  if (file->hdr.file_type != IX_TYPE_FIXED) return static_cast<uint32_t>(uerr(IX_WRONG_FILE_TYPE));
  if (file->hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) {
    if (int rc = redhdr(*file, IX_REDHDR_REREAD); rc != 0) return static_cast<uint32_t>(rc);
  }
  uerr(0);
  return file->hdr.active_count;
}
