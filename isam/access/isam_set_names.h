// The names a set opened from its stored definition uses: index file names
// moved with the data file to another folder, and the check that keeps every
// name inside the data file's own folder.
//
// A file's folder part is everything up to and including its last '/', '\\'
// or ':' (none: empty).
#pragma once

#include <cstddef>
#include <memory>

#include "isam/control/file_control.h"
#include "isam/store/isam_definition.h"

// Storage for the index file names re-rooted by chkifilnp; the definition
// points into it, so it lives as long as the definition is used.
struct ixindexnames {
  std::unique_ptr<char[]> storage;
};

// The length of the folder part of `name`.
std::size_t ixfolderlen(const char* name);

// `chkifilnp`: when the folder of `open_name` differs (ixrt_filcmp) from that
// of `def.file_name`, every index file name in the folder of
// `def.file_name` is given the folder of `open_name` instead; names in
// other folders are left.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_NAME_TOO_LONG a new name would be longer than 255 characters;
// IX_DEF_NO_MEMORY without memory.
int chkifilnp(const char* open_name, ifil& def, ixindexnames& names);

// Whether `name` is a file directly inside the place of `data_name`: the
// same host (the part up to and including the member separator) for a
// superfile member, else the same folder; the rest must be a plain name
// (not empty, "." or "..", without a folder separator or member separator).
bool ixinplace(const char* data_name, const char* name);
