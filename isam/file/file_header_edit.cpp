/*
 * Changes header values and the file mode of files already open. PUTHDR checks the file number,
 * the mode and the access bits, puts the value into the in-memory header, then writes that header
 * with or without the separate extent fields; two of its modes go on to patch the cached record
 * layout. PUTFIL replaces the mode of a host and its linked index members together.
 */
#include "isam/file/file_header_edit.h"

#include "isam/control/file_control.h"
#include "isam/control/file_growth.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/file/file_info.h"
#include "isam/file/file_maint_links.h"

namespace {

constexpr uint16_t kDataPermanentBits = 0x86F4;
constexpr uint16_t kMirrored = 0x0001;
constexpr uint32_t kHostLeastExtension = 32768;
constexpr uint16_t kMemberExtension = 0xFFFF;

// PUTHDR waives this bar when the file mode holds IX_FM_LOG2, which also holds back its header
// write; PUTFIL makes no such exception.
bool shared_or_read_only(const wfils& f) { return (f.hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) != 0; }

bool known_mode(int mode) {
  return (mode >= IX_PH_SERIAL && mode <= IX_PH_DELETED_HEAD) ||
         (mode >= IX_PH_ALIGNMENT && mode <= IX_PH_EXTENSION) || mode == IX_PH_REFUSE_CHANGES;
}

uint16_t extension_for(const wfils& f, uint32_t value) {
  const isam::FileHeader& h = f.hdr;
  // A host given 1,000 gets 32,768, while 40,000 stays as it is. Hosts and index members are
  // settled before the permanent mode and flags are looked at, so ixsetextsiz has no say in their
  // size.
  if (h.superfile_kind == IX_KIND_HOST) return static_cast<uint16_t>(value < kHostLeastExtension ? kHostLeastExtension : value);
  if (h.member_number > 0) return kMemberExtension;
  if ((h.permanent_mode & IX_FM_LOG2) || (h.flags & kMirrored)) {
    const uint32_t unit = h.file_type == IX_TYPE_INDEX ? h.node_size : h.record_length;
    return static_cast<uint16_t>(ixsetextsiz(value, unit));
  }
  return static_cast<uint16_t>(value);
}

// Index and variable-length files keep offsets 0-11 apart from the header.
bool changes_extent(int mode) {
  return mode == IX_PH_LOGICAL_END || mode == IX_PH_PHYSICAL_END || mode == IX_PH_DELETED_HEAD;
}

void set_value(wfils& f, uint32_t value, int mode) {
  isam::FileHeader& h = f.hdr;
  switch (mode) {
    case IX_PH_SERIAL: h.serial_number = value; break;
    case IX_PH_CLOSE_TIME: h.close_time = value; break;
    case IX_PH_ACTIVE: h.active_count = value; break;
    case IX_PH_OFFSET88: h.zero88 = value; break;
    // Both ends are stored one lower than given, the inverse of GETFIL: 4,096 is kept as 4,095,
    // and 0 wraps to 0xFFFFFFFF, which GETFIL turns back into 0.
    case IX_PH_LOGICAL_END: h.logical_end = value - 1u; break;
    case IX_PH_PHYSICAL_END: h.physical_end = value - 1u; break;
    case IX_PH_DELETED_HEAD: h.deleted_head = value; break;
    case IX_PH_ALIGNMENT: h.record_alignment = static_cast<uint8_t>(value); break;
    case IX_PH_LAYOUT_DEFAULT: h.layout_default1 = static_cast<uint8_t>(value); break;
    case IX_PH_FLAGS: h.flags = static_cast<uint16_t>(value); break;
    case IX_PH_FLAGS_SET: h.flags = static_cast<uint16_t>(h.flags | value); break;
    case IX_PH_FLAGS_CLEAR: h.flags = static_cast<uint16_t>(h.flags & ~value); break;
    case IX_PH_EXTENSION: h.extension_size = extension_for(f, value); break;
    default: break;
  }
}

int write_header(wfils& f, int mode) {
  if (f.hdr.file_type != IX_TYPE_FIXED && changes_extent(mode)) return wrthdrall(f);
  return wrthdr(f);
}

// The cached layout carries the same two bytes in its map head.
int update_layout(int filno, wfils& f, uint32_t value, int mode) {
  if (f.hdr.file_type == IX_TYPE_INDEX || !f.record_layout) return 0;
  const uint32_t at = mode == IX_PH_ALIGNMENT ? IX_MAP_ALIGNMENT : IX_MAP_LAYOUT_DEFAULT;
  // A layout of length 1 holds offset 0 but not offset 1, so an alignment change then succeeds and
  // leaves the layout alone.
  if (f.record_layout_len <= at) return 0;
  f.record_layout[at] = static_cast<uint8_t>(value);
  return ixputlayout(filno, f);
}

}  // namespace

int PUTHDR(int filno, int32_t value, int mode) {
  wfils* f = tstfnm(filno);
  if (f == nullptr) return ixerror();
  if (!known_mode(mode)) return uerr(IX_BAD_MODE);
  const bool header_held = (f->hdr.file_mode & IX_FM_LOG2) != 0;
  if (shared_or_read_only(*f) && !header_held) return uerr(IX_SHARED_OR_RO);

  const auto v = static_cast<uint32_t>(value);
  if (mode == IX_PH_REFUSE_CHANGES) {
    if (f->hdr.file_type == IX_TYPE_INDEX) return uerr(IX_WRONG_FILE_TYPE);
    if (v != 0)
      f->flags |= IX_FCBF_CHANGES_REFUSED;
    else
      f->flags &= static_cast<uint16_t>(~IX_FCBF_CHANGES_REFUSED);
    return uerr(0);
  }

  set_value(*f, v, mode);
  // With the write held back the new value stands only in the in-memory header, yet the layout
  // step below still runs. A failed write returns before the layout is touched.
  if (!header_held)
    if (int rc = write_header(*f, mode); rc != 0) return uerr(rc);
  if (mode == IX_PH_ALIGNMENT || mode == IX_PH_LAYOUT_DEFAULT) return uerr(update_layout(filno, *f, v, mode));
  return uerr(0);
}

int PUTFIL(int filno, uint16_t mode) {
  wfils* f = tstfnm(filno);
  if (f == nullptr) return ixerror();
  if (shared_or_read_only(*f)) return uerr(IX_SHARED_OR_RO);
  const bool variable_mode = (mode & IX_FM_VARIABLE) != 0;
  if (variable_mode != (f->hdr.file_type == IX_TYPE_VARIABLE)) return uerr(IX_WRONG_FILE_TYPE);

  // A member's number leads to its host, so the whole chain gets the mode whichever of its numbers
  // was given.
  wfils* host = f->host != nullptr ? f->host : f;
  int first = 0;
  for (wfils* m = host; m != nullptr; m = m->next_member) {
    m->hdr.file_mode = mode;
    m->hdr.permanent_mode = mode & kDataPermanentBits;
    // The header is written before the permanent bit is adjusted below, so the disk gets that bit
    // as the caller passed it. A failure does not stop the walk; the first error is kept for the
    // return.
    if (int rc = wrthdr(*m); rc != 0 && first == 0) first = rc;
    // Permanence belongs to this open, not to the file: the open-file count
    // and the virtual close go by it.
    if (m->permanent)
      m->hdr.file_mode |= IX_FM_PERMANENT;
    else
      m->hdr.file_mode &= static_cast<uint16_t>(~IX_FM_PERMANENT);
  }
  return uerr(first);
}
