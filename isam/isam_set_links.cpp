/*
 * Sets an index's collating table, in memory only, or its pad byte, which also goes to the file
 * header. Both look the index up with tstfnm and, when that fails, return the code already held in
 * the instance.
 */
#include "isam/isam_set_links.h"

#include <cstring>
#include <new>

#include "isam/errors.h"
#include "isam/file_control.h"
#include "isam/header_io.h"
#include "isam/isam_definition.h"
#include "isam/registry.h"

int ixsetidxseq(int keyno, const std::int16_t* table) {
  wfils* index = tstfnm(keyno);
  if (index == nullptr) return ixWNGV != nullptr ? ixWNGV->uerr_cod : IX_NOT_INITIALISED;
  if (table == nullptr) {
    index->alt_sequence.reset();
    return uerr(0);
  }
  // A table already present is overwritten in place, so only the first call allocates.
  if (!index->alt_sequence) {
    index->alt_sequence.reset(new (std::nothrow) std::uint8_t[IX_ALT_SEQUENCE_SIZE]);
    if (!index->alt_sequence) return uerr(IX_NO_MEMORY);
  }
  // The cached form is the processor's own order of the 16-bit entries.
  static_assert(IX_ALT_SEQUENCE_SIZE == IX_ALT_SEQUENCE_ENTRIES * sizeof(std::int16_t));
  std::memcpy(index->alt_sequence.get(), table, IX_ALT_SEQUENCE_SIZE);
  return uerr(0);
}

int ixsetidxpad(int keyno, std::uint8_t pad) {
  wfils* index = tstfnm(keyno);
  if (index == nullptr) return ixWNGV != nullptr ? ixWNGV->uerr_cod : IX_NOT_INITIALISED;
  // Tested before the assignment, so a refused call leaves the header in memory unchanged.
  if (index->hdr.file_mode & (IX_FM_SHARED | IX_FM_READONLY)) return uerr(IX_SHARED_OR_RO);
  index->hdr.key_pad = pad;
  return uerr(wrthdr(*index));
}

void ixfreeretrievals() {}
