// ISAM finders: whole records found by key or in physical order, each made
// the current ISAM record of its data file with the key images of every
// index formed (isam/isam_record.h).
//
// A record found through an index is entered in the lock table under the
// ISAM lock mode before it is read, then read and checked against the key
// that was found: another process may have changed or deleted it between
// the find and the read. A record that no longer carries the key is
// unlocked again when its lock was a one-shot lock, and the find is repeated,
// at most ten times (160 after that).
//
// Each operation returns the ISAM error (0 = success, the record in
// `buffer`, record length bytes in host layout): 100 no current record; 101
// no record found (end of the index or file, or a current record without a
// key in the index); 160 see above; 48 a physical direction the file does not
// allow; 454 a physical scan of a superfile member or of a variable-length
// file, which these fixed-length operations do not serve; the errors of the
// key and record layers with the file number.
#pragma once

#include <cstdint>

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
// physical order. At the end 101, the current record unchanged.
int NXTREC(std::int16_t filno, void* buffer);
int PRVREC(std::int16_t filno, void* buffer);

// Reads the current record again.
int RRDREC(std::int16_t datfile, void* buffer);

// Reads the record at `position` and makes it current.
int REDIREC(std::int16_t datfile, std::uint32_t position, void* buffer);

// Copies up to 255 bytes into the found-key buffer.
void setfndval(const void* value, int length);

// Test seam: called between an index find and the read of the record found.
extern void (*ixfound_hook)(std::int16_t keyno, std::uint32_t position);
