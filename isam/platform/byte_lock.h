// One-byte locks that tell other processes which records, nodes and headers
// of a file are in use. Lock n lies at byte 0x7FFFFFFE - n of the physical
// file, so every process that shares a file must compute the same n.
//
// The locks are open-file-description locks: they conflict between any two
// open descriptions of the file, whether in two processes or in one, and
// they stay until released or until their description is closed.
#pragma once

#include <cstdint>

inline constexpr uint32_t IX_LOCK_BASE = 0x7FFFFFFEu;

inline constexpr int IX_LOCK_WAIT = 0;      // retry until granted or the wait runs out
inline constexpr int IX_LOCK_TRY = 1;       // one attempt
inline constexpr int IX_LOCK_RELEASE = 2;

inline constexpr int32_t IX_LOCK_RETRY_TICKS = 10;
inline constexpr int32_t IX_LOCK_WAIT_TICKS = 3600;   // one minute

// Locks (mode 0 or 1) or unlocks (mode 2) `count` bytes (always 1 in the
// engine) at IX_LOCK_BASE - n of the open descriptor. Mode 0 retries every
// 10 ticks while another description holds the range and gives up 3,600
// ticks after the first try; mode 1 fails at once.
// Returns: 0 or the platform code (negative), which also goes to the system
// error code.
// Errors: -EAGAIN or -EACCES the range is held elsewhere; -EINVAL an n above
// IX_LOCK_BASE, or a count that would run past it.
int lockfile(int fd, int mode, uint32_t n, int32_t count);
