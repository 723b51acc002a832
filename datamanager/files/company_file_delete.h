// Deleting a company file by its ':' path, for a connection that has been
// checked and made current; and what moving or copying one must respect:
// a company file that crashed keeps a redo journal beside it
// (isam/control/redo_journal.h) until an open that may write replays it.
#pragma once

struct FSRef;

// True when no item is at `path` (nor its folder) afterwards because it was
// never there or has just been removed. False, touching nothing, for a null
// or refused path, an item that is not a regular file (a folder, a symbolic
// link, a device), or a file that anybody holds open: this process through
// the engine or the foundation, or another process through its locks. Its
// redo journal goes after it (left behind, it would be replayed over a new
// file of the name).
bool dmDeleteCompanyFile(const char* path);

// True when `item` has a redo journal beside it: moved or copied alone, it
// would be separated from the writes that make it whole, so a move or a copy
// is refused until the file is opened once (for writing) again. False for
// an item that cannot be resolved.
bool dmHasRedoJournal(const FSRef& item);
