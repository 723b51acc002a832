// Where the records of a data file lie, and the check that a record
// position really is one of the file's records before anything is read or
// written there.
//
// In a standalone fixed-length file the header takes the first whole
// records' space and every record starts on the grid of record lengths from
// there; resources take whole records of the same grid. A superfile member's
// records are variable-length records of its host: a position is bounded by
// the host's end and must hold a host record that carries the member's
// ordinal.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"
#include "isam/format/file_header.h"

// Bytes between a record's position and its data: 18 in a superfile member,
// 10 in a variable-length file, else 0.
uint32_t ixrecoff(const wfils& file);

// The position of the first record of a standalone fixed-length file:
// record length x ceil(128 / record length). 0 for record length 0.
uint32_t ixfirstrec(const isam::FileHeader& header);

// Checks the position against the header copy as it stands. Sets no error.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_POS_ZERO for 0; IX_POS_OUTSIDE below the first record or off
// the record grid of a standalone fixed-length file (or any position when
// its record length is 0); IX_POS_PAST_END when the record would end past
// the logical end (the host's for a member); IX_MEMBER_NO_HOST.
int ixrecpos(wfils& file, uint32_t position);

// `tstrec`: ixrecpos, where a position past the end is checked again
// after re-reading the header when another process may have grown the file
// (shared or read-only opens), and a member's position must also hold one
// of its own records (tstmemrec).
// Returns: IX_NO_ERROR or the error, also left in the instance.
int tstrec(wfils& file, uint32_t position);

// tstrec without tstmemrec's read, for a caller that reads the member's
// header with its record and checks it with ixmemhdr.
int tstrecpos(wfils& file, uint32_t position);

// tstmemrec's check of the host record header `bytes` (IX_VHDR_SUPER bytes).
// Returns: IX_NO_ERROR or IX_POS_OUTSIDE.
int ixmemhdr(const wfils& file, const uint8_t* bytes);

// Whether the host record at `position` belongs to the superfile member
// `file`.
// Returns: IX_NO_ERROR when its header carries the member's ordinal, a
// marker of a record in use or of free space, and room for a record; else
// IX_POS_OUTSIDE, or the transfer error.
int tstmemrec(wfils& file, uint32_t position);

// An upper bound of the number of records the file's physical file can
// hold: the longest walk a chain of its records can make.
uint32_t ixmaxrecs(wfils& file);
