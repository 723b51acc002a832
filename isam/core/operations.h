// The instance's operation flags.
#pragma once

#include <cstdint>

// Single flags, each read by the operation named beside it.
inline constexpr uint32_t IX_OPS_UNLOCK_AFTER_ADD = 0x0001u;      // ADDREC/ADDVREC free the new record's lock
inline constexpr uint32_t IX_OPS_UNLOCK_AFTER_REWRITE = 0x0002u;  // RWTREC/RWTVREC free the record's lock
inline constexpr uint32_t IX_OPS_READ_WRITE_LOCK = 0x0004u;       // the one-shot read lock is mode 2, else mode 3
inline constexpr uint32_t IX_OPS_READ_AUTO_LOCK = 0x0020u;        // the next variable read locks its record
inline constexpr uint32_t IX_OPS_OPEN_FLAG = 0x0200u;             // cleared by every OPNFIL
inline constexpr uint32_t IX_OPS_ADVANCE_SERIAL = 0x00080000u;    // SERIALNUM advances the counter

// Sets of flags.
inline constexpr uint32_t IX_OPS_REFUSED = 0x01C02E10u;   // bits SETOPS never accepts
inline constexpr uint32_t IX_OPS_LOCK_ON = 0x24u;         // cleared by ixclrlockon
inline constexpr uint32_t IX_OPS_MODE_WORD = 0x08u;       // the mode goes to the second word
inline constexpr uint32_t IX_OPS_KEPT = 0x00106010u;      // kept when mode 1 replaces the flags

// Changes the flags by mode: 1 replaces them (keeping IX_OPS_KEPT), 2 adds,
// 0 removes, 3 leaves them, 4 returns the second operation word. The lock
// bits 0x24 must come alone with a mode of 0 to 3 (1 counts as 2); with bit
// 0x08 the mode is stored in the second word and becomes 2 when positive,
// else 0.
// Returns: the flags (mode 4: the second word), or the error.
// Errors: IX_NOT_INITIALISED no instance; IX_BAD_MODE (also left in the
// instance) refused bits or modes.
int32_t SETOPS(uint32_t operations, int32_t mode);

// Clears the lock bits IX_OPS_LOCK_ON.
// Returns: those of them that were set (0 with no instance).
uint32_t ixclrlockon();
