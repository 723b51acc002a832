#include "isam/control/header_io.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "isam/control/fcb_io.h"
#include "isam/control/held_writes.h"
#include "isam/control/page_cache.h"

namespace {

using isam::kFileHeaderSize;
using isam::kShortHeaderSize;

// Bumped at every descriptor close, of any file of any instance: a header
// image taken under another epoch may predate another open's writes.
std::atomic<uint64_t> descriptor_epoch{1};

uint64_t current_epoch() { return descriptor_epoch.load(std::memory_order_relaxed); }

// Whether file's image holds the disk's header bytes. Every write of a
// header goes through wrthdr or filhdr of the one control block of that
// header, and an exclusive open keeps all other descriptors out.
bool image_known(wfils& file) {
  const wfils* phys = ixphys(file);
  return file.disk_header_epoch == current_epoch() && file.disk_header_at == file.hdr.header_position &&
         phys != nullptr && ixpagecacheable(*phys);
}

void forget_image(wfils& file) { file.disk_header_epoch = 0; }

// Records `length` bytes written or read at `offset` of the header; a part
// alone is known only on top of a known whole.
void note_image(wfils& file, std::size_t offset, const uint8_t* bytes, std::size_t length, int rc) {
  const bool whole = offset == 0 && length == kFileHeaderSize;
  if (rc != 0 || (!whole && !image_known(file))) {
    forget_image(file);
    return;
  }
  std::memcpy(file.disk_header + offset, bytes, length);
  file.disk_header_at = file.hdr.header_position;
  file.disk_header_epoch = current_epoch();
}

// Before a write of the header while its physical file holds: the bytes
// this open knows are the file's, kept as the disk's for ixhdrrestore.
void keep_image(wfils& file) {
  const wfils* phys = ixphys(file);
  if (phys == nullptr || !ixholding(*phys) || !image_known(file)) return;
  ixholdkeep(*phys, ixkeptkind::header, file.disk_header_at, file.disk_header, kFileHeaderSize);
}

// The header in `bytes` into the control block, as redhdr reads it.
void take_header(wfils& file, const uint8_t* bytes, int mode) {
  const uint16_t own_mode = file.hdr.file_mode;
  file.hdr = isam::decode(std::span<const uint8_t, kFileHeaderSize>(bytes, kFileHeaderSize));
  // Another process's open mode must not become ours: a read-only or
  // unshared open stays as it was opened.
  if (mode != IX_REDHDR_OPEN) file.hdr.file_mode = own_mode;
  if (file.permanent)
    file.hdr.file_mode |= IX_FM_PERMANENT;
  else
    file.hdr.file_mode &= static_cast<uint16_t>(~IX_FM_PERMANENT);
}

}  // namespace

void ixhdrepochnext() { descriptor_epoch.fetch_add(1, std::memory_order_relaxed); }

int redhdr(wfils& file, int mode) {
  uint8_t bytes[kFileHeaderSize];
  if (mode == IX_REDHDR_KNOWN && image_known(file)) {
    std::memcpy(bytes, file.disk_header, kFileHeaderSize);
  } else {
    const int rc = ictio(IX_IOM_READ_HEADER, file, file.hdr.header_position, bytes, kFileHeaderSize, nullptr);
    note_image(file, 0, bytes, kFileHeaderSize, rc);
    if (rc != 0) return rc;
  }
  take_header(file, bytes, mode);
  return 0;
}

bool ixhdrrestore(wfils& file) {
  const wfils* phys = ixphys(file);
  if (phys == nullptr) return false;
  uint32_t length = 0;
  const uint8_t* kept = ixholdkept(*phys, ixkeptkind::header, file.hdr.header_position, &length);
  if (kept == nullptr || length != kFileHeaderSize) return false;
  uint8_t bytes[kFileHeaderSize];
  std::memcpy(bytes, kept, kFileHeaderSize);
  take_header(file, bytes, IX_REDHDR_REREAD);
  note_image(file, 0, bytes, kFileHeaderSize, 0);
  return true;
}

namespace {

// Increments the write counter and writes the header from offset `from` on.
int write_header_from(wfils& file, std::size_t from) {
  ++file.hdr.write_counter;
  uint8_t bytes[kFileHeaderSize];
  isam::encode(file.hdr, std::span<uint8_t, kFileHeaderSize>(bytes));
  const uint32_t at = file.hdr.header_position;
  keep_image(file);
  const int rc = ictio(IX_IOM_WRITE_HEADER, file, at + static_cast<uint32_t>(from), bytes + from,
                       static_cast<uint32_t>(kFileHeaderSize - from), nullptr);
  note_image(file, from, bytes + from, kFileHeaderSize - from, rc);
  return rc;
}

}  // namespace

int wrthdr(wfils& file) { return write_header_from(file, file.hdr.file_type == IX_TYPE_FIXED ? 0 : kShortHeaderSize); }

int wrthdrall(wfils& file) { return write_header_from(file, 0); }

int filhdr(wfils& file) {
  uint8_t bytes[kShortHeaderSize];
  isam::encode_short(file.hdr, std::span<uint8_t, kShortHeaderSize>(bytes));
  keep_image(file);
  const int rc = ictio(IX_IOM_WRITE_HEADER, file, file.hdr.header_position, bytes, kShortHeaderSize, nullptr);
  note_image(file, 0, bytes, kShortHeaderSize, rc);
  return rc;
}
