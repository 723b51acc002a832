/*
 * Derives a 60 Hz count from the monotonic clock and builds the elapsed tests and pauses on it.
 * Each of them adds a converted interval to a tick value and compares the result with the current
 * count in wrapping 32-bit arithmetic.
 */
#include "foundation/ticks.h"

#include <ctime>

namespace {

constexpr std::uint32_t kTicksPerSecond = 60;
constexpr std::uint32_t kTicksPerTenth = 6;

// The signed difference survives the wrap: with end 0xFFFFFFFE and a count of 3 it is 5, so the
// end is reached.
bool has_reached(std::uint32_t end) {
  return static_cast<std::int32_t>(muGetTickCount() - end) >= 0;
}

void pause_ticks(std::uint32_t ticks) {
  // The end is fixed once, so repeated sleeps do not add up their delays.
  const std::uint32_t end = muGetTickCount() + ticks;
  for (;;) {
    auto remaining = static_cast<std::int32_t>(end - muGetTickCount());
    if (remaining <= 0) return;
    // Needs 64 bits: 12 ticks × 1,000,000,000 / 60 is 200,000,000 ns, but the product alone
    // overflows 32 bits.
    std::uint64_t ns = static_cast<std::uint64_t>(remaining) * 1'000'000'000u / kTicksPerSecond;
    timespec ts{static_cast<time_t>(ns / 1'000'000'000u), static_cast<long>(ns % 1'000'000'000u)};
    // Interrupted or short sleeps just go round again against the tick count.
    nanosleep(&ts, nullptr);
  }
}

}  // namespace

std::uint32_t muGetTickCount() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  std::uint64_t ticks = static_cast<std::uint64_t>(ts.tv_sec) * kTicksPerSecond +
                        static_cast<std::uint64_t>(ts.tv_nsec) * kTicksPerSecond / 1'000'000'000u;
  return static_cast<std::uint32_t>(ticks);
}

std::uint32_t muConvertTenthsToTicks(std::uint32_t n) { return kTicksPerTenth * n; }

std::uint32_t muConvertSecsToTicks(std::uint32_t n) { return kTicksPerSecond * n; }

bool muHaveTenthsPast(std::uint32_t start, std::uint32_t n) {
  return has_reached(start + muConvertTenthsToTicks(n));
}

bool muHaveSecsPast(std::uint32_t start, std::uint32_t n) {
  return has_reached(start + muConvertSecsToTicks(n));
}

void muPauseTenths(std::uint32_t n) { pause_ticks(muConvertTenthsToTicks(n)); }

void muPauseSecs(std::uint32_t n) { pause_ticks(muConvertSecsToTicks(n)); }
