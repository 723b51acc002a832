// The redo journal beside a physical file that holds writes
// (isam/control/held_writes.h): each barrier's writes land whole or not at
// all, and a barrier waits on one sync. Its entry's layout is
// isam/format/redo_journal_format.h.
//
// A barrier (a group) of file F:
//   1. every held write of the group goes into one entry, appended to F's
//      journal in one write, and the journal is synced;
//   2. the entry's extents are written in place, in position order, and
//      left unsynced.
// A cut before 1 is synced leaves a torn last entry, which fails its
// checksum and ends the journal: nothing of its group was written in place
// yet. A cut after it leaves the entry valid; the next open that may write
// replays every valid entry from the journal's start, in order, before
// anything reads F (its header included), so the unsynced writes of every
// group since the last checkpoint land whatever of them the cut lost or
// tore; replaying is idempotent. From step 2 on, only the journal makes
// F whole: a kill during it leaves some extents written and others not,
// in no order the transaction list's rules could undo, so a copy of F
// must take its journal.
//
// A checkpoint makes F's bytes durable and the journal empty: F synced,
// then the first entry's header overwritten with zeros and the journal
// synced. The next entry goes at the journal's start again; its sequence
// number goes on from the last one, so an older entry left after it never
// follows it in the sequence and is never replayed. A checkpoint comes
// when the journal passes its bound after a group, at every sync of F
// outside a group (ixjournalsync), before the first write of F outside a
// group while the journal has entries (ixjournalwritethrough), and at
// close.
//
// The invariant that keeps a replay from undoing later writes: while the
// journal holds a valid entry, F is written only by groups, so the newest
// entry of each byte any entry covers is what F must hold, and replaying
// them all in order gives it. A write outside a group first checkpoints,
// so no entry it could be replayed under is left; and a group that follows
// such writes first syncs F (no entry is live then), so that it never
// lands without them.
//
// A read-only open leaves a journal alone: it cannot write F, as it cannot
// run the transaction list's recovery either; the next open that may write
// replays it. An open that may write replays under an exclusive lock of the
// journal, then removes the journal, so that two shared openers never both
// replay. A group whose writes in place failed leaves F refusing syncs and
// writes, so that nothing makes the half-written group durable or writes
// under it before the next open replays it.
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

// Step 1 of a group: `entry` (encoded, its sequence number the one after
// the last entry of `phys`) appended to the journal in one write and
// synced; the journal is created new the first time (its folder then
// synced), or starts again at its first byte once a checkpoint emptied it
// (a checkpoint comes first when the entry would take it past 2 GiB).
// `phys` then has a live entry whose writes in place are due.
// Returns: IX_NO_ERROR, IX_OPEN_FAILED, a write error or IX_FLUSH_FAILED.
int ixjournalput(wfils& phys, const std::vector<std::uint8_t>& entry);

// Step 2 of a group done: its writes in place made. A checkpoint follows
// when the journal passed its bound.
// Returns: IX_NO_ERROR or the checkpoint's error.
int ixjournaldone(wfils& phys);

// Every sync of `phys` outside a group: a checkpoint when the journal holds
// an entry, else `phys` synced.
// Returns: IX_NO_ERROR; IX_FLUSH_FAILED when a sync fails or a group's
// writes in place did not finish.
int ixjournalsync(wfils& phys);

// Before a write of `phys` outside a group: a checkpoint when the journal
// holds an entry, nothing otherwise.
// Returns: IX_NO_ERROR; the checkpoint's error; IX_FLUSH_FAILED when a
// group's writes in place did not finish.
int ixjournalwritethrough(wfils& phys);

// True when the journal of `phys` holds an entry since its last checkpoint.
bool ixjournallive(const wfils& phys);

// At an open that may write, before the file's header is read: every valid
// entry in the journal of `phys` (open, `phys.name` its path), in order,
// written in place, `phys` synced, and the journal removed; a journal
// without a valid entry is removed.
// Returns: IX_NO_ERROR, IX_OPEN_FAILED (a journal that cannot be opened or
// read), a write error or IX_FLUSH_FAILED.
int ixjournalreplay(wfils& phys);

// Before the descriptor of `phys` closes: a checkpoint when the journal
// holds an entry, then the journal closed and removed; left for the next
// open when a group's writes in place did not finish.
// Returns: IX_NO_ERROR or the checkpoint's error.
int ixjournalclosing(wfils& phys);

// Removes the journal of `name`, for a file created new there (a journal
// left by a file of that name deleted before would otherwise be replayed
// over it) or deleted there.
// Returns: IX_NO_ERROR or IX_DELETE_FAILED.
int ixjournalremove(const char* name);

// True when a journal of `name` exists (a file that crashed, until it is
// opened again for writing).
bool ixjournalexists(const char* name);

// The journal's bound in bytes, past which a group is followed by a
// checkpoint. Small enough that the journal soon writes over blocks it
// already has (a sync of bytes written in place of others, the size
// unchanged, commits no file-system metadata) and a replay reads little;
// large enough that a checkpoint's two syncs come once in many commits.
inline constexpr std::uint32_t IX_JOURNAL_BOUND = 4u << 20;

// For tests: the checkpoints since the process started; a bound in bytes
// that replaces IX_JOURNAL_BOUND (0: IX_JOURNAL_BOUND again).
unsigned ixjournalcheckpoints();
void ixjournalsetbound(std::uint32_t bytes);
