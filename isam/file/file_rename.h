// Giving an open file a new name.
#pragma once

// Renames open file `filno` to `name`. A name equal to the file's own under
// the file-name comparison (letter case ignored before the member
// separator) does nothing. The file stays open under its number throughout;
// an existing file of the new name is never replaced. Returns 0 or the
// error, also left in the instance: tstfnm's; 130 no name; 418 a name longer
// than 255 characters; 23 an index member (it has no name of its own); 62 a
// file open shared or read-only; 446 a member-name index; for a superfile
// host 418 a name with the member separator and 454 while it has a
// member-name index or open members; for a superfile member 418 when the
// host parts differ, else the member rename's error; 67 when the platform
// rename fails.
int ixRENFIL(int filno, const char* name);
