// ISAM record operations on variable-length data files: the twins of ADDREC,
// RWTREC and DELREC (isam/access/isam_record.h) and the re-read of the current
// record. Each keeps every index of the set in step, undoing what was done when
// a step fails.
// Returns (each): the ISAM error, 0 on success, also left with the file it
// concerns.
// Errors (each): IX_WRONG_FILE_TYPE a file that is not a variable-length data
// file of an ISAM set; IX_NO_CURRENT no current record; IX_VAR_SHORT a record
// shorter than the file's fixed part (header offset 44); the errors of the
// layers below.
#pragma once

#include <cstdint>

// Adds `length` bytes of `record` (host layout) and its keys; the record
// becomes current.
int ADDVREC(std::int16_t datfile, void* record, std::uint32_t length);

// Rewrites the current record with `length` bytes of `record`: in its own space
// when it fits, else grown into a free space right after it, else moved to new
// space (the old space freed, the keys following the record).
// Errors, besides those above: IX_READ_ONLY read-only file; IX_SPACE_REFUSED
// the free space after the record could not be joined to it;
// IX_NOT_WRITE_LOCKED the record must be locked by this user to grow or move
// in a shared file that checks locks.
int RWTVREC(std::int16_t datfile, void* record, std::uint32_t length);

// Deletes the current record and its keys; the position stays current.
int DELVREC(std::int16_t datfile);

// Reads the current record again into `buffer` (`buffer_length` bytes, at least
// the record's used length) and forms the key images. Takes the pending
// read-lock request (operation flags 0x0004: a write lock, 0x0020: an automatic
// one).
// Errors, besides those above: IX_REC_CHANGED the find that led here left a
// key to check and the record no longer carries it (the record is unlocked
// again).
int REDVREC(std::int16_t datfile, void* buffer, std::int32_t buffer_length);

// The current record of variable-length data file `datfile`, entered in the
// lock table.
// Returns: its position; 0 with the ISAM error set when there is none.
// Errors: IX_WRONG_FILE_TYPE; IX_NO_CURRENT.
std::uint32_t chkvsm(std::int16_t datfile);
