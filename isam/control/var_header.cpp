/*
 * Moves record headers between their disk bytes and vrfmt, for files that keep variable-length
 * records. A read goes through position and file type checks, then the transfer, the marker check
 * and last the length checks against the physical file's logical end. For shared or read-only
 * files that end may be out of date, so a failed bound is tried once more after the file header is
 * read again. Writes check only the position and file type; the header's values are stored as the
 * caller gives them.
 */
#include "isam/control/var_header.h"

#include <cstring>

#include "codec/byte_order.h"
#include "isam/control/fcb_io.h"
#include "isam/control/header_io.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"

namespace {

bool shared_or_read_only(const wfils& file) {
  return (file.hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) != 0;
}

// Whether [position, position + length) lies inside the physical file's
// used space. Done in 64 bits: a damaged length must not wrap past the check.
bool inside(const wfils& phys, uint32_t position, uint64_t length) {
  // The logical end is the last used byte, itself included: 10 bytes at position 100 fit when it
  // is 109, not when it is 108.
  return length != 0 && uint64_t{position} + length - 1 <= phys.hdr.logical_end;
}

int check_bounds(wfils& phys, uint32_t position, const vrfmt& h, uint32_t header_length) {
  if (!inside(phys, position, header_length)) return IX_POS_PAST_END;
  // The total is held against the header length first, so the subtraction in the next check cannot
  // wrap below zero. With an 18-byte header and a total of 50, used may be at most 32.
  if (h.total < header_length || !inside(phys, position, h.total)) return IX_VAR_MARKER;
  if (h.used > h.total - header_length) return IX_NO_FIT;
  return 0;
}

}  // namespace

bool ixvarfile(const wfils& file) {
  return file.hdr.file_type == IX_TYPE_VARIABLE || file.hdr.superfile_kind != IX_KIND_STANDALONE;
}

uint32_t ixvhdrlen(const wfils& file) {
  return file.hdr.superfile_kind != IX_KIND_STANDALONE ? IX_VHDR_SUPER : IX_VHDR_SHORT;
}

vrfmt ixvhdrdecode(const uint8_t* bytes, uint32_t length) {
  vrfmt h;
  h.marker = codec::load_le16(bytes);
  h.total = codec::load_le32(bytes + 2);
  h.used = codec::load_le32(bytes + 6);
  if (length >= IX_VHDR_SUPER) {
    h.ordinal = codec::load_le32(bytes + 10);
    h.link = codec::load_le32(bytes + 14);
  }
  return h;
}

void ixvhdrencode(const vrfmt& h, uint8_t* bytes, uint32_t length) {
  codec::store_le16(bytes, h.marker);
  codec::store_le32(bytes + 2, h.total);
  codec::store_le32(bytes + 6, h.used);
  if (length >= IX_VHDR_SUPER) {
    codec::store_le32(bytes + 10, h.ordinal);
    codec::store_le32(bytes + 14, h.link);
  }
}

int chkvhdr(const vrfmt& h) {
  switch (h.marker) {
    case IX_VMARK_IN_USE:
    case IX_VMARK_FREE:
    case IX_VMARK_MEMBER_FREE:
    case IX_VMARK_NODE:
    case IX_VMARK_RESOURCE:
      return 0;
    default:
      return IX_VAR_MARKER;
  }
}

int getvhdr(wfils& file, uint32_t position, vrfmt& header) {
  if (position == 0) return uerr(IX_VAR_POS_ZERO);
  if (!ixvarfile(file)) return uerr(IX_WRONG_FILE_TYPE);
  wfils* phys = ixphys(file);
  if (phys == nullptr) return uerr(IX_MEMBER_NO_HOST);
  const uint32_t length = ixvhdrlen(file);
  if (!inside(*phys, position, length) && shared_or_read_only(*phys))
    if (int rc = redhdr(*phys, IX_REDHDR_REREAD); rc != 0) return uerr(rc);
  if (!inside(*phys, position, length)) return uerr(IX_POS_PAST_END);
  uint8_t bytes[IX_VHDR_SUPER];
  if (int rc = ictio(IX_IOM_READ_RECORD, file, position, bytes, length, nullptr); rc != 0) return rc;
  const vrfmt h = ixvhdrdecode(bytes, length);
  if (int rc = chkvhdr(h); rc != 0) return uerr(rc);
  int rc = check_bounds(*phys, position, h, length);
  // Only this code is tried again: a used length too large for its total stays wrong wherever the
  // file ends. The header already decoded is checked against the new end, without a second read of
  // the record.
  if (rc == IX_VAR_MARKER && shared_or_read_only(*phys)) {
    if (int r = redhdr(*phys, IX_REDHDR_REREAD); r != 0) return uerr(r);
    rc = check_bounds(*phys, position, h, length);
  }
  if (rc != 0) return uerr(rc);
  // The caller's header is set only here, so a failed call leaves it as it was.
  header = h;
  return uerr(0);
}

int putvhdr(wfils& file, uint32_t position, const vrfmt& header) {
  if (position == 0) return uerr(IX_VAR_POS_ZERO);
  if (!ixvarfile(file)) return uerr(IX_WRONG_FILE_TYPE);
  const uint32_t length = ixvhdrlen(file);
  uint8_t bytes[IX_VHDR_SUPER];
  ixvhdrencode(header, bytes, length);
  return ictio(IX_IOM_WRITE, file, position, bytes, length, nullptr);
}

int putvhdrbody(wfils& file, uint32_t position, const vrfmt& header, const uint8_t* body, uint32_t length) {
  if (position == 0) return uerr(IX_VAR_POS_ZERO);
  if (!ixvarfile(file)) return uerr(IX_WRONG_FILE_TYPE);
  const uint32_t header_length = ixvhdrlen(file);
  // A body of 4096 bytes still shares the stack buffer with its header; one of 4097 goes out from
  // the caller's memory. If that first write fails, the header is not written.
  if (length > IX_VHDR_BODY_ROOM) {
    auto* bytes = const_cast<uint8_t*>(body);   // a write reads it only
    if (int rc = ictio(IX_IOM_WRITE, file, position + header_length, bytes, length, nullptr); rc != 0) return rc;
    return putvhdr(file, position, header);
  }
  uint8_t bytes[IX_VHDR_SUPER + IX_VHDR_BODY_ROOM];
  ixvhdrencode(header, bytes, header_length);
  if (length > 0) std::memcpy(bytes + header_length, body, length);
  return ictio(IX_IOM_WRITE, file, position, bytes, header_length + length, nullptr);
}

