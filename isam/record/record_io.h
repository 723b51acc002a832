// Reading and writing fixed-length records, and the active record count.
//
// A record is held in memory in host layout and on disk in file order; the
// file's cached record layout converts it on every transfer
// (isam/record/record_convert.h).
#pragma once

#include <cstddef>
#include <cstdint>

struct wfils;

// Reads the record at `position` of file `filno` into `buffer` (record
// length bytes) and converts it to host layout. A one-shot lock asked for
// the next read (operation flags 0x04 or 0x20) is taken first, for writing,
// and freed again when the read then fails; the flags are cleared whatever
// happens. In a superfile member the bytes start at position + 18, in a
// variable-length file at position + 10.
// Returns: IX_NO_ERROR or the error.
// Errors: tstfnm's; the lock's (IX_LOCKED); tstrec's; IX_NO_REC_BUFFER; a
// transfer or conversion error.
int REDREC(int filno, uint32_t position, void* buffer);

// REDREC of a few byte ranges only, for a reader that needs no other byte of
// the record: the `count` ranges at `ranges` (pairs of offset and length in
// the record) are copied from the cached page of a superfile member's record
// into the same places of `buffer`, with the layout's reversals that lie
// wholly inside them; every other byte of `buffer` is left as it was.
// *taken tells whether they were read. Where the whole read must decide, no
// byte of `buffer` is written and no lock or lock request touched (a one-shot
// lock asked for, a number not open, a file that is no such member, a layout
// without a fixed plan or one longer than the record, conversion off, more
// than 16 ranges, an empty one or one past the record, a position or header
// the read would refuse, a reversal across a range's edge): the caller then
// reads the whole record, which reports any error as before.
// Returns: IX_NO_ERROR.
int REDRECRANGES(int filno, uint32_t position, void* buffer, const uint32_t* ranges, size_t count, bool* taken);

// REDREC on `file`, the open block of number `filno` that the caller has
// looked up already (a finder that resolved its data file): the same read,
// lock and errors, without looking the number up again.
int ixredrec(wfils& file, int filno, uint32_t position, void* buffer);

// Has the data-page cache load ahead what reads of the records at
// `positions` (`count` of them, ascending) of the open file `filno` will
// need (ixpageprefetch): a walk about to read them in file order. Only a
// hint: it reads into no buffer and changes no error, position or lock, and
// does nothing for a number that is not open, a file physically closed or
// one the cache does not serve.
void ixrecprefetch(int filno, const uint32_t* positions, size_t count);

// Writes record length bytes of `buffer` at `position`, converted to file
// order for the write; the buffer is in host layout again afterwards.
// Records of variable-length files and superfile members are variable-length
// records, written by WRTVREC with the record length.
// Returns: IX_NO_ERROR or the error.
// Errors: tstfnm's; chkredf's; tstrec's; IX_NO_REC_BUFFER;
// IX_NOT_WRITE_LOCKED no write lock held where the lock table is in force; a
// conversion or transfer error.
int WRTREC(int filno, uint32_t position, void* buffer);

// The active record count of a fixed-length data file (header offset 24),
// read again first when another process may change it.
// Returns: the count; for another file type IX_WRONG_FILE_TYPE, and on
// failure the error number, each also left in the instance error: the count
// is valid only when that error is IX_NO_ERROR.
uint32_t DATENT(int filno);
