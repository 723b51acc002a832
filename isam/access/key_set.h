// Sets by key prefix: numbered states for walking the entries of an index
// whose keys share leading bytes. Only the table of sets is kept here.
#pragma once

#include <cstdint>

// Makes set `number` current, saving the current one; creates the table on
// first use.
// Returns: IX_NO_ERROR, or IX_TABLE_NO_MEMORY when no memory for the table or
// a slot.
int CHGSET(std::int32_t number);

// Creates the set table with slot 0 holding the present state, current.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_TABLE_EXISTS the table exists; IX_TABLE_NO_MEMORY memory lacking.
int ALCSET();

// Frees every set and the table; no set is then current. Clears the ISAM
// error.
// Returns: IX_NO_ERROR.
int FRESET();

// The first / last record of index `keyno` whose key begins with the first
// `significant` bytes of `target` (which needs room for the key length; it is
// transformed in place unless the user profile has bit 0x0001). The set becomes
// current on the index.
// Returns: the ISAM error, 0 on success (the record in `buffer`).
// Errors: IX_NEGATIVE_LEN_ARG a negative length; IX_NO_MORE no such record;
// the finders' (isam/access/isam_find.h).
int FRSSET(std::int16_t keyno, void* target, void* buffer, std::int16_t significant);
int LSTSET(std::int16_t keyno, void* target, void* buffer, std::int16_t significant);

// The next / previous record of the set current on `keyno`.
// Returns: the ISAM error, 0 on success.
// Errors: IX_NO_CURRENT_SET none is current; IX_NO_MORE past its end; the
// finders'.
int NXTSET(std::int16_t keyno, void* buffer);
int PRVSET(std::int16_t keyno, void* buffer);

// A set of the first `significant` bytes of the index's current key,
// positioned on the current record.
// Returns: the ISAM error, 0 on success.
// Errors: IX_NO_CURRENT the data file has no current record; the finders'.
int MIDSET(std::int16_t keyno, void* buffer, std::int16_t significant);

// Variable-length forms: `length` holds the buffer size on entry and receives
// the record's full used length (isam/access/isam_find.h: EQLVREC).
// Errors, besides those of the fixed forms: IX_NO_LENGTH_ARG a null `length`.
int FRSVSET(std::int16_t keyno, void* target, void* buffer, std::int16_t significant, std::int32_t* length);
int LSTVSET(std::int16_t keyno, void* target, void* buffer, std::int16_t significant, std::int32_t* length);
int NXTVSET(std::int16_t keyno, void* buffer, std::int32_t* length);
int PRVVSET(std::int16_t keyno, void* buffer, std::int32_t* length);
int MIDVSET(std::int16_t keyno, void* buffer, std::int16_t significant, std::int32_t* length);
