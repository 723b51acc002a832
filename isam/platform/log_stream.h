// The status log's stream: appends one entry to a text file.
#pragma once

#include <cstddef>

// Appends `len` bytes to the file at `path` (created rw-rw---- when
// missing) in one write, so entries of several processes never interleave.
// With `mark_text` the file gets the status log's type and creator.
// Returns: 0 or the platform code (negative).
int ixlogappend(const char* path, const char* text, std::size_t len, bool mark_text);
