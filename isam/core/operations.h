// The instance's operation flags.
#pragma once

#include <cstdint>

inline constexpr uint32_t IX_OPS_REFUSED = 0x01C02E10u;   // bits SETOPS never accepts
inline constexpr uint32_t IX_OPS_LOCK_ON = 0x24u;         // cleared by ixclrlockon
inline constexpr uint32_t IX_OPS_MODE_WORD = 0x08u;       // the mode goes to the second word
inline constexpr uint32_t IX_OPS_KEPT = 0x00106010u;      // kept when mode 1 replaces the flags

// Changes the flags by mode: 1 replaces them (keeping IX_OPS_KEPT), 2 adds,
// 0 removes, 3 leaves them, 4 returns the second operation word. The lock
// bits 0x24 must come alone with a mode of 0 to 3 (1 counts as 2); with bit
// 0x08 the mode is stored in the second word and becomes 2 when positive,
// else 0. Returns the flags, or 116 (also left in the instance) for refused
// bits or modes, 47 without an instance.
int32_t SETOPS(uint32_t operations, int32_t mode);

// Clears the lock bits 0x24 and returns those that were set.
uint32_t ixclrlockon();
