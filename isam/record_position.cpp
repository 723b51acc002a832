#include "isam/record_position.h"

#include "codec/byte_order.h"
#include "isam/errors.h"
#include "isam/fcb_io.h"
#include "isam/header_io.h"
#include "isam/registry.h"

namespace {

constexpr uint32_t kMemberRecordHeader = 18;
constexpr uint32_t kVariableRecordHeader = 10;

// Host record header markers a member's record may carry: in use, or free
// space of the member itself (a space just handed out by the host keeps its
// free marker until its first write, and must still be given back).
constexpr uint16_t kMarkerInUse = 0xFAFA;
constexpr uint16_t kMarkerFree = 0xFDFD;
constexpr uint16_t kMarkerMemberFree = 0xFCFC;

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

int tstrec(wfils& file, uint32_t position) {
  int rc = ixrecpos(file, position);
  if (rc == IX_POS_PAST_END) {
    wfils& bound = *bounding_file(file);
    if (others_may_change(bound)) {
      if (int read = redhdr(bound, IX_REDHDR_REREAD); read != 0) return uerr(read);
      rc = past_end(file, bound, position);
    }
  }
  if (rc == 0 && ixsupmember(file)) rc = tstmemrec(file, position);
  return rc == 0 ? 0 : uerr(rc);
}

int tstmemrec(wfils& file, uint32_t position) {
  uint8_t header[kMemberRecordHeader];
  if (int rc = ictio(IX_IOM_READ, file, position, header, sizeof header, nullptr); rc != 0) return rc;
  const uint16_t marker = codec::load_le16(header);
  const uint32_t total = codec::load_le32(header + 2);
  const uint32_t ordinal = codec::load_le32(header + 10);
  const bool record_marker = marker == kMarkerInUse || marker == kMarkerFree || marker == kMarkerMemberFree;
  // Another member's record, a node or a resource here is another file's
  // data: a fixed record must never be read or written over it.
  if (!record_marker || ordinal != file.hdr.member_ordinal ||
      total < uint64_t{kMemberRecordHeader} + file.hdr.record_length)
    return IX_POS_OUTSIDE;
  return 0;
}

uint32_t ixmaxrecs(wfils& file) {
  const wfils* bound = bounding_file(file);
  const uint64_t unit = uint64_t{ixrecoff(file)} + file.hdr.record_length;
  if (bound == nullptr || unit == 0) return 0;
  return static_cast<uint32_t>((uint64_t{bound->hdr.logical_end} + 1) / unit + 1);
}
