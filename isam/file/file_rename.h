// Giving an open file a new name.
#pragma once

// Renames open file `filno` to `name`. A name equal to the file's own under
// the file-name comparison (letter case ignored before the member
// separator) does nothing. The file stays open under its number throughout;
// an existing file of the new name is never replaced.
// Returns: IX_NO_ERROR or the error, also left in the instance.
// Errors: tstfnm's; IX_NO_FILE_NAME; IX_NAME_TOO_LONG a name longer than 255
// characters; IX_BAD_MEMBER an index member (it has no name of its own);
// IX_SHARED_OR_RO a file open shared or read-only; IX_NOT_ON_MEMBER_IDX a
// member-name index; for a superfile host IX_NAME_TOO_LONG a name with the
// member separator and IX_NOT_SUPPORTED while it has a member-name index or
// open members; for a superfile member IX_NAME_TOO_LONG when the host parts
// differ, else the member rename's error; IX_RENAME_FAILED when the platform
// rename fails.
int ixRENFIL(int filno, const char* name);
