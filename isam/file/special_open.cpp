/*
 * Tries to open the block's file first and creates one only when every open has failed and the
 * mode allows it. The block is marked as special only at the end, so a failed call never sets that
 * state.
 */
#include "isam/file/special_open.h"

#include <cstring>

#include "isam/control/fcb_io.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/format/file_header.h"
#include "isam/platform/file_open.h"

namespace {

// Mode 0x0461 also counts, since masking off 0x0440 leaves 0x21, which is 33.
bool create_new(int mode) { return (mode & ~IX_SPC_IGNORED) == IX_SPC_CREATE_NEW; }

bool may_create(int mode) { return create_new(mode) || (mode & ~IX_SPC_TRY_A) == IX_SPC_OPEN_OR_CREATE; }

bool open_variant(wfils& file, int mode) {
  if (!(mode & IX_SPC_TRY_A)) return false;
  const std::size_t n = ::strnlen(file.name, sizeof file.name);
  if (n == 0) return false;
  char variant[sizeof file.name];
  std::memcpy(variant, file.name, n + 1);
  variant[n - 1] = 'A';
  if (mbopen(file, variant, mode) < 0) return false;
  // The name changes only after a successful open, so a later creation still uses the original
  // name.
  std::memcpy(file.name, variant, n + 1);
  return true;
}

int create_bare(wfils& file, int mode) {
  if (mbcratx(file, file.name, mode) < 0)
    return ixWNGV->uerr_cod == IX_DAT_EXISTS && create_new(mode) ? IX_CREATE_EXISTS : IX_SPECIAL_OPEN;
  file.hdr = isam::FileHeader{};
  file.hdr.version = isam::kHeaderVersion;
  file.hdr.file_type = IX_TYPE_FIXED;
  uint8_t bytes[isam::kFileHeaderSize];
  isam::encode(file.hdr, std::span<uint8_t, isam::kFileHeaderSize>(bytes));
  // Set after encoding, so the mode stays in memory and is not in the header bytes written below.
  file.hdr.file_mode = static_cast<uint16_t>(mode);
  if (int rc = ictio(IX_IOM_WRITE_HEADER, file, 0, bytes, sizeof bytes, nullptr); rc != 0) {
    mbclos(file);
    dltfil(file.name);
    return rc;
  }
  file.flags |= IX_FCBF_SPECIAL;
  return 0;
}

}  // namespace

int ixspcopn(int mode, wfils& file) {
  uerr(0);
  if (ixWNGV == nullptr) return IX_SPECIAL_OPEN;
  file.permanent = (mode & IX_FM_PERMANENT) != 0;
  file.hdr.file_mode = static_cast<uint16_t>(mode);
  bool opened = file.name[0] != '\0' && mbopen(file, file.name, mode) >= 0;
  if (!opened) opened = open_variant(file, mode);
  // Here a successful open is the failure: the file, or its 'A' variant, already exists.
  if (opened && create_new(mode)) {
    mbclos(file);
    return uerr(IX_CREATE_EXISTS);
  }
  if (!opened) {
    if (file.name[0] == '\0' || !may_create(mode)) return uerr(IX_SPECIAL_OPEN);
    if (int rc = create_bare(file, mode); rc != 0) return uerr(rc);
  }
  file.state = IX_FCB_SPECIAL;
  ixfcbchanged();
  return uerr(0);
}
