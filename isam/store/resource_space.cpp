#include "isam/store/resource_space.h"

#include "isam/control/file_growth.h"
#include "isam/control/var_header.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/record/data_header.h"
#include "isam/record/record_chain.h"
#include "isam/record/record_lock.h"
#include "isam/record/var_record.h"
#include "isam/store/resource_header.h"

namespace {

constexpr uint16_t kMemberFreeMarker = 0xFCFC;

bool standalone(const wfils& file) { return file.hdr.superfile_kind == IX_KIND_STANDALONE; }

// The unit a standalone file grows by: its records, or the nodes of its index.
uint32_t grid_unit(wfils& file) {
  wfils* phys = ixphys(file);
  const isam::FileHeader& h = phys != nullptr ? phys->hdr : file.hdr;
  return h.file_type == IX_TYPE_INDEX ? h.node_size : h.record_length;
}

// A resource of a variable-length file or a superfile participant is a
// variable-length record of the physical file holding the header and the
// data; an index member's takes whole nodes.
int new_record(wfils& file, uint32_t length, uint32_t& position, uint32_t& space) {
  uint64_t wanted = uint64_t{length} + IX_RES_HDR;
  if (file.hdr.file_type == IX_TYPE_INDEX && ixsupmember(file) && file.hdr.node_size != 0)
    wanted = (wanted + file.hdr.node_size - 1) / file.hdr.node_size * file.hdr.node_size;
  if (wanted > 0xFFFFFFFFu) return uerr(IX_VAR_TOO_LONG);
  const uint32_t at = inewvrec(file, IX_VAR_INTERNAL, static_cast<uint32_t>(wanted), IX_NEWV_GROW, false);
  if (at == 0) return ixWNGV->uerr_cod;
  // The record was locked for its allocation only: until it is linked into
  // the chain nothing else can reach it.
  LOKREC(file.filno, IX_LOKREC_FREE, at);
  vrfmt header;
  if (int rc = getvhdr(file, at, header); rc != 0) return rc;
  position = at;
  space = header.total;
  return uerr(0);
}

}  // namespace

bool ixresgrid(const wfils& file) { return standalone(file) && file.hdr.file_type != IX_TYPE_VARIABLE; }

int ixresgrow(wfils& file, uint32_t length, uint32_t& position, uint32_t& space) {
  position = space = 0;
  wfils* phys = ixphys(file);
  if (phys == nullptr) return uerr(IX_MEMBER_NO_HOST);
  const uint64_t unit = grid_unit(file);
  if (unit == 0) return uerr(IX_NOT_ENGINE_FILE);
  const uint64_t wanted = unit * ((uint64_t{length} + unit + IX_RES_HDR - 1) / unit);
  if (wanted > 0xFFFFFFFFu) return uerr(IX_FILE_TOO_LARGE);
  const uint32_t at = extfil(*phys, static_cast<uint32_t>(wanted), 0);
  if (at == 0) return ixWNGV->uerr_cod;
  // Growth without an extension step writes nothing; the space must not
  // keep whatever bytes the file system hands out.
  if (phys->hdr.extension_size == 0)
    if (int rc = ixfillff(*phys, at, static_cast<uint32_t>(wanted)); rc != 0) return rc;
  position = at;
  space = static_cast<uint32_t>(wanted);
  return uerr(0);
}

int ixresspc(wfils& file, uint32_t length, uint32_t& position, uint32_t& space) {
  position = space = 0;
  if (!ixresgrid(file)) return new_record(file, length, position, space);
  wfils* phys = ixphys(file);
  if (phys == nullptr) return uerr(IX_MEMBER_NO_HOST);
  ixhdrchange change(*phys);
  if (int rc = change.status(); rc != 0) return uerr(rc);
  uint32_t at = 0, got = 0;
  if (int rc = ixresgrow(file, length, at, got); rc != 0) return rc;
  if (int rc = change.write(); rc != 0) return uerr(rc);
  if (int rc = change.release(); rc != 0) return uerr(rc);
  position = at;
  space = got;
  return uerr(0);
}

int ixresfree(wfils& file, uint32_t position, const ixreshdr& header) {
  const uint32_t space = header.space;
  if (standalone(file) && file.hdr.file_type == IX_TYPE_FIXED) {
    const uint32_t unit = file.hdr.record_length;
    for (uint64_t at = position; at + unit <= uint64_t{position} + space; at += unit) {
      const auto record = static_cast<uint32_t>(at);
      // Freeing a record needs its write lock where the lock table is in force.
      if (ixutblon(file))
        if (int rc = ixultbl(record, file, IX_LOKREC_WRITE, 0); rc != 0) return rc;
      if (int rc = iretrec(file.filno, record, false); rc != 0) return rc;
    }
    return uerr(0);
  }
  if (standalone(file) && file.hdr.file_type == IX_TYPE_INDEX) {
    ixreshdr h = header;
    h.next = h.prev = 0;
    return uerr(putrhdr(file, position, h));
  }
  if (ixsupmember(file)) {
    ixreshdr h;
    h.marker = kMemberFreeMarker;
    h.space = space;
    h.owner = header.owner;
    return uerr(putrhdr(file, position, h));
  }
  return iretvrec(file, IX_VAR_INTERNAL, position);
}
