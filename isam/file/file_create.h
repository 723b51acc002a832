// Creating data files, index files and the members of index files.
//
// A new file is left open under its number, its header written, its space
// filled with 0xFF up to the logical end, and its resources enabled (its
// anchor made) unless the mode holds 0x0800. A creation that fails after the
// file was made on disk closes and removes it again; a name that already
// existed is never removed.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"
#include "isam/format/file_header.h"

// Creates a fixed-length data file of record length `reclen` (mode 0x0004:
// variable-length, 0x0200: superfile host, made with its member-name index
// under filno + 1) growing in steps of `xtdsiz`. A name "host!member" makes
// a member inside that superfile host (cresmem), opening the host first
// when it is not open. CREDATX forwards.
// Requires: an initialised instance; `filno` free.
// Returns: IX_NO_ERROR or the error, also left in the instance.
// Errors: IX_NOT_INITIALISED; IX_FILNO_RANGE; IX_FILNO_IN_USE;
// IX_NAME_TOO_LONG (name longer than 255 characters); IX_LOG_MODE (mode
// 0x0010); IX_RECLEN_TOO_SMALL (record length below 5); IX_NODE_TOO_SMALL
// (space-index node too small); IX_DAT_EXISTS (name exists);
// IX_DAT_CREATE_FAILED; IX_SUPER_IN_SUPER (a superfile host inside a
// superfile); IX_SUPER_NOT_OPEN (the host cannot be opened); cresmem's
// errors, ENARES's, or a write error.
int CREDAT(int filno, const char* name, uint16_t reclen, uint16_t xtdsiz, uint16_t mode);
int CREDATX(int filno, const char* name, uint16_t reclen, uint16_t xtdsiz, uint16_t mode);

// Creates an index file under `filno` reserving `members` further members
// (numbers filno + 1 .. filno + members, defined later with CREMEM); a
// member name makes it inside its superfile host as CREDAT does. CREIDXX
// forwards.
// Returns: IX_NO_ERROR or the error, also left in the instance.
// Errors: as CREDAT, with IX_BAD_MEMBER (more than 31 members), IX_IDX_EXISTS
// / IX_IDX_CREATE_FAILED for the file, and the key-layout errors of ixidxcap.
int CREIDX(int filno, const char* name, uint16_t keylen, uint8_t keytype, uint8_t dup, int members,
           uint16_t xtdsiz, uint16_t mode);
int CREIDXX(int filno, const char* name, uint16_t keylen, uint8_t keytype, uint8_t dup, int members,
            uint16_t xtdsiz, uint16_t mode);

// Defines member m of the index file whose host index is `filno` and writes
// its header.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_FILNO_NOT_OPEN / IX_FILNO_RANGE host not open; IX_WRONG_FILE_TYPE
// not an index; IX_BAD_MEMBER m outside 1..member count; IX_FILNO_IN_USE
// number not reserved; ixidxcap's errors, or a write error.
int CREMEM(int filno, uint16_t keylen, uint8_t keytype, uint8_t dup, int m);

// Where a superfile member is made: inside the record of its open host at
// `header_position`, with its ordinal, and (null for the member-name index)
// its blank-filled member name, which must not be listed already.
struct ixmemberplace {
  wfils* host = nullptr;
  uint32_t header_position = 0;
  uint32_t ordinal = 0;
  const uint8_t* name = nullptr;
};

// The creation workers. With `member` they make a superfile member in its
// host record instead of a file on disk (IX_DAT_EXISTS / IX_IDX_EXISTS when
// its name is listed). `made` tells whether a file was made on disk.
// Errors: as CREDAT / CREIDX.
int icredat(int filno, const char* name, uint16_t reclen, uint16_t xtdsiz, uint16_t mode, bool& made,
            const ixmemberplace* member);
int icreidx(int filno, const char* name, uint16_t keylen, uint8_t keytype, uint8_t dup, int members,
            uint16_t xtdsiz, uint16_t mode, bool& made, const ixmemberplace* member);

// `ixsetres`: enables resources on the new, open file `filno` unless
// `mode` holds 0x0800. When that fails the file is deleted (DELFIL) and the
// error returned.
// Returns: IX_NO_ERROR or ENARES's error.
int ixsetres(int filno, uint16_t mode);

// Frees the blocks a creation that failed before counting its file took
// (the file and its reserved index members), closing its descriptor.
void ixcrefree(int filno);

// Sets an index header's key layout for its node size: key length, key type,
// duplicates, pad byte 0x20, key spaces (offsets 52, 54) and leaf entry limit
// (94).
// Returns: IX_NO_ERROR or the first error.
// Errors, in order: IX_NODE_TOO_SMALL fewer than three keys fit a node;
// IX_KEY_TOO_LONG key length 256 or more (or 0, or below 4 with duplicates,
// which cannot hold the record position); IX_KEY_TYPE key type bits 0x03;
// IX_LOG_MODE logging bits (no logging facility).
int ixidxcap(isam::FileHeader& index, uint16_t keylen, uint8_t dup, uint8_t keytype, uint16_t logging);
