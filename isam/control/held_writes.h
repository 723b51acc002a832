// Writes of a transaction held in memory, so that the disk is synced at a
// fixed number of barriers rather than once per change, and each barrier
// lands whole or not at all.
//
// While a physical file holds (ixholdbegin), every write that ictio makes
// to it is kept in memory in the order made, and every read of it sees
// those writes over the disk's bytes.
//
// Invariants:
// - A barrier (a group) puts every held write through the file's redo
//   journal (isam/control/redo_journal.h): the entry appended and the
//   journal synced, then the entry's stretches (the held writes merged,
//   the newest bytes of each) written in place in position order, one
//   write each, unsynced. One sync, whatever the number of writes; a file
//   written through since its last sync is synced first, and a journal
//   past its bound checkpoints after.
// - When the held bytes have passed the capacity at the end of an
//   operation (ixholdboundary), or the descriptor is about to close, the
//   file spills: a group of what it holds; it goes on holding. A group
//   that ended inside an operation would put half of it on disk for good
//   (the superfile host's free space, say), which no recovery undoes; only
//   far past the capacity (four times it and 64 MiB more) does a write
//   spill at once. A file that spilled cannot be discarded.
// - Only files that no other process may change hold (ixpagecacheable):
//   a shared or read-only open writes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "isam/control/file_control.h"
#include "isam/control/kept_bytes.h"

// The environment variable that sizes the bytes one file may hold, in KiB
// (1 to 1,048,576; anything else, or none, means 65,536: 64 MiB).
inline constexpr const char* IX_HOLD_SETTING = "ZV_HELD_WRITES_KIB";

// Starts holding the writes of `phys`. Nothing happens for a file that may
// not hold or already holds.
// Returns: true when `phys` holds.
bool ixholdbegin(wfils& phys);

// How many physical files hold: with none, as is usual, ixholding answers
// at once, inline, for the several transfers of every record change.
extern std::size_t ixholdfiles;
bool ixholdingfile(const wfils& phys);

// True while `phys` holds.
inline bool ixholding(const wfils& phys) { return ixholdfiles != 0 && ixholdingfile(phys); }

// True when `phys` holds and spilled since it began.
bool ixholdspilled(const wfils& phys);

// ictio's write through `file` to its physical file `phys`: copied into
// memory when `phys` holds (spilling first only far past the capacity).
// Returns: true when held (rc receives the spill's error, IX_NO_ERROR when
// none); false when the caller must write it itself.
bool ixholdwrite(wfils& phys, const wfils& file, uint32_t position, const void* bytes, uint32_t length, int* rc);

// Lays the held bytes of [position, position + length) over `buffer`,
// which a read of the disk filled with `moved` bytes; *moved grows to the
// end of the bytes held past it, as long as they follow without a gap.
void ixholdpatch(const wfils& phys, uint32_t position, void* buffer, uint32_t length, uint32_t* moved);

// The end of the furthest held write of `phys` (0 when it holds none).
uint64_t ixheldend(const wfils& phys);

// The end of an operation on `phys`: a spill when the held bytes passed
// the capacity; nothing otherwise or when not holding.
// Returns: IX_NO_ERROR or the spill's error.
int ixholdboundary(wfils& phys);

// A barrier: a group of everything held (nothing when nothing is); `phys`
// goes on holding.
// Returns: IX_NO_ERROR, the write error or IX_FLUSH_FAILED.
int ixholdgroup(wfils& phys);

// Stops holding, with what is held written first: as a group, or with
// `as_group` false written in place in the order held and not synced (what
// a crash may lose or tear changes nothing a recovery needs) - as a group
// all the same while the journal holds an entry, which a write outside a
// group would first have to checkpoint.
// Returns: IX_NO_ERROR or the first error (holding stops all the same).
int ixholdend(wfils& phys, bool as_group);

// Where a held write went: the file number it went through and its
// position (a node buffer of that file may hold the bytes).
struct ixheldplace {
  int16_t filno;
  uint32_t position;
  uint32_t length;
};

// The places of every write `phys` holds, in the order made.
std::vector<ixheldplace> ixholdplaces(const wfils& phys);

// Forgets every held write and the kept copies and stops holding, leaving
// the platform file as it was when holding began; the caller must first
// put back (from the kept copies) or drop what was read from the held
// bytes (pages, nodes, headers).
void ixholddrop(wfils& phys);

// The number of the hold under way on `phys`: never the same for two
// holds of the process; 0 when `phys` does not hold.
uint64_t ixholdserial(const wfils& phys);

// The number of holds the process has begun: the serial of the latest.
uint64_t ixholdsbegun();

// Keeps a copy of `bytes`, which the caller vouches are the file's bytes
// at [position, position + length) now, as the disk's (kind, position):
// only while `phys` holds and no held write reaches them, which makes them
// the disk's. The first copy of a key stays; all go when the held writes
// are forgotten or grouped, after which the disk holds others.
// Returns: true when a copy of the key is kept; false when `phys` does not
// hold, a held write reaches the bytes, or memory or the budget is lacking.
bool ixholdkeep(const wfils& phys, ixkeptkind kind, uint32_t position, const void* bytes, uint32_t length);

// The disk's bytes kept for (kind, position) while `phys` holds, their
// count in *length; nullptr when none. Valid until the next keep, group
// or drop.
const uint8_t* ixholdkept(const wfils& phys, ixkeptkind kind, uint32_t position, uint32_t* length);

// A spill before the descriptor of `phys` closes; nothing when not holding.
// Returns: IX_NO_ERROR or the spill's error.
int ixholdclosing(wfils& phys);

// True when anything was written to `phys` outside a group since its last
// sync (a group's writes in place are the journal's to keep).
bool ixunsynced(const wfils& phys);
// Notes a write outside a group to / a sync of `phys` (ictio and mbsave).
void ixnotewritten(wfils& phys);
void ixnotesynced(wfils& phys);

// For tests: the spills and the groups since the process started; a
// capacity in bytes that replaces the setting (0: the setting again).
unsigned ixholdspills();
unsigned ixholdgroups();
void ixholdsetcapacity(uint32_t bytes);
