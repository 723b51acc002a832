/*
 * Answers questions about open files from their in-memory headers, falling back on the ISAM tables
 * or the cached record layout for a few attributes. Each query first resolves the file number
 * through tstfnm, whose error stays in the instance. Only the serial counter query can change
 * anything, and only when the advance flag is on.
 */
#include "isam/file/file_info.h"

#include <cstring>

#include "codec/byte_order.h"
#include "isam/control/fcb_lock.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/core/operations.h"
#include "isam/core/registry.h"
#include "isam/file/file_maint_links.h"
#include "isam/record/data_header.h"

namespace {

constexpr int32_t kNoDelimiter = 0;
constexpr int32_t kBlankPad = 0x20;
constexpr int32_t kDefaultAlignment = 2;

// A byte of the cached record layout's map head, or -1 when the file has no
// layout long enough to hold it.
int32_t layout_byte(const wfils& file, int at) {
  // The answer -1 lies outside the byte range, so a stored 0 still counts as present. A layout of
  // length 3 has offsets 0 to 2, and asking for offset 3 gives -1.
  if (!file.record_layout || file.record_layout_len <= static_cast<uint32_t>(at)) return -1;
  return file.record_layout[static_cast<std::size_t>(at)];
}

int32_t bad_mode() {
  uerr(IX_BAD_MODE);
  return -1;
}

}  // namespace

int32_t GETFIL(int filno, int mode) {
  wfils* f = tstfnm(filno);
  if (f == nullptr) return -1;
  const isam::FileHeader& h = f->hdr;
  switch (mode) {
    case IX_GF_RECORD_LENGTH: return h.record_length;
    case IX_GF_KEY_LENGTH: return h.key_length;
    case IX_GF_FILE_TYPE: return h.file_type;
    case IX_GF_FILE_MODE: return h.file_mode;
    // Here and for the key number, -1 is also a regular answer, so the value alone does not prove
    // a failure.
    case IX_GF_DATA_FILE: return ixisamdatfil(filno);
    case IX_GF_KEY_TYPE: return h.key_type;
    case IX_GF_DUPLICATES: return h.duplicates;
    // The sum wraps in 32 bits, so a stored 0xFFFFFFFF reads as 0. Ends of 2,147,483,648 or more
    // come out negative until cast back to unsigned.
    case IX_GF_LOGICAL_END: return static_cast<int32_t>(h.logical_end + 1u);
    case IX_GF_PHYSICAL_END: return static_cast<int32_t>(h.physical_end + 1u);
    case IX_GF_NODE_SIZE: return h.node_size;
    case IX_GF_MEMBER_NUMBER: return h.member_number;
    case IX_GF_KEY_PAD: return h.key_pad;
    case IX_GF_DELIMITER: {
      const int32_t b = layout_byte(*f, IX_MAP_DELIMITER);
      return b >= 0 ? b : kNoDelimiter;
    }
    case IX_GF_PAD: {
      const int32_t b = layout_byte(*f, IX_MAP_PAD);
      return b >= 0 ? b : kBlankPad;
    }
    case IX_GF_KEY_NUMBER: return ixisamkeyno(filno);
    case IX_GF_FEATURES: return static_cast<int32_t>(h.features);
    case IX_GF_ALIGNMENT: {
      const int32_t b = layout_byte(*f, IX_MAP_ALIGNMENT);
      if (b >= 0) return b;
      return h.record_alignment != 0 ? h.record_alignment : kDefaultAlignment;
    }
    case IX_GF_EXTENSION: return h.extension_size;
    case IX_GF_KIND: return h.superfile_kind;
    case IX_GF_ORDINAL: return static_cast<int32_t>(h.member_ordinal);
    case IX_GF_UPDATE_STATE: return h.update_state;
    default: return bad_mode();
  }
}

int iGETNAM(int filno, char* buffer, int length, int mode) {
  if (buffer == nullptr) return uerr(IX_NO_BUFFER);
  if (mode != 0) return uerr(IX_BAD_MODE);
  wfils* f = tstfnm(filno);
  if (f == nullptr) return ixerror();
  const std::size_t n = ::strnlen(f->name, sizeof f->name);
  // The terminator needs room too: a name of 8 characters takes a length of 9. Testing for length
  // <= 0 first keeps a negative length from turning into a huge unsigned one.
  if (length <= 0 || n >= static_cast<std::size_t>(length)) return uerr(IX_NAME_TOO_SHORT);
  std::memcpy(buffer, f->name, n);
  buffer[n] = '\0';
  return uerr(0);
}

int GETNAM(int filno, char* buffer, int length, int mode) { return iGETNAM(filno, buffer, length, mode); }

uint32_t SERIALNUM(int filno) {
  wfils* f = tstfnm(filno);
  if (f == nullptr) return 0;
  // PUTHDR can set the counter to 0, so without the advance flag a result of 0 may be the true
  // value.
  if (!(ixWNGV->opsflags & IX_OPS_ADVANCE_SERIAL)) return f->hdr.serial_number;

  return ixsrlstep(*f);
}

void ixmakid(uint8_t* id, const wfils& file) {
  codec::store_le32(id, file.hdr.zero32);
  codec::store_le32(id + 4, file.hdr.zero36);
  // PUTHDR with IX_PH_OFFSET88 changes this field, and with it the last four bytes of the
  // identity.
  codec::store_le32(id + 8, file.hdr.zero88);
}

int tstupd(const wfils&) { return 0; }
