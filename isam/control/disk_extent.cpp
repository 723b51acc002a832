#include "isam/control/disk_extent.h"

#include <sys/stat.h>

#include <algorithm>

#include "isam/control/held_writes.h"

namespace {

// A single record, resource or node written after its space was reserved
// is at most this large in the files this engine makes; the slack allows
// for one such piece beyond the extension step.
constexpr uint64_t kLargestPiece = uint64_t{1} << 20;
constexpr uint64_t kNodeAlignment = 2048;

bool measure(wfils& phys) {
  if (phys.fd < 0) return false;
  struct stat st {};
  if (fstat(phys.fd, &st) != 0 || st.st_size < 0) return false;
  phys.disk_bytes = static_cast<uint64_t>(st.st_size);
  return true;
}

}  // namespace

uint64_t ixdiskbytes(wfils& file) {
  wfils* phys = ixphys(file);
  if (phys == nullptr) return 0;
  if (uint64_t{phys->hdr.logical_end} + 1 > phys->disk_bytes) measure(*phys);
  // Bytes a transaction holds are the file's before they reach it.
  return std::max(phys->disk_bytes, ixheldend(*phys));
}

uint32_t ixwalkend(wfils& file) {
  const uint64_t bytes = ixdiskbytes(file);
  wfils* phys = ixphys(file);
  if (phys == nullptr || bytes == 0) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(phys->hdr.logical_end, bytes - 1));
}

uint64_t ixunwrittenslack(const isam::FileHeader& header) {
  return uint64_t{header.extension_size} + header.record_length + header.node_size + kNodeAlignment +
         kLargestPiece;
}

bool ixextentsound(wfils& file) {
  if (!measure(file)) return false;
  return uint64_t{file.hdr.logical_end} + 1 <= file.disk_bytes + ixunwrittenslack(file.hdr);
}
