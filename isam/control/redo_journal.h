// The redo journal beside a physical file that holds writes
// (isam/control/held_writes.h): each barrier's writes land whole or not at
// all. Its entry's layout is isam/format/redo_journal_format.h.
//
// A barrier (a group) of file F:
//   1. every held write of the group goes into one entry, written at the
//      start of F's journal in one write, and the journal is synced;
//   2. the writes are made in place, in the order they were held;
//   3. F is synced.
// A cut before 1 is synced leaves a torn entry, which fails its checksum:
// nothing was written in place yet. A cut after it leaves a valid entry,
// which the next open that may write replays before anything reads F (its
// header included); replaying is idempotent. A kill during 2 leaves a
// prefix of the held order, which the transaction list's rules recover
// even without the journal.
//
// A stale entry must never be replayed over later writes. The rule: F's
// bytes covered by a valid entry match it from the end of 3 on, so
// replaying it changes nothing until F is written outside a group; such a
// write is unsynced, and the loss or tear of unsynced bytes is allowed.
// What must not happen is a sync that makes later writes durable while
// the entry could still revert them: so every sync of F outside a group
// (ixjournalsync) first overwrites the entry's header with zeros and
// syncs the journal, once, when F was written since the group; so does a
// close. A new group's entry replaces the old one (a torn new entry leaves
// neither, and the old group is on disk).
//
// A read-only open leaves a journal alone: it cannot write F, as it cannot
// run the transaction list's recovery either; the next open that may write
// replays it. An open that may write replays under an exclusive lock of the
// journal, then removes the journal, so that two shared openers never both
// replay. A group whose writes in place failed leaves F refusing syncs, so
// that nothing makes the half-written group durable before the next open
// replays it.
//
// The journal's name is F's name followed by ":redo": ':' cannot be part
// of a company file's name, so it never collides with one and no listing
// of company files shows it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "isam/control/file_control.h"

// The journal's name of the physical file `name`.
std::string ixjournalname(const char* name);

// Step 1 of a group: `entry` (encoded) written at the journal's start in one
// write and synced; the journal is created new the first time (its folder
// then synced). `phys` then has a live entry whose writes in place are due.
// Returns: IX_NO_ERROR, IX_OPEN_FAILED, a write error or IX_FLUSH_FAILED.
int ixjournalput(wfils& phys, const std::vector<std::uint8_t>& entry);

// Step 3 of a group: `phys` synced, its entry's writes in place done.
// Returns: IX_NO_ERROR or IX_FLUSH_FAILED.
int ixjournaldone(wfils& phys);

// Every other sync of `phys`: the live entry made invalid first when
// `phys` was written since its group.
// Returns: IX_NO_ERROR; IX_FLUSH_FAILED when a sync fails or a group's
// writes in place did not finish.
int ixjournalsync(wfils& phys);

// At an open that may write, before the file's header is read: a valid
// entry in the journal of `phys` (open, `phys.name` its path) is written in
// place, `phys` synced, and the journal removed; a journal without a valid
// entry is removed.
// Returns: IX_NO_ERROR, IX_OPEN_FAILED (a journal that cannot be opened or
// read), a write error or IX_FLUSH_FAILED.
int ixjournalreplay(wfils& phys);

// Before the descriptor of `phys` closes: the journal made invalid when
// written since its group, then closed and removed; left for the next open
// when a group's writes in place did not finish.
// Returns: IX_NO_ERROR or the invalidation's error.
int ixjournalclosing(wfils& phys);

// Removes the journal of `name`, for a file created new there (a journal
// left by a file of that name deleted before would otherwise be replayed
// over it) or deleted there.
// Returns: IX_NO_ERROR or IX_DELETE_FAILED.
int ixjournalremove(const char* name);

// True when a journal of `name` exists (a file that crashed, until it is
// opened again for writing).
bool ixjournalexists(const char* name);
