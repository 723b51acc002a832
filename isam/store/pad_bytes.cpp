/*
 * Sets a file's pad and delimiter bytes, after refusing shared and read-only files. An index takes
 * only the pad, in its header, which is written before mbsave runs. Other files take both in the
 * head of their record layout: a copy is patched and handed to SETDEFBLK as the new layout slot.
 */
#include <cstring>
#include <memory>
#include <new>

#include "codec/byte_order.h"
#include "isam/control/fcb_io.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/store/alt_sequence.h"
#include "isam/store/definition_file.h"

namespace {

// The map head of a record layout: two layout defaults, the delimiter, the
// pad, then u32 length, fields and blocks (host order).
constexpr uint32_t kMapHead = 16;
constexpr uint32_t kDelimiterAt = 2;
constexpr uint32_t kPadAt = 3;
constexpr uint32_t kLengthAt = 4;

}  // namespace

int SETVARBYTS(int filno, const uint8_t* bytes) {
  wfils* file = tstfnm(filno);
  if (file == nullptr) return ixerror();
  if (file->hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) return uerr(IX_SHARED_OR_RO);
  if (int rc = chkredf(filno, *file); rc != 0) return uerr(rc);
  if (bytes == nullptr) return uerr(IX_NO_REC_BUFFER);

  if (file->hdr.file_type == IX_TYPE_INDEX) {
    file->hdr.key_pad = bytes[0];
    if (int rc = wrthdr(*file); rc != 0) return uerr(rc);
    return uerr(mbsave(*file));
  }

  const uint32_t length = file->record_layout ? file->record_layout_len : kMapHead;
  std::unique_ptr<uint8_t[]> layout(new (std::nothrow) uint8_t[length]());
  if (!layout) return uerr(IX_DEF_ALLOC);
  if (file->record_layout) {
    std::memcpy(layout.get(), file->record_layout.get(), length);
  } else {
    // Without a layout a bare 16-byte head is made; its field and block counts stay zero from the
    // allocation.
    layout[0] = ixWNGV->layout_defaults[0];
    layout[1] = ixWNGV->layout_defaults[1];
    const uint32_t own_length = kMapHead;
    std::memcpy(layout.get() + kLengthAt, &own_length, sizeof own_length);
  }
  // The caller's order is the reverse of the stored one: bytes[0] is the pad, stored at 3, and
  // bytes[1] the delimiter, stored at 2.
  layout[kDelimiterAt] = bytes[1];
  layout[kPadAt] = bytes[0];
  ixdefreq request;
  request.contents = layout.get();
  request.length = length;
  request.space = length;
  request.slot = IX_SLOT_LAYOUT;
  request.number = IX_DEF_DATA_BLOCK;
  return SETDEFBLK(filno, request);
}
