// The data-page cache: whole pages of the physical files opened exclusively,
// so that a walk over records in file order pays one read per page instead
// of one per record (and one more per record header in a variable-length
// file). Reads at random places are served when their page is held, and
// otherwise read only what they ask for.
//
// Invariants:
// - A kept page holds exactly the bytes the disk holds for its valid part:
//   every write to a physical file passes through ixpagewritten (ictio does
//   it), which copies the written bytes into the kept pages it touches, or
//   drops a page whose disk bytes it can no longer vouch for (a failed write,
//   a write that would leave a hole). Nothing is ever written from the cache.
// - Only files that no other process may change are read through it
//   (ixpagecacheable); a shared or read-only open reads the disk every time.
// - A file's pages go when its descriptor closes (a real or a virtual close),
//   so a reopened file, or a block reused for another file, starts empty.
//
// The cache belongs to the current instance, made at its first use with the
// size of IX_DATA_CACHE_SETTING, and freed with the instance's control blocks.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"
#include "isam/core/instance.h"

// The environment variable that sizes the data-page cache, in MiB (a whole
// number from 0 to 1,024; anything else, or none, means 64). 0 turns it off.
inline constexpr const char* IX_DATA_CACHE_SETTING = "ZV_DATA_CACHE_MIB";
inline constexpr uint32_t IX_PAGE_SIZE = 4096;

// What ixpageread answers when the caller has to read the disk itself.
inline constexpr int IX_PAGE_MISS = -1;

// True when reads of the physical file `phys` may come from the cache:
// opened neither shared nor read-only, with a descriptor.
bool ixpagecacheable(const wfils& phys);

// Reads `length` bytes at `position` of the physical file `phys` through the
// cache, loading the pages it lacks whole when the read goes on from the
// last one in file order (in the same page or the next).
// Requires: ixpagecacheable(phys).
// Returns: IX_NO_ERROR with the bytes in `buffer` (and `transferred`, when
// given, set to length); the error of a failed page load (as ixsysio's, with
// its platform code); or IX_PAGE_MISS, having read nothing into `buffer`,
// when the cache is off, memory is lacking, a page is lacking that is not
// loaded, the read is longer than a few pages or reaches past the end of the
// file, so that the caller's own read gives the exact answer.
int ixpageread(wfils& phys, uint32_t position, void* buffer, uint32_t length, uint32_t* transferred);

// Tells the cache that `length` bytes of `bytes` were written at `position`
// of `phys`; `complete` is false when the write failed or stopped short.
void ixpagewritten(const wfils& phys, uint32_t position, const void* bytes, uint32_t length, bool complete);

// Drops every page of `phys` (its descriptor is closing).
void ixpagedrop(const wfils& phys);

// Frees the cache of `inst` and all its pages.
void ixpagefree(ixinstblk& inst);

// The number of pages the setting gives (0 when the cache is off).
uint32_t ixpagecapacity();
