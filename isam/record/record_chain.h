// Allocating and freeing the records of fixed-length data files.
//
// A freed record goes onto the file's chain of deleted records: its first 5
// bytes become {0xFF, u32 little-endian link to the next deleted record}
// and header offset 4 points at it, the most recently deleted. A new record
// is taken from the head of the chain before the file grows. Both changes
// are made under the header lock and the header is written before the lock
// goes (isam/record/data_header.h). Once the header is written a change stands:
// failing to release a lock afterwards is not reported, because callers
// undo on error and would undo a change that was made.
#pragma once

#include <cstdint>

// A new record of fixed-length data file `filno`, locked for writing and
// counted as active. The instance keeps the serial number taken for the
// record (0 on failure). A superfile member with an empty chain takes new
// space from its host (NEWVREC, with its errors).
// Returns: its position, or 0 with the error in the instance.
// Errors: tstfnm's; IX_WRONG_FILE_TYPE not a fixed-length data file;
// chkredf's; IX_LOCKED the header is locked elsewhere; IX_SERIAL_EXHAUSTED;
// IX_DELETED_CHAIN the chain is broken (its head or link is not a record, or
// the head is not marked deleted); IX_FILE_TOO_LARGE the file would pass
// 4 GB; a lock or transfer error.
uint32_t NEWREC(int filno);

struct ixnewrecord;
// NEWREC, with the record's bytes (null: none) for a member's space made at
// the end of its host to be written with them (see ixnewvrec).
uint32_t ixnewrec(int filno, ixnewrecord* record);

// Deletes the record at `position` and uncounts it: iretrec with count set.
int RETREC(int filno, uint32_t position);

// Frees the record at `position` onto the chain, uncounting it when `count`
// is set. On failure the header and the record are as they were. The
// record's lock is freed on success.
// Returns: IX_NO_ERROR or the error.
// Errors: tstfnm's; IX_WRONG_FILE_TYPE; chkredf's; tstrec's;
// IX_NOT_WRITE_LOCKED no write lock held where the lock table is in force;
// IX_LOCKED; IX_ALREADY_DELETED the record is already on the chain (at its
// head or anywhere further); IX_DELETED_CHAIN the chain is broken; a transfer
// error.
int iretrec(int filno, uint32_t position, bool count);
