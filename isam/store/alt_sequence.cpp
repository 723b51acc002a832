/*
 * Keeps an index's collating table in two places: a slot of the index file's definition block and
 * a copy in the control block. Setting stores the table first and refreshes the copy only when
 * that succeeded; getting reads the stored block, not the copy. Pending keys are settled before
 * the copy changes, since they belong to the old sequence.
 */
#include "isam/store/alt_sequence.h"

#include <cstring>
#include <new>

#include "isam/core/errors.h"
#include "isam/core/registry.h"
#include "isam/store/definition_file.h"

namespace {

wfils* index_of(int keyno) {
  wfils* index = tstfnm(keyno);
  if (index == nullptr) return nullptr;
  if (index->hdr.file_type != IX_TYPE_INDEX) {
    uerr(IX_WRONG_FILE_TYPE);
    return nullptr;
  }
  return index;
}

}  // namespace

int ixsetseq(wfils& index, const uint8_t* table) {
  ixkeysdue(index);   // formed through the sequence it was read under
  if (!index.alt_sequence) {
    index.alt_sequence.reset(new (std::nothrow) uint8_t[IX_ALT_SEQUENCE_SIZE]);
    if (!index.alt_sequence) return IX_DEF_ALLOC;
  }
  std::memcpy(index.alt_sequence.get(), table, IX_ALT_SEQUENCE_SIZE);
  return 0;
}

int SETALTSEQ(int keyno, const int16_t* table) {
  wfils* index = index_of(keyno);
  if (index == nullptr) return ixerror();
  // Needed here as well as in ixsetseq, which the null-table path never calls.
  ixkeysdue(*index);
  // The table lives in the block of the index file, under the host index.
  const int host = keyno - index->hdr.member_number;
  ixdefreq request;
  request.contents = const_cast<int16_t*>(table);
  request.length = table != nullptr ? IX_ALT_SEQUENCE_SIZE : 0;
  request.space = IX_ALT_SEQUENCE_SIZE;
  request.slot = index->hdr.member_number;
  request.number = IX_DEF_INDEX_BLOCK;
  if (int rc = SETDEFBLK(host, request); rc != 0) return rc;
  if (table == nullptr) {
    index->alt_sequence.reset();
    return uerr(0);
  }
  return uerr(ixsetseq(*index, reinterpret_cast<const uint8_t*>(table)));
}

int igetaltseq(int keyno, int16_t* table) {
  wfils* index = index_of(keyno);
  if (index == nullptr) return ixerror();
  ixdefreq request;
  request.contents = table;
  request.length = IX_ALT_SEQUENCE_SIZE;
  request.slot = index->hdr.member_number;
  request.number = IX_DEF_INDEX_BLOCK;
  return igetdefblk(keyno - index->hdr.member_number, request);
}

int GETALTSEQ(int keyno, int16_t* table) { return igetaltseq(keyno, table); }
