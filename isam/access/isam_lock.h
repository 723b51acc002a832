// The ISAM lock mode: under an active mode every record the ISAM layer
// finds, reads, adds or rewrites is locked with the mode's lock type
// (isam/record/record_lock.h) and entered in the lock table as an ISAM lock, and
// stays locked until the mode is set to 0 or 1.
#pragma once

#include <cstdint>

// LKISAM modes.
inline constexpr int IX_LKISAM_OFF = 0;        // unlock every ISAM lock, end ISAM locking
inline constexpr int IX_LKISAM_UNLOCK = 1;     // unlock every ISAM lock, keep the mode (2 from 0)
inline constexpr int IX_LKISAM_SUSPEND = 5;    // an active mode is suspended
inline constexpr int IX_LKISAM_QUERY = 128;    // returns minus the current mode

// Sets the ISAM lock mode. Modes 2, 3, 4 and 11-13 are active; 5 suspends an
// active mode and 6, 7, 8 and 14 resume a suspended one as 2, 4, 3 and 11.
// Switching between active modes keeps the locks held; entering a mode
// otherwise requires that no ISAM lock is held (IX_LOCK_MODE), and modes 0 and
// 1 first release every ISAM lock. Another mode changes nothing.
// Returns: IX_NO_ERROR (both errors cleared); for IX_LKISAM_QUERY minus the
// current mode (also left as both errors); else the error.
// Errors: IX_ISAM_NOT_INIT the ISAM level is not started; IX_LOCK_MODE an
// ISAM lock is held where entering the mode requires none.
int LKISAM(int mode);
