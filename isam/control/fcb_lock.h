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
// is the file's header position, else tries once. 0 or 42.
int DLOCK(uint32_t position, wfils& file, int flag);

// One attempt at a record lock: 0 or 42.
int RLOCK(uint32_t position, wfils& file);

// Releases a DLOCK or RLOCK: 0 or 41.
int UDLOCK(uint32_t position, wfils& file);

// Locks an index node or an index header, waiting: 0 or 50.
int LOCK(uint32_t position, wfils& index);

// Releases a LOCK: 0 or 51.
int UNLOCK(uint32_t position, wfils& index);
