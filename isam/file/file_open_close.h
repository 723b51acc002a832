// Opening and closing data files and index files by file number.
#pragma once

#include "isam/control/file_control.h"

// Opens a data file or an index file under `filno`; an index file's members
// take the following numbers. A name "host!member" opens a member of a
// superfile host, found through the host's member-name index; a host that
// is not open is opened first (ixhstopn). Opening a superfile host opens its
// member-name index under filno + 1, and fails when that fails. Clears
// operation flag 0x0200. A failed open leaves the numbers free. OPNFILX
// ignores `extra`.
// Requires: an initialised instance.
// Returns: IX_NO_ERROR or the error, also left in the instance.
// Errors: IX_NOT_INITIALISED; IX_NO_FILE_NAME; IX_FILNO_RANGE bad number (the
// table grows once for a number past its end); IX_NAME_TOO_LONG a name
// longer than 255 characters; IX_FILNO_IN_USE; IX_OPEN_FAILED cannot open
// (or a member not listed); IX_SUPER_NOT_OPEN a member name whose host is
// not open and cannot be opened; IX_NOT_ENGINE_FILE a member header that
// does not describe a member at its place; then the header checks in order:
// IX_MIRROR_OPEN mirrored, IX_NOT_ENGINE_FILE not an engine file,
// IX_NODE_SIZE_LARGER node size too large, IX_WRONG_FILE_TYPE
// variable-length mode on another file, IX_SUPER_NODE_SIZE superfile node
// size differs, IX_NAME_TOO_LONG member-name bound too large, IX_BAD_VERSION,
// IX_KEY_TOO_LONG key length, IX_FILE_CORRUPT marked corrupt, IX_BAD_MEMBER
// members, IX_LOG_MODE logging bits in a writable open, IX_NOT_ENGINE_FILE
// node geometry (key spaces, entry limit, record length) that cannot
// describe the file; IX_MEMBER_NO_FCB / IX_FILNO_IN_USE / IX_BAD_MEMBER /
// IX_KEY_TYPE for the members; IX_NOT_CLOSED not closed properly (without
// mode 0x4000); IX_HEADER_116_SET header offset 116 set.
int OPNFIL(int filno, const char* name, int mode);
int OPNFILX(int filno, const char* name, int mode, int extra);

// Test hook: runs inside an open that writes its mode into the file's
// header, after the open has read that header and before it writes, so that
// a test can change the file from another process in between. Null (the
// default) for none.
void ixset_open_write_hook(void (*hook)());

// Closes an open file and, for an index file, all its members; the numbers
// are free afterwards whatever the error.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_FILNO_RANGE number outside the table; IX_FILNO_NOT_OPEN;
// IX_BAD_MEMBER a member number; IX_CLOSE_FAILED platform close failed; the
// error of a header write.
int CLSFIL(int filno, int mode);

// Closes every file of the current instance: host files first, superfile
// hosts last.
// Returns: IX_NO_ERROR or the first error met.
int ixclsall();

// Diagnosis of a file that failed to open: -539 when the open descriptor's
// file is a skeleton that creation never completed, else 0. The finding is
// left in the system error code.
int testfile(int fd);
