#include "isam/record/record_position.h"

#include "isam/control/disk_extent.h"
#include "isam/control/fcb_io.h"
#include "isam/control/header_io.h"
#include "isam/control/var_header.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"

namespace {

constexpr uint32_t kMemberRecordHeader = IX_VHDR_SUPER;
constexpr uint32_t kVariableRecordHeader = IX_VHDR_SHORT;

// A member's record may carry, besides the in-use marker, a free marker: a
// space just handed out by the host keeps it until its first write, and
// must still be given back.

bool others_may_change(const wfils& file) {
  return (file.hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) != 0;
}

// The header that bounds the file's positions.
wfils* bounding_file(wfils& file) { return ixsupmember(file) ? ixphys(file) : &file; }

int past_end(const wfils& file, const wfils& bound, uint32_t position) {
  const uint64_t last = uint64_t{position} + ixrecoff(file) + file.hdr.record_length - 1;
  return last > bound.hdr.logical_end ? IX_POS_PAST_END : 0;
}

}  // namespace

uint32_t ixrecoff(const wfils& file) {
  if (ixsupmember(file)) return kMemberRecordHeader;
  return file.hdr.file_type == IX_TYPE_VARIABLE ? kVariableRecordHeader : 0;
}

uint32_t ixfirstrec(const isam::FileHeader& header) {
  const uint32_t reclen = header.record_length;
  if (reclen == 0) return 0;
  return reclen * ((uint32_t{isam::kFileHeaderSize} + reclen - 1) / reclen);
}

int ixrecpos(wfils& file, uint32_t position) {
  if (position == 0) return IX_POS_ZERO;
  wfils* bound = bounding_file(file);
  if (bound == nullptr) return IX_MEMBER_NO_HOST;
  const isam::FileHeader& h = file.hdr;
  if (bound == &file && h.file_type == IX_TYPE_FIXED) {
    const uint32_t first = ixfirstrec(h);
    if (first == 0 || position < first || (position - first) % h.record_length != 0) return IX_POS_OUTSIDE;
  }
  return past_end(file, *bound, position);
}

namespace {

int position_error(wfils& file, uint32_t position) {
  int rc = ixrecpos(file, position);
  if (rc == IX_POS_PAST_END) {
    wfils& bound = *bounding_file(file);
    if (others_may_change(bound)) {
      if (int read = redhdr(bound, IX_REDHDR_REREAD); read != 0) return read;
      rc = past_end(file, bound, position);
    }
  }
  return rc;
}

}  // namespace

int tstrecpos(wfils& file, uint32_t position) {
  const int rc = position_error(file, position);
  return rc == 0 ? 0 : uerr(rc);
}

int tstrec(wfils& file, uint32_t position) {
  int rc = position_error(file, position);
  if (rc == 0 && ixsupmember(file)) rc = tstmemrec(file, position);
  return rc == 0 ? 0 : uerr(rc);
}

int tstmemrec(wfils& file, uint32_t position) {
  uint8_t bytes[kMemberRecordHeader];
  // The header is the record's own leading bytes: the data-page cache may
  // serve it as it serves the record that follows it.
  if (int rc = ictio(IX_IOM_READ_RECORD, file, position, bytes, sizeof bytes, nullptr); rc != 0) return rc;
  return ixmemhdr(file, bytes);
}

int ixmemhdr(const wfils& file, const uint8_t* bytes) {
  const vrfmt header = ixvhdrdecode(bytes, kMemberRecordHeader);
  const uint16_t marker = header.marker;
  const bool record_marker = marker == IX_VMARK_IN_USE || marker == IX_VMARK_FREE || marker == IX_VMARK_MEMBER_FREE;
  // Another member's record, a node or a resource here is another file's
  // data: a fixed record must never be read or written over it.
  if (!record_marker || header.ordinal != file.hdr.member_ordinal ||
      header.total < uint64_t{kMemberRecordHeader} + file.hdr.record_length)
    return IX_POS_OUTSIDE;
  return 0;
}

uint32_t ixmaxrecs(wfils& file) {
  const wfils* bound = bounding_file(file);
  const uint64_t unit = uint64_t{ixrecoff(file)} + file.hdr.record_length;
  if (bound == nullptr || unit == 0) return 0;
  return static_cast<uint32_t>((uint64_t{ixwalkend(file)} + 1) / unit + 1);
}
