// The data-page cache: whole pages of the physical files opened exclusively,
// so that record and resource reads are served from memory. A walk in file order loads a
// run of pages with one read; a read at a random place loads its page; a
// complete write that starts a page enters it, so that a file just written
// is held already. Once full, the cache pushes out a page read only once
// before one read again at a random place, so that a walk through a file
// larger than the cache leaves the pages read over and over in place; it
// remembers as many pages as it holds by name after pushing them out, and a
// page loaded again while remembered is kept once it is read, so that a set
// of pages the cache can hold, read over and over in sorted sweeps or at
// places far apart, comes to be held.
//
// Invariants:
// - A kept page holds exactly the bytes the file holds for its valid part
//   (the disk's, or those a transaction holds for it, isam/control/
//   held_writes.h): every write to a physical file passes through
//   ixpagewritten (ictio does it), which copies the written bytes into the
//   kept pages it touches, or drops a page whose bytes it can no longer
//   vouch for (a failed write, a write that would leave a hole). Nothing is
//   ever written from the cache, and no page is loaded from the disk while
//   the file holds writes; dropping them puts back the disk's bytes of the
//   pages they reached, kept before their first change, and drops the
//   pages for which none were kept.
// - Only files that no other process may change are read through it
//   (ixpagecacheable); a shared or read-only open reads the disk every time.
// - A file's pages go when its descriptor closes (a real or a virtual close),
//   so a reopened file, or a block reused for another file, starts empty.
//
// The cache belongs to the current instance, made at its first use with the
// size of IX_DATA_CACHE_SETTING, and freed with the instance's control blocks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "isam/control/file_control.h"
#include "isam/core/instance.h"

// The environment variable that sizes the data-page cache, in MiB (a whole
// number from 0 to 1,024; anything else, or none, means 512: enough for a
// file of a million 200-byte records, and memory is taken only as pages are
// used, 2 MiB at a time). 0 turns it off.
inline constexpr const char* IX_DATA_CACHE_SETTING = "ZV_DATA_CACHE_MIB";
inline constexpr uint32_t IX_PAGE_SIZE = 4096;

// What ixpageread answers when the caller has to read the disk itself.
inline constexpr int IX_PAGE_MISS = -1;

// True when reads of the physical file `phys` may come from the cache:
// opened neither shared nor read-only, with a descriptor.
bool ixpagecacheable(const wfils& phys);

// Reads `length` bytes at `position` of the physical file `phys` through the
// cache. The pages it lacks are loaded whole, in one read: with up to 7
// more that follow (not held, within the file) when the read goes on from
// the last one in file order (in the same page or the next); else only the
// read's own.
// Requires: ixpagecacheable(phys).
// Returns: IX_NO_ERROR with the bytes in `buffer` (and `transferred`, when
// given, set to length); the error of a failed page load (as ixsysio's, with
// its platform code); or IX_PAGE_MISS, having read nothing into `buffer`,
// when the cache is off, memory is lacking, the file holds writes (its
// pages are not loaded from the disk), the read is longer than 4 pages or
// reaches past the end of the file, so that the caller's own read gives the
// exact answer.
// With `view` given, *view is set on success to where the bytes are: in the
// cache's page itself when they lie in one page (nothing copied; valid until
// the next call into the cache), else `buffer`.
int ixpageread(wfils& phys, uint32_t position, void* buffer, uint32_t length, uint32_t* transferred,
               const uint8_t** view = nullptr);

// Loads ahead, in as few reads as it can, the pages that reads of `length`
// bytes at each of `positions` (`count` of them, ascending) would find
// missing, so that a walk in file order over places spread through the file
// pays one system call for several of its pages rather than one each. A
// read joins the missing pages that lie within a few pages of each other:
// the pages between go to scratch memory, not into the cache. A page loaded
// so counts as loaded by the first read that asks for it (on trial, or kept
// when returning), so that loading ahead changes what the cache keeps no
// more than the reads themselves would. At most an eighth of the cache is
// loaded by one call.
// Only a hint: nothing is answered, a failed load leaves no page and no
// platform code, and it does nothing for a file it may not serve
// (!ixpagecacheable), while the file holds writes or with the cache off.
void ixpageprefetch(wfils& phys, const uint32_t* positions, size_t count, uint32_t length);

// Tells the cache that `length` bytes of `bytes` were written at `position`
// of `phys`; `complete` is false when the write failed or stopped short.
// Held pages take the bytes (or go, when the write is not complete or would
// leave a hole); a complete write of at most 4 pages to a cacheable data file
// enters each page it starts, holding what was written, unless `index`: the
// write is an index's (a member's nodes and headers in a superfile's host
// too), whose bytes are read through the node buffers and header images,
// never through this cache, so a page of them would only cost memory and a
// copy at each node write.
void ixpagewritten(const wfils& phys, uint32_t position, const void* bytes, uint32_t length, bool complete,
                   bool index);

// Before a held write of `length` bytes at `position` of `phys`: keeps a
// copy of each page it touches that the cache holds with only the disk's
// bytes yet (ixholdkeep), for ixpagerestore.
void ixpagekeep(const wfils& phys, uint32_t position, uint32_t length);

// While `phys` holds, about to forget its held writes: page `page` takes
// back the disk's bytes kept by ixpagekeep, or goes when none were kept.
void ixpagerestore(const wfils& phys, uint32_t page);

// Drops every page of `phys` (its descriptor is closing).
void ixpagedrop(const wfils& phys);

// Frees the cache of `inst` and all its pages.
void ixpagefree(ixinstblk& inst);

// The number of pages the cache of the current instance holds: never more
// than ixpagecapacity().
uint32_t ixpageheld();

// The number of pages the setting gives (0 when the cache is off).
uint32_t ixpagecapacity();
