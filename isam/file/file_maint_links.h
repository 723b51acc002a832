// What opening, closing, file information and maintenance need of engine
// layers that come later: the ISAM file table, contexts and conditional
// indexes, the superfile member-name index and the definition blocks. Each function below is the one place where that layer
// answers; until it exists, each gives the answer that is true of an engine
// without it (no index is opened by the ISAM layer) or refuses with
// IX_NOT_SUPPORTED, so
// that no caller ever believes a change was made that was not.
#pragma once

#include "isam/control/file_control.h"

// The data file of an index opened by the ISAM layer, and the index's key
// number in that data file's definition, from the ISAM tables; -1 when the
// ISAM layer did not open the file (or it is a data file).
int ixisamdatfil(int filno);
int ixisamkeyno(int filno);

// Replaces data file `filno`'s loaded set of index conditions by a fresh
// load (the open calls this).
// Returns: IX_NO_ERROR, or ixigetcidx's error with no set held.
// (Conditional indexes, isam/access/cond_index.h.)
int ixldcidx(int filno);

// Removes every ISAM context of data file `datfile` (a file close calls it).
// (ISAM contexts, isam/access/isam_context.h.)
void ixclrcon(int datfile);

// Removes a deleted superfile member's key (its blank-filled name) from the
// member-name index of its host, the member's header having stood at
// `header_position`. (Superfile layer.)
// Returns: IX_NO_ERROR or the error.
// Errors: IX_SUPER_NOT_OPEN when the host has no member-name index open; the
// key layer's error.
int ixmnidel(wfils& host, const char* member_name, uint32_t header_position);

// Renames superfile member `filno` from member name `old_member` to
// `new_member` inside its host, keeping its place: its member-name index key
// and the name field of its host record change, and its file name takes the
// new member part. (Superfile layer.)
// Returns: IX_NO_ERROR or the error.
// Errors: IX_WRONG_FILE_TYPE not a member; IX_SHARED_OR_RO open shared or
// read-only; IX_NAME_TOO_LONG the new full name exceeds the member-name
// length bound; IX_RENAME_FAILED the old name is not listed; IX_IDX_EXISTS
// the new one is; the key and transfer errors (the old key is put back then).
int rensup(int filno, const char* old_member, const char* new_member);

// Writes a data file's cached record layout back to slot 1 of its definition
// block. (Definition-block layer.)
// Returns: IX_NO_ERROR or SETDEFBLK's error.
int ixputlayout(int filno, wfils& file);
