// What opening, closing, file information and maintenance need of engine
// layers that come later: the ISAM file table, contexts and conditional
// indexes, the superfile member-name index and the definition blocks. Each function below is the one place where that layer
// answers; until it exists, each gives the answer that is true of an engine
// without it (no index is opened by the ISAM layer) or refuses with 454, so
// that no caller ever believes a change was made that was not.
#pragma once

#include "isam/control/file_control.h"

// The data file of an index opened by the ISAM layer, and the index's key
// number in that data file's definition, from the ISAM tables; -1 when the
// ISAM layer did not open the file (or it is a data file).
int ixisamdatfil(int filno);
int ixisamkeyno(int filno);

// Replaces data file `filno`'s loaded set of index conditions by a fresh
// load (the open calls this). 0, or ixigetcidx's error with no set held.
// (Conditional indexes, isam/access/cond_index.h.)
int ixldcidx(int filno);

// Removes every ISAM context of data file `datfile` (a file close calls it).
// (ISAM contexts, isam/access/isam_context.h.)
void ixclrcon(int datfile);

// Removes a deleted superfile member's key (its blank-filled name) from the
// member-name index of its host, the member's header having stood at
// `header_position`. 0, 413 when the host has no member-name index open,
// or the key layer's error. (Superfile layer.)
int ixmnidel(wfils& host, const char* member_name, uint32_t header_position);

// Renames superfile member `filno` from member name `old_member` to
// `new_member` inside its host, keeping its place: its member-name index key
// and the name field of its host record change, and its file name takes the
// new member part. Errors: 48 not a member, 62 open shared or read-only,
// 418 the new full name exceeds the member-name length bound, 67 the old
// name is not listed, 18 the new one is, the key and transfer errors (the
// old key is put back then). (Superfile layer.)
int rensup(int filno, const char* old_member, const char* new_member);

// Writes a data file's cached record layout back to slot 1 of its definition
// block. 0 or SETDEFBLK's error. (Definition-block layer.)
int ixputlayout(int filno, wfils& file);
