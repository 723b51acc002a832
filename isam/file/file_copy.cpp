#include "isam/file/file_copy.h"

#include <cstring>
#include <memory>
#include <new>

#include "isam/control/fcb_io.h"
#include "isam/control/file_control.h"
#include "isam/control/redo_journal.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/file/file_flush.h"
#include "isam/platform/file_io.h"
#include "isam/platform/file_open.h"
#include "isam/platform/finder_info.h"

namespace {

constexpr uint32_t kIdentityAt = 32;
constexpr uint32_t kIdentityEnd = 36;
constexpr uint32_t kUnknownSize = 0xFFFFFFFFu;

// Zeroes the bytes of [32, 36) that fall into the piece at `position`.
void clear_identity(uint8_t* piece, uint32_t position, uint32_t n) {
  const uint32_t from = position > kIdentityAt ? position : kIdentityAt;
  const uint32_t to = position + n < kIdentityEnd ? position + n : kIdentityEnd;
  if (from < to) std::memset(piece + (from - position), 0, to - from);
}

// The bytes of the file's physical file; kUnknownSize when they cannot be
// told.
uint32_t physical_size(wfils& file) {
  wfils* phys = ixphys(file);
  if (phys == nullptr) return kUnknownSize;
  if (phys->state == IX_FCB_VIRTUAL && ixswitch(*phys) != 0) return kUnknownSize;
  return ixfsize(phys->fd);
}

// Copies every byte to the open target. 0, 658 or 659.
int copy_bytes(wfils& file, int target, uint32_t total, uint8_t* piece, uint32_t piece_size, int keep) {
  uint32_t position = 0;
  while (position < total) {
    const uint32_t want = total - position < piece_size ? total - position : piece_size;
    uint32_t got = 0;
    const int read = ictio(IX_IOM_READ_HEADER, file, position, piece, want, &got);
    if (got == 0) break;
    if (keep == 0) clear_identity(piece, position, got);
    if (ixsysio(IX_IO_WRITE, target, position, piece, got, nullptr) != 0) return IX_COPY_WRITE;
    position += got;
    if (read != 0) break;
  }
  return position < total ? IX_COPY_INCOMPLETE : 0;
}

}  // namespace

int ixcpyfil(int filno, const char* path, uint32_t size, int keep) {
  wfils* f = tstfnm(filno);
  if (f == nullptr) return ixerror();
  if ((f->hdr.file_mode & IX_FM_SHARED) && ixWNGV->logging_support == 0) return uerr(IX_SHARED_OR_RO);
  if (int rc = IXFLUSH(filno); rc != 0) return rc;

  const uint32_t total = physical_size(*f);
  if (total == kUnknownSize) return uerr(IX_COPY_INCOMPLETE);
  uint32_t piece_size = size != 0 ? size : IX_COPY_PIECE;
  if (piece_size > total) piece_size = total > 0 ? total : 1;
  std::unique_ptr<uint8_t[]> piece(new (std::nothrow) uint8_t[piece_size]);
  if (!piece) return uerr(IX_NO_MEMORY);

  if (path == nullptr || path[0] == '\0') return uerr(IX_COPY_TARGET_OPEN);
  // Created new, so that a copy never truncates a file that is already there.
  const int target = sopenWithType(path, IX_OFLAG_CREATE | IX_OFLAG_RDWR, 0, ixMacType, ixMacCreator);
  if (target < 0) return uerr(IX_COPY_TARGET_OPEN);
  // A journal left by a file of this name deleted before belongs to no file.
  ixjournalremove(path);
  int rc = copy_bytes(*f, target, total, piece.get(), piece_size, keep);
  if (ixrefclos(target, IX_MODE_PERMANENT) != 0 && rc == 0) rc = IX_COPY_WRITE;
  if (rc != 0) dltfil(path);
  return uerr(rc);
}
