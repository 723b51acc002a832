// Whole files of the server folders read for a reply and written from a
// request (copy, backup, restore). Paths come from clients and have been
// resolved with ResolvePartialPath (serverfolders/partial_path.h): one name
// in Databases or Graphics, never a reserved name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/kv_string.h"
#include "serverfolders/partial_path.h"

// Reads the regular file of the path whole (a link is not followed, a FIFO
// never waited on). False, *bytes emptied, when it is missing, not a
// regular file, unreadable, or longer than `limit` bytes.
bool ReadServerFile(const PartialPath& path, std::size_t limit, std::vector<std::uint8_t>* bytes);

// Restored files that arrive under a name taken in Databases are given a
// free name: base " old" extension, then base " old 1" extension, and so on
// up to this number; past it the file is not written.
inline constexpr int kMaxRestoredNameTries = 1000;

// Writes bytes as the file of the path, whole or not at all: into a new
// temporary file of the same folder, synced, then renamed. In Databases the
// file gets the company file's Finder type and creator and takes the path's
// name when it is free, else the first free " old" name, never replacing a
// file; *name is then the name it took. In Graphics it replaces the
// picture of that name only once it is complete; *name is emptied. False
// (nothing changed in the folder) when any step fails.
bool WriteRestoredFile(const PartialPath& path, const void* bytes, std::size_t size, CKVString* name);

// The names a restored company file tries after its own name, in order:
// try 0 is base " old" extension, try n base " old n" extension, where the
// extension is the last '.' and what follows it (none when the name has no
// '.' past its first character).
CKVString RestoredFileName(const CKVString& name, int attempt);
