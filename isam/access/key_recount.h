// Recovery of a set's counts after an operation cut off between two of its
// writes: a key step between its node write and its header write leaves an
// index counting one entry more or one less than its nodes hold, a record
// allocated or freed before or after its header leaves a fixed-length data
// file's count off by one; every later step keeps the difference.
#pragma once

#include <cstdint>

// Counts the records of data file `datfile` (fixed length: in physical
// order) and the keys of every index of its ISAM set by walking them whole
// and, where a header counts another number, writes the header with the
// number walked (a variable-length file's count is its first index's). For
// recovery, never the everyday path: it reads every record and key; the
// current record and key positions of the set are lost. `changed`
// (optional) receives the number of headers written.
// Returns the ISAM error: IX_WRONG_FILE_TYPE a file that is not a data file
// of an open ISAM set; the walk's or the header write's error with the file
// that failed, headers before it already written.
int RECOUNTSET(std::int16_t datfile, int* changed = nullptr);
