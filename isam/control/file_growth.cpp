/*
 * Grows a physical file at its end, normally filling the spare bytes it grants ahead with 0xFF.
 * extfil works on two positions in the header copy, each naming a last byte rather than one past
 * it: the end of used space and the end of granted space. A request that fits under the second
 * moves only the first; otherwise the granted end advances and ixfillff writes the new bytes.
 * ixfillrestore puts the fill back between the two ends.
 */
#include "isam/control/file_growth.h"

#include <algorithm>
#include <vector>

#include "isam/control/fcb_io.h"
#include "isam/control/var_header.h"
#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/platform/file_open.h"

namespace {

constexpr uint64_t kLastByte = 0xFFFFFFFFu;
constexpr uint32_t kSmallestFreeSpace = IX_VHDR_SUPER;

// A pad in a superfile is free space of the host: it carries the 18-byte
// variable-record header with the free marker, its length and nothing used.
int write_free_space(wfils& phys, uint32_t at, uint32_t length) {
  vrfmt pad;
  pad.marker = IX_VMARK_FREE;
  pad.total = length;
  return putvhdr(phys, at, pad);
}

}  // namespace

int ixfillff(wfils& file, uint32_t position, uint32_t length) {
  ixinstblk& inst = *ixWNGV;
  while (length > 0) {
    const uint32_t piece = std::min(length, inst.scratch_size);
    if (int rc = ictio(IX_IOM_WRITE_FILL, file, position, inst.scratch.get(), piece, nullptr); rc != 0) return rc;
    position += piece;
    length -= piece;
  }
  return 0;
}

int ixfillrestore(wfils& phys) {
  const isam::FileHeader& h = phys.hdr;
  if (phys.fd < 0 || h.physical_end <= h.logical_end) return 0;
  const uint32_t size = ixfsize(phys.fd);
  if (size == 0xFFFFFFFFu) return 0;
  // The ends name last bytes, so the +1 gives an exclusive bound; 64 bits keep it from wrapping at
  // 0xFFFFFFFF.
  const uint64_t end = std::min<uint64_t>(uint64_t{h.physical_end} + 1, size);
  constexpr uint32_t kPiece = 16384;
  std::vector<uint8_t> bytes(kPiece);
  for (uint64_t at = uint64_t{h.logical_end} + 1; at < end; at += kPiece) {
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(kPiece, end - at));
    if (int rc = ictio(IX_IOM_READ, phys, static_cast<uint32_t>(at), bytes.data(), n, nullptr); rc != 0) return rc;
    // A piece already holding nothing but fill is skipped, so an intact file costs reads and no
    // writes.
    if (std::all_of(bytes.begin(), bytes.begin() + n, [](uint8_t b) { return b == 0xFF; })) continue;
    if (int rc = ixfillff(phys, static_cast<uint32_t>(at), n); rc != 0) return rc;
  }
  return 0;
}

uint32_t ixsetextsiz(uint32_t xtdsiz, uint32_t unit) {
  // With unit 4096, 20000 stays 20000 but 16000 becomes 32768.
  if (xtdsiz > unit && xtdsiz > 16383) return xtdsiz;
  if (unit <= 2048) return 16384;
  if (unit <= 32768) return 32768;
  return unit;
}

uint32_t extfil(wfils& file, uint32_t length, uint32_t alignment) {
  wfils* physp = ixphys(file);
  if (physp == nullptr) {
    uerr(IX_MEMBER_NO_HOST);
    return 0;
  }
  wfils& phys = *physp;
  isam::FileHeader& h = phys.hdr;
  const uint64_t logical = h.logical_end;
  uint64_t physical = h.physical_end;
  const uint64_t step = h.extension_size;
  uint64_t start = logical + 1;

  uint64_t pad = 0;
  if (alignment != 0 && (h.superfile_kind != IX_KIND_STANDALONE || h.file_type == IX_TYPE_INDEX)) {
    pad = alignment - start % alignment;
    if (pad == alignment) pad = 0;
    // A pad must have room for its own 18-byte header. With alignment 512, start 1010 gives pad
    // 14, which becomes 526, and the space starts at 1536.
    if (h.superfile_kind != IX_KIND_STANDALONE && pad != 0 && pad < kSmallestFreeSpace) pad += alignment;
  }
  const uint64_t new_logical = logical + pad + length;
  if (new_logical > kLastByte) {
    uerr(IX_FILE_TOO_LARGE);
    return 0;
  }
  if (pad != 0 && h.superfile_kind != IX_KIND_STANDALONE) {
    // Written before the logical end moves, so a failure here returns with the header copy
    // unchanged.
    if (write_free_space(phys, static_cast<uint32_t>(start), static_cast<uint32_t>(pad)) != 0) return 0;
  }
  start += pad;
  h.logical_end = static_cast<uint32_t>(new_logical);
  if (new_logical <= physical) return static_cast<uint32_t>(start);

  const uint64_t old_physical = physical;
  bool fill = true;
  if (step <= length) {
    physical = new_logical;
    if (step == 0) {
      h.physical_end = static_cast<uint32_t>(physical);
      return static_cast<uint32_t>(start);
    }
  }
  // A file still smaller than one step is rounded up to a step boundary: with step 16384 and
  // new_logical 227 the end becomes 16383. Larger files gain a whole step.
  if (physical < step - 1)
    physical = ((new_logical + 1 + step - 1) / step) * step - 1;
  else
    physical += step;
  physical = std::min(physical, kLastByte);
  // The 4 GB cap, or a pad larger than the step allows for, can leave the end short of the
  // request; it is then exactly the request, without fill.
  if (physical < new_logical) {
    physical = new_logical;
    fill = false;
  }

  if (fill) {
    const uint32_t from = static_cast<uint32_t>(old_physical + 1);
    int rc = ixfillff(phys, from, static_cast<uint32_t>(physical - old_physical));
    if (rc != 0) {
      if (h.file_mode & IX_FM_LOG2) {
        h.logical_end = static_cast<uint32_t>(logical);
        return 0;
      }
      // The space is still granted; the file simply ends where it is written.
      physical = new_logical;
      uerr(0);
    } else if (!(h.file_mode & IX_FM_LOG2)) {
      mbsave(phys);
    }
  }
  h.physical_end = static_cast<uint32_t>(physical);
  return static_cast<uint32_t>(start);
}
