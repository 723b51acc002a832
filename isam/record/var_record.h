// Variable-length records: allocation with best fit from the space index
// or growth at the end, freeing with the merge of a following free space,
// writing (splitting off a spare tail) and reading.
//
// A record position is the position of the record's header
// (isam/control/var_header.h); its data start 10 bytes later, 18 in a superfile.
// The space of a superfile member comes from its host. Record data are
// converted by the file's record layout over the used length, like fixed
// records. Every header is checked when read, and every walk over free
// spaces is bounded by the entries the space index can hold, so a damaged
// file fails the call instead of being read or written past a space.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"
#include "isam/control/var_header.h"

// inewvrec modes.
inline constexpr int IX_NEWV_NORMAL = 1;
inline constexpr int IX_NEWV_GROW = 2;     // always at the end (resources)

// The file number that marks an internal call: no may-change check, no
// serial number.
inline constexpr int IX_VAR_INTERNAL = -1;

// A new record's bytes handed to its allocation (ADDREC), so that a space
// made at the end of the file is written once with its header instead of
// stamped first and written over. Only where the file's writes go through
// to it (none held): what a crash may leave is then as with the stamp, a
// space past the file's logical end or one in use holding its record's
// final bytes.
struct ixnewrecord {
  uint8_t* bytes = nullptr;   // host layout, and in host layout again after
  int32_t serial_at = -1;     // offset of the record's serial number, -1: none
  bool written = false;       // out: the record went with its space
  uint8_t replaced[4] = {};   // what the serial number was written over
};

// A new space for a record of `length` data bytes of file `filno`, locked
// for writing. The instance keeps the serial number taken for it (0 on
// failure). A space found in the space index keeps its free marker and total
// until the record is written; a space at the end is marked in use with
// nothing used yet.
// Returns: its position, or 0 on failure with the error in the instance.
// Errors: tstfnm's; chkredf's; IX_WRONG_FILE_TYPE neither a variable-length
// file nor a superfile participant; IX_VAR_TOO_LONG a length whose space
// would pass 4 GB; IX_SPACE_MARKER the space index lists a space whose
// header is not free space of that length (logged); IX_SPACE_REFUSED the
// index refused to give it up; IX_SERIAL_EXHAUSTED; IX_FILE_TOO_LARGE the
// file would pass 4 GB; lock and transfer errors.
uint32_t NEWVREC(int filno, uint32_t length);

// NEWVREC, with the record's bytes (null: none) for a space at the end to
// be written with them (`record->written`); the serial number taken goes
// into them at serial_at. The record's bytes are as they came on failure.
uint32_t ixnewvrec(int filno, uint32_t length, ixnewrecord* record);

// The body of NEWVREC: mode IX_NEWV_NORMAL or IX_NEWV_GROW; `count` adds
// the record to a fixed-length member's active record count; filno
// IX_VAR_INTERNAL marks an internal call.
// `record` as for ixnewvrec (null: none).
uint32_t inewvrec(wfils& file, int filno, uint32_t length, int mode, bool count,
                  ixnewrecord* record = nullptr);

// Frees the record at `position`: iretvrec with the caller's file number.
int RETVREC(int filno, uint32_t position);

// Frees a record's space and lists it in the space index, merged first with
// a free space directly after it (not in a superfile member, whose space
// goes back to its host marked 0xFCFC). caller IX_VAR_INTERNAL skips the
// may-change check.
// Returns: IX_NO_ERROR or the error.
// Errors: getvhdr's; chkredf's; IX_NOT_WRITE_LOCKED no write lock held where
// the lock table is in force; IX_VAR_NOT_IN_USE the space is already listed
// free; IX_SPACE_REFUSED the space index refused the change; the error of
// a space-index update, after which the record stays in use and locked.
int iretvrec(wfils& file, int caller, uint32_t position);

// Writes `length` data bytes at the record at `position`, marking it in use
// and splitting off a spare tail as free space when the tail exceeds both
// the header plus the file's record length and 64 bytes (not in a
// superfile member). The buffer is in host layout again afterwards.
// Returns: IX_NO_ERROR or the error.
// Errors: tstfnm's; IX_VAR_POS_ZERO position 0; IX_NO_REC_BUFFER; chkredf's;
// getvhdr's; IX_VAR_NOT_IN_USE the position holds a node or a resource;
// IX_NO_FIT the data do not fit the space; IX_NOT_WRITE_LOCKED no write lock
// held where the lock table is in force; conversion and transfer errors.
int WRTVREC(int filno, uint32_t position, void* buffer, uint32_t length);

// Writes the header at `position` with the record's `length` bytes after it
// (putvhdrbody), the bytes converted to the file's order on the way while
// `record` keeps its host layout. A record that goes with its header in one
// transfer is converted in that transfer's copy, so it is converted once.
// Returns: IX_NO_ERROR or the error; *unconverted (when given) tells that
// the conversion failed, and then nothing was written.
// Errors: the conversion's (see ixrecconv); putvhdrbody's.
int ixputvrecord(wfils& file, uint32_t position, const vrfmt& header, uint8_t* record, uint32_t length,
                 bool* unconverted = nullptr);

// Reads the record at `position` into a buffer of `buffer_length` bytes:
// iRDVREC in mode 1, where a short buffer is an error.
int RDVREC(int filno, uint32_t position, void* buffer, int32_t buffer_length);

// Reads the whole record at `position` of variable-length file `filno` into
// a buffer of `buffer_length` bytes, *used its length, when the space there
// holds a record in use of this very file: a superfile member's position
// may name another member's record, which is refused rather than read.
// Honours a one-shot lock as iRDVREC does.
// Returns: IX_NO_ERROR or the error (*used 0).
// Errors: tstfnm's; IX_WRONG_FILE_TYPE not a variable-length file;
// IX_NO_REC_BUFFER; IX_POS_ZERO position 0; getvhdr's; IX_VAR_NOT_IN_USE
// not a record in use of the file; IX_REC_CHANGED used length 0;
// IX_NAME_TOO_SHORT a buffer shorter than the record.
int RDVRECAT(int filno, uint32_t position, void* buffer, int32_t buffer_length, uint32_t* used);

// The read, honouring a one-shot automatic lock as REDREC does. mode 1
// refuses a buffer shorter than the record (IX_NAME_TOO_SHORT); any other
// mode reads as much as fits, unless the buffer length is negative
// (IX_NEGATIVE_LEN_ARG).
int iRDVREC(int filno, uint32_t position, void* buffer, int32_t buffer_length, int mode);

// The checks before a read.
// Returns: the number of bytes to read, or 0 on error.
// Errors: IX_POS_ZERO position 0; IX_NO_REC_BUFFER; getvhdr's;
// IX_NAME_TOO_SHORT / IX_NEGATIVE_LEN_ARG as iRDVREC; IX_REC_CHANGED used
// length 0; IX_VAR_NOT_IN_USE not a record in use.
uint32_t prprdv(wfils& file, uint32_t position, const void* buffer, int32_t buffer_length, int mode);

// The used length of the record at `position` of variable-length file
// `filno`.
// Returns: the length, or 0 with the error.
// Errors: IX_WRONG_FILE_TYPE not a variable-length file; IX_POS_ZERO
// position 0; getvhdr's; IX_VAR_NOT_IN_USE not a record in use.
uint32_t GTVLEN(int filno, uint32_t position);

// Clears the error and returns 0.
int TSTVREC();

// 1 when a free space found in the space index (its key) may hold a record
// whose space is `wanted` bytes: always in a standalone file; in a
// superfile only a space of the file's own ordinal that is less than twice
// the wanted total, so that a small record does not take a large space.
int avlspc(const wfils& file, const uint8_t* key, uint32_t wanted);
