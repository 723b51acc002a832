// Alternate collating tables of indexes and the pad and delimiter bytes of
// keys and records.
//
// An index's table is 256 16-bit values (IX_ALT_SEQUENCE_SIZE bytes, host
// order): the value a key byte collates as. It is stored in slot m of its
// index file's definition block (m = the index's member number, 0 for the
// host index) and cached in the index's control block, from open on.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"

// `ixsetseq`: sets the cached table of `index` from IX_ALT_SEQUENCE_SIZE
// bytes, allocating it on first use.
// Returns: IX_NO_ERROR, or IX_DEF_ALLOC when memory is lacking.
int ixsetseq(wfils& index, const uint8_t* table);

// Stores `table` (256 values) as the collating table of index `keyno` and
// caches it; a null table empties the slot and drops the cached one.
// Returns: IX_NO_ERROR or the error.
// Errors: tstfnm's; IX_WRONG_FILE_TYPE not an index; SETDEFBLK's errors
// (IX_SHARED_OR_RO, IX_RES_NOT_ENABLED).
int SETALTSEQ(int keyno, const int16_t* table);

// `igetaltseq` (GETALTSEQ forwards): copies index `keyno`'s stored table
// into `table` (256 values).
// Returns: IX_NO_ERROR or the error.
// Errors: tstfnm's; IX_WRONG_FILE_TYPE not an index; IX_DEF_NO_BUFFER no
// table given; IX_RES_NOT_ENABLED; IX_RES_NOT_FOUND no block;
// IX_DEF_SLOT_EMPTY no table stored; IX_DEF_TOO_LARGE a damaged block.
int igetaltseq(int keyno, int16_t* table);
int GETALTSEQ(int keyno, int16_t* table);

// Sets the pad and delimiter bytes from `bytes`: for an index its key pad
// byte (bytes[0]), the header written and flushed; for a data file its
// record layout's pad (bytes[0]) and delimiter (bytes[1]), slot 1 written
// again (a file without a layout gets a map head of no fields). 0, or:
// tstfnm's; IX_SHARED_OR_RO; chkredf's; IX_NO_REC_BUFFER no bytes given;
// header, flush and SETDEFBLK errors.
int SETVARBYTS(int filno, const uint8_t* bytes);
