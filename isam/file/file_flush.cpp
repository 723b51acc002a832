#include "isam/file/file_flush.h"

#include "isam/control/fcb_io.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/tree/node_buffer.h"

namespace {

void keep_first(int& first, int rc) {
  if (first == 0) first = rc;
}

bool flushed_on_its_own(const wfils& f) {
  return (f.state == IX_FCB_OPEN || f.state == IX_FCB_VIRTUAL) && f.host == &f && f.hdr.member_number == 0 &&
         !ixsupmember(f);
}

}  // namespace

int ixnodflush(const wfils* host) {
  ixinstblk& inst = *ixWNGV;
  int first = 0;
  for (int i = 0; i < inst.node_buffers_reached; ++i) {
    trebuf& b = inst.node_buffers[i];
    if (b.index == nullptr || b.update != IX_NODE_CHANGED) continue;
    if (host != nullptr && b.index != host && b.index->host != host) continue;
    keep_first(first, wrtnod(b));
  }
  return first;
}

int IXFLUSH(int filno) {
  uerr(0);
  if (ixWNGV == nullptr || !ixWNGV->initialised()) return uerr(IX_NOT_INITIALISED);
  ixinstblk& inst = *ixWNGV;
  // Data pages are never cached in this engine, so node buffers are the
  // only writes that can still be pending in memory.
  if (filno == IX_FLUSH_ALL) {
    int first = ixnodflush(nullptr);
    for (int i = 0; i < inst.nfils; ++i) {
      wfils* f = ixfcbat(i);
      // A virtually closed file has no descriptor to flush.
      if (f == nullptr || !flushed_on_its_own(*f) || f->fd < 0) continue;
      keep_first(first, mbsave(*f));
    }
    return uerr(first);
  }

  wfils* f = tstfnm(filno);
  if (f == nullptr) return inst.uerr_cod;
  if (f->hdr.member_number > 0) return uerr(IX_BAD_MEMBER);
  if (ixsupmember(*f)) return uerr(IX_WRONG_FILE_TYPE);
  int first = f->hdr.file_type == IX_TYPE_FIXED ? 0 : ixnodflush(f);
  keep_first(first, mbsave(*f));
  return uerr(first);
}
