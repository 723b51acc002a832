// A transaction's writes held in memory until its barriers: the engine's
// entries for the data manager's transactions (isam/control/held_writes.h
// holds the writes and keeps their order).
//
// `filno` names a file open in the engine whose physical file holds (the
// company file's superfile host, or any of its members).
#pragma once

#include <cstdint>

// Starts holding the writes of the physical file of `filno`. Nothing
// holds for a file opened shared or read-only: its writes go through as
// ever.
// Returns: IX_NO_ERROR (holding or writing through); tstfnm's error.
int IXHOLD(int filno);

// True while the physical file of `filno` holds.
bool IXHOLDING(int filno);

// Between two operations of a transaction (none of them under way): a
// spill, as a group, when the held bytes passed the capacity.
// Returns: IX_NO_ERROR; tstfnm's error; the spill's error.
int IXHOLDBOUNDARY(int filno);

// A barrier: everything held lands whole or not at all, through the redo
// journal (isam/control/redo_journal.h); the file goes on holding.
// Returns: IX_NO_ERROR (nothing for a file that holds nothing); tstfnm's
// error; a write error or IX_FLUSH_FAILED.
int IXHOLDGROUP(int filno);

// Writes everything still held, as a barrier (`as_group`, or while the
// journal holds an entry) or in place and unsynced, and stops holding.
// Returns: IX_NO_ERROR; tstfnm's error; the first write or sync error.
int IXHOLDEND(int filno, bool as_group);

// Syncs the physical file of `filno` (mbsave; nothing while it holds): its
// node buffers are written as they change, so nothing else waits.
// Returns: IX_NO_ERROR; tstfnm's error; IX_FLUSH_FAILED.
int IXHOLDSYNC(int filno);

// True when the physical file of `filno` holds and, since it began, has
// had to spill (its changes reached the platform file before the end).
bool IXHOLDSPILLED(int filno);

// Forgets every held write and stops holding, and makes the engine's own
// copies of the file agree with the disk again: the cached pages, node
// buffers and headers of the files open on it that the held writes reached
// take back the disk's bytes kept at their first change; those without
// kept bytes go (pages, nodes) or are read again (headers). Only
// for a file that did not spill: its disk is then as when holding began.
// Returns: IX_NO_ERROR; tstfnm's error; IX_FLUSH_FAILED when it spilled
// (nothing is dropped: the disk is no longer as it was); a header read's
// error.
int IXHOLDDROP(int filno);
