#include "isam/file/file_delete.h"

#include <cstring>

#include "isam/control/fcb_io.h"
#include "isam/control/file_control.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/file/file_maint_links.h"
#include "isam/file/file_open_close.h"
#include "isam/platform/byte_routines.h"
#include "isam/platform/file_open.h"
#include "isam/tree/node_image.h"

namespace {

constexpr uint8_t kFreeSpaceMarker[2] = {0xFD, 0xFD};

// The member's record in its host starts with its 18-byte record header,
// then the member name, then the member's header.
int free_member_record(wfils& host, const char* member_name, uint32_t header_position) {
  if (int rc = ixmnidel(host, member_name, header_position); rc != 0) return rc;
  const uint32_t before = static_cast<uint32_t>(ixWNGV->member_name_len) + isam::kMemberRecordHeader;
  if (header_position < before) return IX_NOT_ENGINE_FILE;
  uint8_t marker[sizeof kFreeSpaceMarker];
  std::memcpy(marker, kFreeSpaceMarker, sizeof marker);
  return ictio(IX_IOM_WRITE, host, header_position - before, marker, sizeof marker, nullptr);
}

}  // namespace

int DELFIL(int filno) {
  wfils* f = tstfnm(filno);
  if (f == nullptr) return ixerror();
  // Others may be using a shared file; a member-name index lists the host's
  // members and goes only with its host.
  if ((f->hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) || f->hdr.superfile_kind == IX_KIND_NAME_INDEX)
    return uerr(IX_CANNOT_DELETE);

  const bool member = ixsupmember(*f);
  wfils* host = f->super;
  const uint32_t header_position = f->hdr.header_position;
  char name[sizeof f->name];
  cpynbuf(name, f->name, sizeof name);

  if (int rc = CLSFIL(filno, 0); rc != 0) return rc;
  if (!member) return uerr(dltfil(name));

  const char* sep = std::strchr(name, ixWNGV->member_sep);
  if (host == nullptr || host->state == IX_FCB_FREE) return uerr(IX_MEMBER_NO_HOST);
  return uerr(free_member_record(*host, sep != nullptr ? sep + 1 : "", header_position));
}

int cnvdltfil(const char* name) { return dltfil(name); }
