#include "isam/control/header_io.h"

#include <cstdint>

#include "isam/control/fcb_io.h"

namespace {

using isam::kFileHeaderSize;
using isam::kShortHeaderSize;

}  // namespace

int redhdr(wfils& file, int mode) {
  uint8_t bytes[kFileHeaderSize];
  const uint16_t own_mode = file.hdr.file_mode;
  if (int rc = ictio(IX_IOM_READ_HEADER, file, file.hdr.header_position, bytes, kFileHeaderSize, nullptr);
      rc != 0)
    return rc;
  file.hdr = isam::decode(std::span<const uint8_t, kFileHeaderSize>(bytes));
  // Another process's open mode must not become ours: a read-only or
  // unshared open stays as it was opened.
  if (mode != IX_REDHDR_OPEN) file.hdr.file_mode = own_mode;
  if (file.permanent)
    file.hdr.file_mode |= IX_FM_PERMANENT;
  else
    file.hdr.file_mode &= static_cast<uint16_t>(~IX_FM_PERMANENT);
  return 0;
}

int wrthdr(wfils& file) {
  ++file.hdr.write_counter;
  uint8_t bytes[kFileHeaderSize];
  isam::encode(file.hdr, std::span<uint8_t, kFileHeaderSize>(bytes));
  const uint32_t at = file.hdr.header_position;
  if (file.hdr.file_type == IX_TYPE_FIXED)
    return ictio(IX_IOM_WRITE_HEADER, file, at, bytes, kFileHeaderSize, nullptr);
  return ictio(IX_IOM_WRITE_HEADER, file, at + kShortHeaderSize, bytes + kShortHeaderSize,
               kFileHeaderSize - kShortHeaderSize, nullptr);
}

int filhdr(wfils& file) {
  uint8_t bytes[kShortHeaderSize];
  isam::encode_short(file.hdr, std::span<uint8_t, kShortHeaderSize>(bytes));
  return ictio(IX_IOM_WRITE_HEADER, file, file.hdr.header_position, bytes, kShortHeaderSize, nullptr);
}
