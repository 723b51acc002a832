#include "isam/store/resource_header.h"

#include <atomic>
#include <cstring>

#include "codec/byte_order.h"
#include "isam/control/fcb_io.h"
#include "isam/control/header_io.h"
#include "isam/control/page_cache.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/format/file_header.h"

namespace {

// The last byte the physical file uses, as its header copy stands.
uint64_t physical_limit(wfils& file) {
  wfils* phys = ixphys(file);
  return phys != nullptr ? uint64_t{phys->hdr.logical_end} : 0;
}

bool fits_as_known(wfils& file, uint64_t position, uint64_t length) {
  return position >= isam::kFileHeaderSize && length > 0 && position + length - 1 <= physical_limit(file);
}

// Another process sharing the file may have grown it since its header was
// read: a range past the known end is refused only after reading it again.
bool fits(wfils& file, uint64_t position, uint64_t length) {
  if (fits_as_known(file, position, length)) return true;
  wfils* phys = ixphys(file);
  if (phys == nullptr || !(phys->hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY))) return false;
  const int16_t error = ixWNGV->uerr_cod;
  const bool reread = redhdr(*phys, IX_REDHDR_REREAD) == 0;
  ixWNGV->uerr_cod = error;
  return reread && fits_as_known(file, position, length);
}

}  // namespace

bool ixresinside(wfils& file, uint32_t position) { return fits(file, position, IX_RES_HDR_KEY); }

void ixresencode(const ixreshdr& h, uint8_t* b) {
  codec::store_le16(b + 0, h.marker);
  codec::store_le32(b + 2, h.space);
  codec::store_le32(b + 6, h.used);
  codec::store_le32(b + 10, h.owner);
  codec::store_le32(b + 14, h.next);
  codec::store_le32(b + 18, h.prev);
}

namespace {

void decode_header(const uint8_t* b, ixreshdr& h) {
  h.marker = codec::load_le16(b + 0);
  h.space = codec::load_le32(b + 2);
  h.used = codec::load_le32(b + 6);
  h.owner = codec::load_le32(b + 10);
  h.next = codec::load_le32(b + 14);
  h.prev = codec::load_le32(b + 18);
  h.type = codec::load_le32(b + 22);
  h.number = codec::load_le32(b + 26);
}

using seen_header = wfils::resource_seen;
static_assert(sizeof seen_header{}.bytes == IX_RES_HDR_KEY);

// Keeps the header just read and checked at `position` as the file's last.
void note_header(wfils& file, uint32_t position, const uint8_t* b) {
  const wfils* phys = ixphys(file);
  if (phys == nullptr) return;
  seen_header& seen = file.resource_last;
  seen.descriptor_epoch = ixhdrepoch();
  seen.writes = ixwritecount();
  seen.position = position;
  seen.logical_end = phys->hdr.logical_end;
  std::memcpy(seen.bytes, b, IX_RES_HDR_KEY);
}

// The header at `position` as note_header kept it, when the read would give
// the same bytes and the same checks the same verdict: no other process
// may change the file, nothing was written since under this descriptor and
// its end stands. Nothing waits for a batch's end and the file is not
// closed virtually, so that the read would have written nothing first; it
// would have made the file the most recently used, which this does too.
bool recall_header(wfils& file, uint32_t position, ixreshdr& h) {
  const seen_header& seen = file.resource_last;
  if (seen.position != position || seen.descriptor_epoch == 0 || seen.writes != ixwritecount() ||
      seen.descriptor_epoch != ixhdrepoch())
    return false;
  wfils* phys = ixphys(file);
  if (phys == nullptr || seen.logical_end != phys->hdr.logical_end || phys->state == IX_FCB_VIRTUAL ||
      !ixpagecacheable(*phys) || ixhdrbatchwaiting())
    return false;
  if (ixlruon(*phys)) ixlruadd(*phys);
  decode_header(seen.bytes, h);
  return true;
}

// The header read into `b` at `position`, decoded and checked.
int take_header(wfils& file, uint32_t position, const uint8_t* b, ixreshdr& h) {
  decode_header(b, h);
  // The space bounds every later read of the data: it must lie in the file
  // and hold the data it claims.
  if (h.marker != IX_RES_MARKER || h.used < IX_RES_KEY || h.space < IX_RES_HDR ||
      h.used > h.space - IX_RES_HDR || !fits(file, position, h.space) || !ixresinside(file, h.next) ||
      !ixresinside(file, h.prev))
    return uerr(IX_RES_HEADER);
  note_header(file, position, b);
  return uerr(0);
}

}  // namespace

int getrhdr(wfils& file, uint32_t position, ixreshdr& h) {
  if (recall_header(file, position, h)) return uerr(0);
  if (!ixresinside(file, position)) return uerr(IX_RES_HEADER);
  uint8_t b[IX_RES_HDR_KEY];
  if (int rc = ictio(IX_IOM_READ_RECORD, file, position, b, sizeof b, nullptr); rc != 0) return rc;
  return take_header(file, position, b, h);
}

int getrhdrahead(wfils& file, uint32_t position, ixreshdr& h, uint8_t* ahead, uint32_t extra, bool& read) {
  read = false;
  uint8_t b[IX_RES_HDR_KEY + IX_RES_MOST_AHEAD];
  // Any failure of the wider read is left to the plain one, whose errors
  // are the call's.
  if (extra == 0 || extra > IX_RES_MOST_AHEAD || !fits_as_known(file, position, IX_RES_HDR_KEY + extra) ||
      ictio(IX_IOM_READ_RECORD, file, position, b, IX_RES_HDR_KEY + extra, nullptr) != 0)
    return getrhdr(file, position, h);
  if (int rc = take_header(file, position, b, h); rc != 0) return rc;
  std::memcpy(ahead, b + IX_RES_HDR_KEY, extra);
  read = true;
  return 0;
}

namespace {
std::atomic<uint64_t> chain_epoch{1};
}  // namespace

uint64_t ixreschainepoch() { return chain_epoch.load(std::memory_order_relaxed); }

int putrhdr(wfils& file, uint32_t position, const ixreshdr& header) {
  chain_epoch.fetch_add(1, std::memory_order_relaxed);
  uint8_t b[IX_RES_HDR];
  ixresencode(header, b);
  return ictio(IX_IOM_WRITE, file, position, b, sizeof b, nullptr);
}
