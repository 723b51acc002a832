// Conditional indexes: an index whose condition is false for a record holds
// no key of it. A data file's conditions are stored in its conditional-index
// list (isam/access/cond_set.h), loaded into a set when the file opens and after
// every change of the list, and freed at close. An index file whose header
// flags (offset 98) carry 0x0020 keeps its condition in memory only.
#pragma once

#include <cstdint>

#include "isam/access/cond_set.h"
#include "isam/file/file_maint_links.h"

inline constexpr std::uint16_t IX_HDRF_TEMP_COND = 0x0020;   // index header flags: conditions are temporary

// Sets, replaces or, with no text or an empty one, removes the condition of
// index `index_filno`. Nothing is written when the text is refused.
// Returns: the ISAM error, 0 on success.
// Errors: the index's engine error when it is not open; IX_COND_NO_DATA_FILE
// no data file or key number in the ISAM tables; the data file's engine error
// when it is not open; IX_SHARED_OR_RO the data file open shared or read-only
// (stored conditions only); IX_COND_TOO_LONG a stored text of 65,535 bytes or
// more, which a row cannot hold; IX_COND_PARSE a text that does not parse
// (IX_COND_NEEDS_LAYOUT the data file has no layout or names);
// IX_ISAM_NO_MEMORY no memory; PUTCRES's.
int UPDCIDX(int index_filno, const char* text);

// Index `index_filno`'s expression, copied into `buffer` when it is given and
// at least as long as the expression with its zero byte.
// Returns: that length; 0 when the index has none (no error); on an error the
// error number, also the ISAM error.
// Errors: as UPDCIDX for the index and data file; IX_ISAM_NO_MEMORY no
// memory; the list's read errors (IX_COND_TOO_LONG, IX_COND_PARSE) for a
// damaged list.
std::int32_t GETCIDX(int index_filno, std::uint32_t length, char* buffer);

// `iGETCRES`: copies data file `filno`'s list contents into `buffer` when it
// is given and long enough.
// Returns: their length; 0 with the ISAM error set when there is none
// (IX_RES_NOT_FOUND) or it cannot be read.
std::int32_t GETCRES(int filno, std::uint32_t length, void* buffer);

// Writes `length` bytes of list contents as data file `filno`'s list, replacing
// one there is, or deletes the list when `data` is null or holds no rows; then
// reloads the file's set.
// Returns: the engine error, 0 on success.
// Errors: tstfnm's; IX_WRONG_FILE_TYPE not a data file; IX_SHARED_OR_RO open
// shared or read-only; IX_COND_TOO_LONG rows and text spaces longer than
// `length`; IX_COND_PARSE a text without its zero byte or that does not
// parse; IX_COND_NEEDS_LAYOUT no layout or names; the resource layer's.
int PUTCRES(int filno, const void* data, std::uint32_t length);

// `ixigetcidx`: loads the set of open data file `filno` from its list.
// Returns: the set; null with no error when it has no list (or no
// resources); null with the engine error set.
// Errors: IX_COND_NEEDS_LAYOUT no layout or names; IX_COND_PARSE;
// IX_COND_TOO_LONG; IX_DEF_ALLOC; the resource layer's.
cifil* ixigetcidx(int filno);

// `ixldcidx`, which the open of a data file calls, is declared in
// isam/file/file_maint_links.h.

// `ixchkcidx`: whether data file `filno`'s set has a condition row for
// `key_number`.
// Returns: 0x0010 when it has, else 0.
std::uint16_t ixchkcidx(int filno, int key_number);

// `testparse`: parses `text` against data file `filno`'s layout and names;
// the set holding the parsed condition as the one row of `key_number` goes
// to `*out` when asked.
// Returns: 1 when it parses; 0 with the engine error otherwise.
// Errors: IX_COND_PARSE; IX_COND_NEEDS_LAYOUT; IX_DEF_ALLOC.
int testparse(int filno, const char* text, int key_number, cifil** out);
