// Record locks: the instance's table of the records it has locked, kept
// next to the one-byte platform locks that other processes see.
//
// The table has 16 buckets, doubled whenever it holds more than two entries
// a bucket and back to 16 once it is empty, so that a lookup stays short
// however many records are locked. A doubling that finds no memory is tried
// again only once the entries have doubled since. Each bucket is a singly linked list in
// ascending order of record position with a pointer to its last entry, so
// that locks taken in ascending order (the common case) append without a
// walk. An entry
// remembers which file and position it locks, the kind of lock and where it
// came from, so that a second lock of the same kind costs no platform call
// and all locks of a file can be released at once.
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"

// One lock-table entry, a pool item of class 11 linked through its first word.
struct ixlokent {
  ixlokent* next;
  uint16_t filno;
  uint8_t type;       // IX_LOCK_TYPE_WRITE, IX_LOCK_TYPE_READ, or the mode that made it
  uint8_t flags;      // IX_LOKF_...
  uint32_t position;
};

// Lock types kept in an entry.
inline constexpr uint8_t IX_LOCK_TYPE_WRITE = 2;
inline constexpr uint8_t IX_LOCK_TYPE_READ = 4;

// Entry flags and the flags callers pass to ixultbl.
inline constexpr uint8_t IX_LOKF_ISAM = 0x01;         // taken for the ISAM layer
inline constexpr uint8_t IX_LOKF_HELD = 0x02;         // caller: the platform lock is already held
inline constexpr uint8_t IX_LOKF_PLATFORM = 0x08;     // entry: the entry accounts for a platform lock
inline constexpr uint8_t IX_LOKF_UNLOCKED = 0x10;     // caller: record the entry, take no platform lock

// LOKREC modes.
inline constexpr int IX_LOKREC_FREE = 0;
inline constexpr int IX_LOKREC_WRITE = 2;
inline constexpr int IX_LOKREC_WRITE_AUTO = 3;
inline constexpr int IX_LOKREC_READ = 4;
inline constexpr int IX_LOKREC_READ_ISAM = 11;
inline constexpr int IX_LOKREC_FREE_FILE = 18;

// The platform code of an unlock after which an entry stays in the table.
inline constexpr int16_t IX_SYS_UNLOCK_KEPT = -3;

// Record locks of an open file: IX_LOKREC_FREE frees the lock on the
// position; IX_LOKREC_WRITE and IX_LOKREC_WRITE_AUTO take a write lock,
// IX_LOKREC_READ and IX_LOKREC_READ_ISAM a read lock (one attempt each);
// IX_LOKREC_FREE_FILE frees every lock of the file; any other mode only
// records the position in the table.
// Returns: IX_NO_ERROR or the error.
// Errors: tstfnm's; IX_UNLOCK_FAILED an unlock the platform refused;
// IX_LOCKED another process holds the record; IX_LOCK_NO_MEMORY no memory for
// an entry.
int LOKREC(int filno, int mode, uint32_t position);

// Enters or changes the table's entry for (position, file) and takes the
// platform lock that the mode asks for, unless `flags` holds IX_LOKF_HELD or
// IX_LOKF_UNLOCKED. A second lock of the same type changes nothing; a lock
// refused by the platform leaves the table as it was.
// Returns: IX_NO_ERROR or the error.
// Errors: IX_LOCKED the platform refused the lock; IX_LOCK_NO_MEMORY no
// memory for an entry.
int ixultbl(uint32_t position, wfils& file, int mode, int flags);

// Removes the entry for (position, file) without unlocking.
// Returns: 1 when there was one, else 0.
int ixuutbl(uint32_t position, const wfils& file);

// Releases and removes every entry of the file. Without `force` an entry
// whose unlock left IX_SYS_UNLOCK_KEPT as the platform code stays. Clears
// the instance error.
void ixuftbl(wfils& file, bool force);

// Returns: the table's entry for (position, file), or nullptr.
const ixlokent* ixufind(const wfils& file, uint32_t position);

// Returns: IX_NO_ERROR when the table holds a lock of `type` on the position
// of the file, else IX_NOT_WRITE_LOCKED.
int chkutbl(const wfils& file, int type, uint32_t position);

// True when the file's changes need a write lock in the table: opened shared
// or read-only, with the lock-table mode bit.
bool ixutblon(const wfils& file);

// Requires: `buckets` a power of two, at least IX_LOCK_LISTS.
// Returns: the bucket of (file number, position) for the file's hash shift.
int ixuhash(int filno, uint32_t position, int shift, int buckets = IX_LOCK_LISTS);
