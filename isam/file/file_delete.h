// Deleting open files and files by name.
#pragma once

// Deletes an open file: closes it, then removes it. A superfile member
// leaves the member-name index of its host and its host record is marked
// free (0xFDFD; the space is not entered in the host's free-space index); a
// standalone file is deleted by name, which is refused while any other
// descriptor or process holds the file.
// Returns: IX_NO_ERROR or the error, also left in the instance.
// Errors: tstfnm's; IX_CANNOT_DELETE for a file open shared or read-only, or
// a member-name index; the close's error (nothing is deleted then);
// IX_MEMBER_NO_HOST a member whose host is gone; the member-name index's
// error; IX_DELETE_FAILED when the name cannot be deleted.
int DELFIL(int filno);

// Deletes a file by name (see dltfil).
// Returns: IX_NO_ERROR or IX_DELETE_FAILED.
int cnvdltfil(const char* name);
