// Writes of a transaction held in memory, so that the disk is synced at a
// fixed number of barriers rather than once per change.
//
// While a physical file holds (ixholdbegin), every write that ictio makes
// to it is kept in memory in the order made, and every read of it sees
// those writes over the disk's bytes. Each held write is of one of two
// kinds: a write through one of the log files named at the start (the
// transaction list's data file and indexes), or through anything that is
// not a superfile member (the host's own header, growth and free space),
// is a log write; a write through any other member is a change.
//
// Invariants:
// - Nothing of a change reaches the platform file before every log write
//   held before it has been written and synced: ixholdlog writes the log
//   writes in order and syncs; ixholdend then writes the changes.
// - A write that reaches the platform file is never older than a held
//   write of the same bytes left behind: a change's bytes that a later log
//   write covers are not written again after it.
// - When the held bytes would pass the capacity, or the descriptor is about
//   to close, the file spills: the log writes, a sync, then the changes, so
//   that the order above holds; it goes on holding. A file that spilled
//   cannot be discarded.
// - Only files that no other process may change hold (ixpagecacheable):
//   a shared or read-only open writes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "isam/control/file_control.h"

// The environment variable that sizes the bytes one file may hold, in KiB
// (1 to 1,048,576; anything else, or none, means 65,536: 64 MiB).
inline constexpr const char* IX_HOLD_SETTING = "ZV_HELD_WRITES_KIB";

// Starts holding the writes of `phys`; `log_filnos` (`count` of them) are
// the file numbers whose writes are log writes. Nothing happens for a file
// that may not hold or already holds.
// Returns: true when `phys` holds.
bool ixholdbegin(wfils& phys, const int16_t* log_filnos, std::size_t count);

// True while `phys` holds.
bool ixholding(const wfils& phys);

// True when `phys` holds and spilled since it began.
bool ixholdspilled(const wfils& phys);

// ictio's write through `file` to its physical file `phys`: copied into
// memory when `phys` holds (spilling first when full).
// Returns: true when held (rc receives the spill's error, IX_NO_ERROR when
// none); false when the caller must write it itself.
bool ixholdwrite(wfils& phys, const wfils& file, uint32_t position, const void* bytes, uint32_t length, int* rc);

// Lays the held bytes of [position, position + length) over `buffer`,
// which a read of the disk filled with `moved` bytes; *moved grows to the
// end of the bytes held past it, as long as they follow without a gap.
void ixholdpatch(const wfils& phys, uint32_t position, void* buffer, uint32_t length, uint32_t* moved);

// The end of the furthest held write of `phys` (0 when it holds none).
uint64_t ixheldend(const wfils& phys);

// A barrier: every held log write in order, then a sync; the changes stay
// held. The first barrier since holding began syncs first when anything
// was written to `phys` since its last sync (a commit's removals, which
// must be on disk before the status 1 that follows them). A spill is the
// same barrier with the changes written after it.
// Returns: IX_NO_ERROR, the write error or IX_FLUSH_FAILED.
int ixholdlog(wfils& phys);

// Writes every held write left (log writes first, as ixholdlog, but without
// its syncs; then the changes) and stops holding. Nothing is synced.
// Returns: IX_NO_ERROR or the first write error (holding stops all the same).
int ixholdend(wfils& phys);

// Where a held write went: the file number it went through and its
// position (a node buffer of that file may hold the bytes).
struct ixheldplace {
  int16_t filno;
  uint32_t position;
  uint32_t length;
};

// True when a write `phys` holds reaches [position, position + length).
bool ixholdtouches(const wfils& phys, uint32_t position, uint32_t length);

// The places of every write `phys` holds, in the order made.
std::vector<ixheldplace> ixholdplaces(const wfils& phys);

// Forgets every held write and stops holding, leaving the platform file as
// it was when holding began; the caller must drop what was read from the
// held bytes (pages, nodes, headers).
void ixholddrop(wfils& phys);

// A spill before the descriptor of `phys` closes; nothing when not holding.
// Returns: IX_NO_ERROR or the spill's error.
int ixholdclosing(wfils& phys);

// True when anything was written to `phys` since its last sync.
bool ixunsynced(const wfils& phys);
// Notes a write to / a sync of `phys` (ictio and mbsave).
void ixnotewritten(wfils& phys);
void ixnotesynced(wfils& phys);

// For tests: the spills since the process started; a capacity in bytes
// that replaces the setting (0: the setting again).
unsigned ixholdspills();
void ixholdsetcapacity(uint32_t bytes);
