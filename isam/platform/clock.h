// The engine's clock: local time in seconds since 00:00 on 1 January 1904
// (the value stored in file headers and definition blocks), its text form
// for the status log, and sleeping in ticks of 1/60 second.
#pragma once

#include <cstdint>

inline constexpr uint32_t IX_EPOCH_1904_TO_1970 = 2082844800u;
inline constexpr int IX_TICKS_PER_SECOND = 60;

// Local time in seconds since 1904, unsigned 32-bit.
uint32_t ixtime();

// Replaces the clock behind ixtime (tests fix the time with it); nullptr
// restores the system clock.
void ixsetclock(uint32_t (*source)());

// "Www Mmm d hh:mm:ss yyyy\n" for t (0 means now). The text lives in one
// static buffer that the next call overwrites.
const char* ixdate(uint32_t t);

// Sleeps that many ticks (a signal does not cut the sleep short).
void ixdefer(int32_t ticks);

// A monotonic tick count for deadlines; unrelated to ixtime.
int64_t ixticks();
