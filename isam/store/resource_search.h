// The walk along a file's resource chain (`ixfndres`).
//
// The chain is circular and doubly linked, starts at the anchor (header
// offset 12) and is sorted ascending by (type, number). Every walk is
// bounded: it ends in a find, at a resource past the target, or back at the
// anchor, and a chain that does none of these within the resources the file
// could hold, or that runs against its order, is damaged (IX_RES_HEADER). Internal to
// the resource layer.
#pragma once

#include <cstdint>
#include <vector>

#include "isam/control/file_control.h"
#include "isam/store/resource_header.h"

// Search modes (`GETRES` modes without their flag bits).
inline constexpr int IX_RS_EXACT = 2;        // (type, number)
inline constexpr int IX_RS_TYPE = 4;         // first of a type
inline constexpr int IX_RS_FIRST_USER = 8;   // first whose type is not 0
inline constexpr int IX_RS_NAME = 16;        // first with a name
inline constexpr int IX_RS_POSITION = 32;    // the one at a position
inline constexpr int IX_RS_AFTER = 128;      // first after (type, number)

struct ixrestarget {
  int mode = IX_RS_EXACT;
  uint32_t type = 0;
  uint32_t number = 0;
  const char* name = nullptr;
  uint32_t position = 0;
};

// What a search found. When nothing was found, `prev` and `next` are the
// resources the target would stand between (the anchor at either end).
struct ixresfound {
  bool found = false;
  uint32_t anchor = 0;
  uint32_t position = 0;   // the found resource
  ixreshdr header;
  uint32_t prev_pos = 0;   // the last resource visited before it
  ixreshdr prev;
  uint32_t next_pos = 0;   // not found: the first resource past the target
  ixreshdr next;
};

// The resource locks a search took, released when it goes out of scope
// unless kept. Locks the caller held before the search are never released.
class ixreslocks {
 public:
  explicit ixreslocks(wfils& file) : file_(file) {}
  ~ixreslocks() { release_all(); }
  ixreslocks(const ixreslocks&) = delete;
  ixreslocks& operator=(const ixreslocks&) = delete;

  // Locks `position` for writing unless the instance holds it already.
  // Returns: IX_NO_ERROR, IX_LOCKED refused, or IX_LOCK_NO_MEMORY no memory.
  int take(uint32_t position);
  // Leaves the lock on `position` to the caller.
  void keep(uint32_t position);
  void release_all();

 private:
  wfils& file_;
  std::vector<uint32_t> taken_;
};

// Ticks to wait after a refused lock before the walk starts again.
inline constexpr int IX_RES_RETRY_WRITE = 10;
inline constexpr int IX_RES_RETRY_READ = 50;

// Finds `target` in the chain of `file`. With `locks`, every visited
// resource is locked first; a refused lock releases them all, waits
// `retry_ticks` and starts again, for at most a minute. Without, a file
// others may change is searched until two walks agree. Clears the instance
// error first.
// Returns: IX_NO_ERROR with `out` filled, whether found or not; else the
// error.
// Errors: IX_RES_NOT_ENABLED; IX_RES_HEADER a damaged chain or no agreement
// within the bounds; a lock or transfer error.
int ixfndres(wfils& file, const ixrestarget& target, ixreslocks* locks, int retry_ticks, ixresfound& out);

// The resource an exact or name search of this open found before, without a
// walk: only while the physical file is held exclusively (no other process
// changes it), no chain's links have changed and no descriptor has closed
// or held writes been rolled back since, no update in place has renamed a
// resource to or from the name, and the resource there still reads as the
// one searched for. Fills `found`, `position` and `header` of `out` and
// clears the instance error; the neighbours stay unknown, so a caller that
// needs them searches.
// Returns: whether it did.
bool ixresrecall(wfils& file, const ixrestarget& target, ixresfound& out);

// Before an update in place of the resource at `position` with `data` (its
// type, number, then its name): forgets the name places it may change.
void ixresrenaming(wfils& file, uint32_t position, const uint8_t* data, uint32_t length);
