// ISAM finders: whole records found by key or in physical order, each made
// the current ISAM record of its data file with the key images of every
// index formed (isam/access/isam_record.h).
//
// A record found through an index is entered in the lock table under the
// ISAM lock mode before it is read, then read and checked against the key
// that was found: another process may have changed or deleted it between
// the find and the read (a file held exclusively, which no other process
// writes, is not checked). A record that no longer carries the key is
// unlocked again when its lock was a one-shot lock, and the find is repeated,
// at most ten times (IX_REC_CHANGED after that).
//
// Returns (each): the ISAM error; 0 = success, the record in `buffer`, record
// length bytes in host layout.
// Errors (each): IX_NO_CURRENT no current record; IX_NO_MORE no record found
// (end of the index or file, or a current record without a key in the
// index); IX_REC_CHANGED see above; IX_WRONG_FILE_TYPE a file that is not a
// data file of an ISAM set of the finder's form (fixed or variable length) or
// one of its indexes, or a physical direction the file does not allow
// (backward through a variable-length file, a superfile member or a file with
// resources); IX_VAR_NOT_IN_USE a physical scan that met a space it cannot
// read as a record; the errors of the key and record layers with the file
// number.
//
// Physical order: a standalone file's records lie on the grid of record
// lengths after the header; a superfile member's records are chained from
// the latest one allocated back to the first.
#pragma once

#include <cstdint>

struct wfils;

// By key through index `keyno`: the record of the key equal to, at least,
// above, at most or below `target`. The target is transformed in place
// (unless the user profile has bit 0x0001) and needs room for the index's
// key length; an index with duplicates gets position suffix 0, so that
// GTEREC finds the first of equal user keys.
int EQLREC(std::int16_t keyno, void* target, void* buffer);
int GTEREC(std::int16_t keyno, void* target, void* buffer);
int GTREC(std::int16_t keyno, void* target, void* buffer);
int LTEREC(std::int16_t keyno, void* target, void* buffer);
int LTREC(std::int16_t keyno, void* target, void* buffer);

// First and last record: by index for an index file number, in physical
// order for a data file number.
int FRSREC(std::int16_t filno, void* buffer);
int LSTREC(std::int16_t filno, void* buffer);

// The record after or before the current record, through an index or in
// physical order. At the end IX_NO_MORE, the current record unchanged.
int NXTREC(std::int16_t filno, void* buffer);
int PRVREC(std::int16_t filno, void* buffer);

// NXTREC (PRVREC when `backward`) of a fixed-length finder whose caller
// keeps the current record's position itself (`position`): when that record
// is the current record of the data file, `placed` is set and the step is
// made, `position` becoming the record found on success, the errors left as
// a look-up of the current position (GETCURP) before and after it would
// leave them. Otherwise no record is read and nothing current moves, and 0
// is returned with `placed` false: the caller places the record and steps as
// it would have.
// Returns: as NXTREC.
int ixseqfrom(std::int16_t filno, void* buffer, bool backward, std::uint32_t& position, bool& placed);

// Reads the current record again.
int RRDREC(std::int16_t datfile, void* buffer);

// Reads the record at `position` and makes it current.
int REDIREC(std::int16_t datfile, std::uint32_t position, void* buffer);

// Variable-length forms. `length` holds the buffer size on entry and receives
// the record's full used length; the record is read as far as the buffer holds
// it. A key of an index with segments in the variable part that lies beyond
// the bytes read is left for REDVREC to check (isam/access/isam_var_record.h).
// Errors, besides those above: IX_NO_LENGTH_ARG a null `length`;
// IX_NEGATIVE_LEN_ARG a negative size.
int EQLVREC(std::int16_t keyno, void* target, void* buffer, std::int32_t* length);
int GTEVREC(std::int16_t keyno, void* target, void* buffer, std::int32_t* length);
int GTVREC(std::int16_t keyno, void* target, void* buffer, std::int32_t* length);
int LTEVREC(std::int16_t keyno, void* target, void* buffer, std::int32_t* length);
int LTVREC(std::int16_t keyno, void* target, void* buffer, std::int32_t* length);
int FRSVREC(std::int16_t filno, void* buffer, std::int32_t* length);
int LSTVREC(std::int16_t filno, void* buffer, std::int32_t* length);
int NXTVREC(std::int16_t filno, void* buffer, std::int32_t* length);
int PRVVREC(std::int16_t filno, void* buffer, std::int32_t* length);
int REDIVREC(std::int16_t datfile, std::uint32_t position, void* buffer, std::int32_t* length);

// `ix_chkplen`: checks a length argument.
// Returns: IX_NO_ERROR, or IX_NO_LENGTH_ARG (ISAM error of `filno`) for a
// null length.
int ix_chkplen(const std::int32_t* length, std::int16_t filno);

// Copies up to 255 bytes into the found-key buffer.
void setfndval(const void* value, int length);

// Whether the bytes at a record's place (at least two) are not a record in
// use: a deleted record's mark, or a resource's.
bool ixrecordnotinuse(const std::uint8_t* bytes);

// Test seam: called between an index find and the read of the record found.
extern void (*ixfound_hook)(std::int16_t keyno, std::uint32_t position);

// Test seam: true checks every record read through an index against the key
// found, as a shared file always is; false (the default) takes the key found
// as the record's own in a file held exclusively, where only this process
// writes and no write comes between the find and the read.
extern bool ixreformfoundkeys;

// Whether a key found in an index of data file `datfile` may be taken as
// the key its record forms, so long as this process has written no record
// of the file since the find: the file is held exclusively (only this
// process writes it) and ixreformfoundkeys is not set. `datfile` must be
// open; false outside the file-number table.
bool ixfoundkeysstand(std::int16_t datfile);
bool ixfoundkeysstand(wfils& data);
