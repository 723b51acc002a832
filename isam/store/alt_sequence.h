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
// bytes, allocating it on first use. 0 or 435 when memory is lacking.
int ixsetseq(wfils& index, const uint8_t* table);

// Stores `table` (256 values) as the collating table of index `keyno` and
// caches it; a null table empties the slot and drops the cached one. 0, or:
// tstfnm's; 48 not an index; SETDEFBLK's errors (62 shared or read-only,
// 401 resources not enabled).
int SETALTSEQ(int keyno, const int16_t* table);

// `igetaltseq` (GETALTSEQ forwards): copies index `keyno`'s stored table
// into `table` (256 values). 0, or: tstfnm's; 48 not an index; 437 no
// table given; 401; 408 no block; 438 no table stored; 434 a damaged block.
int igetaltseq(int keyno, int16_t* table);
int GETALTSEQ(int keyno, int16_t* table);

// Sets the pad and delimiter bytes from `bytes`: for an index its key pad
// byte (bytes[0]), the header written and flushed; for a data file its
// record layout's pad (bytes[0]) and delimiter (bytes[1]), slot 1 written
// again (a file without a layout gets a map head of no fields). 0, or:
// tstfnm's; 62 shared or read-only; chkredf's; 33 no bytes given; header,
// flush and SETDEFBLK errors.
int SETVARBYTS(int filno, const uint8_t* bytes);
