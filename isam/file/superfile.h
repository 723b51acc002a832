// Superfiles: one physical file, the host, holding many member files, each
// with its own header, records and nodes, all of them variable-length
// records of the host.
//
// A member is named "host!member" (the separator is the instance's). Inside
// the engine the member name is blank-filled to the instance's member-name
// length. Each member lives in one host record: the blank-filled name, the
// member's 128-byte header, then the headers of its further index members.
// The host's member-name index, created right after the host and opened
// with it under the host's number + 1, lists every later member's name with
// its header position; it does not list itself.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"

// The longest member name a buffer of ixsname holds.
inline constexpr int IX_MEMBER_NAME_MAX = 255;

// cresmem's key type that makes a data file instead of an index.
inline constexpr int IX_CRESMEM_DATA = -1;

// The index of the member separator in `name` (0 when there is none; a name
// that starts with it has no host and counts as none). With `member` (a
// buffer of IX_MEMBER_NAME_MAX bytes) it is filled with blanks and the
// characters after the separator are copied in, without a terminator.
int ixsname(const char* name, char* member);

// Creates a member file under `filno` inside the open superfile host
// `host`: a data file of record length `length` when keytype is
// IX_CRESMEM_DATA, else an index of key length `length` with `members`
// further index members. `name` is the member's full name and `member` its
// member part (both null for the member-name index). The member is left
// open. On error the host record is released again.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_NOT_SUPER_HOST not an open superfile host; IX_FILNO_RANGE /
// IX_FILNO_IN_USE filno outside the table or in use; IX_BAD_MEMBER a bad
// member count; IX_NAME_TOO_LONG a member name longer than the instance's
// member-name length; IX_DAT_EXISTS / IX_IDX_EXISTS the name is listed
// already; the allocation's and the creation's errors.
int cresmem(int host, int filno, const char* name, const char* member, uint16_t length, int keytype, uint8_t dup,
            int members, uint16_t mode);

// After a superfile host was created under `host` with `mode`: creates its
// member-name index under host + 1.
// Returns: IX_NO_ERROR or the error (the caller deletes the host then).
int ixcresi(int host, uint16_t mode);

// Opens the host of member name `name` automatically, under the highest
// free pair of numbers that does not take `filno` (the table grows once
// when there is none), shared.
// Returns: IX_NO_ERROR when the host is now open, else IX_SUPER_NOT_OPEN.
int ixhstopn(int filno, const char* name, int mode);

// The header position of member `member` (blank-filled) listed in the
// member-name index of the open host.
// Returns: the position; 0 when it is not listed (error IX_NO_ERROR) or the
// search failed (error set).
uint32_t ixfndmem(wfils& host, const uint8_t* member);

// The n-th member name (from 1) in the order of the member-name index,
// trailing blanks removed, at most min(length, 255) - 1 characters and a
// terminator.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_BAD_MODE n below 1; IX_NOT_SUPER_HOST not a superfile host;
// IX_NO_MORE fewer members.
int GETMNAME(int host, char* buffer, int length, int n);
