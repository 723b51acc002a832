// Byte locks on records, nodes and headers of a file, at the lock numbers
// every process sharing the file computes the same way. They are taken only
// when the file is open shared (mode 0x0001) or read-only (0x0008); for any
// other file every call succeeds at once.
//
// Lock numbers n (the byte at 0x7FFFFFFE - n of the physical file):
//   superfile member (its host is variable-length)   position / 10
//   DLOCK on a fixed-length data file                 position / record length
//   DLOCK on an index                                 position / node size
//   DLOCK on a variable-length file                   position / 10
//   LOCK in a variable-length physical file           position / 10
//   LOCK on an index member's header write position   the member number
//   LOCK on any other node                            position / node size + 32
#pragma once

#include <cstdint>

#include "isam/control/file_control.h"

// Locks a data record or a header: waits (up to a minute) when the position
// is the file's header position, else tries once.
// Returns: IX_NO_ERROR or IX_LOCKED.
int DLOCK(uint32_t position, wfils& file, int flag);

// One attempt at a record lock.
// Returns: IX_NO_ERROR or IX_LOCKED.
int RLOCK(uint32_t position, wfils& file);

// Releases a DLOCK or RLOCK.
// Returns: IX_NO_ERROR or IX_UNLOCK_FAILED.
int UDLOCK(uint32_t position, wfils& file);

// Locks an index node or an index header, waiting.
// Returns: IX_NO_ERROR or IX_NODE_LOCK_FAILED.
int LOCK(uint32_t position, wfils& index);

// Releases a LOCK.
// Returns: IX_NO_ERROR or IX_NODE_UNLOCK_FAILED.
int UNLOCK(uint32_t position, wfils& index);
