// Tick-count timing and pauses. A tick is 1/60 second; tick values count
// from system start (the monotonic clock) and wrap at 32 bits. Comparisons
// of tick values are made on their difference, so they stay right across
// the wrap for intervals below 2^31 ticks (about 414 days).
#pragma once

#include <cstdint>

std::uint32_t muGetTickCount();
std::uint32_t muConvertTenthsToTicks(std::uint32_t n);  // 6 × n
std::uint32_t muConvertSecsToTicks(std::uint32_t n);    // 60 × n

// True when the tick count has reached start + 6 × n (or + 60 × n).
bool muHaveTenthsPast(std::uint32_t start, std::uint32_t n);
bool muHaveSecsPast(std::uint32_t start, std::uint32_t n);

// Return once the tick count has reached now + 6 × n (or + 60 × n). The
// thread sleeps meanwhile rather than spinning; nothing else runs on it.
void muPauseTenths(std::uint32_t n);
void muPauseSecs(std::uint32_t n);
