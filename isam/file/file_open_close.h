// Opening and closing data files and index files by file number.
#pragma once

#include "isam/control/file_control.h"

// Opens a data file or an index file under `filno`; an index file's members
// take the following numbers. A name "host!member" opens a member of a
// superfile host, found through the host's member-name index; a host that
// is not open is opened first (ixhstopn). Opening a superfile host opens its
// member-name index under filno + 1, and fails when that fails. Clears
// operation flag 0x0200. Errors: 47 not initialised; 130 no name; 22 bad
// number (the table grows once for a number past its end); 418 a name longer
// than 255 characters; 46 number in use; 12 cannot open (or a member not
// listed); 413 a member name whose host is not open and cannot be opened; 13
// a member header that does not describe a member at its place; then the
// header checks in order: 550 mirrored, 13 not an engine file, 40 node size
// too large, 48 variable-length mode on another file, 417 superfile node
// size differs, 418 member-name bound too large, 43 version, 45 key length,
// 15 marked corrupt, 23 members, 53 logging bits in a writable open, 13 node
// geometry (key spaces, entry limit, record length) that cannot describe the
// file; 165 / 46 / 23 / 52 for the members; 14 not closed properly (without
// mode 0x4000); 606 header offset 116 set. A failed open leaves the numbers
// free. OPNFILX ignores `extra`.
int OPNFIL(int filno, const char* name, int mode);
int OPNFILX(int filno, const char* name, int mode, int extra);

// Test hook: runs inside an open that writes its mode into the file's
// header, after the open has read that header and before it writes, so that
// a test can change the file from another process in between. Null (the
// default) for none.
void ixset_open_write_hook(void (*hook)());

// Closes an open file and, for an index file, all its members. 22 number
// outside the table, 26 not open, 23 a member number, 24 platform close
// failed, or the error of a header write; the numbers are free afterwards
// whatever the error.
int CLSFIL(int filno, int mode);

// Closes every file of the current instance: host files first, superfile
// hosts last. Returns the first error met.
int ixclsall();

// Diagnosis of a file that failed to open: -539 when the open descriptor's
// file is a skeleton that creation never completed, else 0. The finding is
// left in the system error code.
int testfile(int fd);
