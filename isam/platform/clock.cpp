/*
 * Supplies local time as 1904-based seconds, its text form, and sleeping and deadlines in ticks.
 * Stamps come from the installed source or the system clock, while ixticks reads the monotonic
 * clock, so replacing the source or setting the system time does not move a deadline.
 */
#include "isam/platform/clock.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

uint32_t (*g_clock_source)() = nullptr;

uint32_t system_clock_1904() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Wraps after 2040 like every 32-bit 1904-based stamp; the stored format
  // has no room for more.
  return static_cast<uint32_t>(static_cast<int64_t>(now) + local.tm_gmtoff) +
         IX_EPOCH_1904_TO_1970;
}

}  // namespace

uint32_t ixtime() { return g_clock_source ? g_clock_source() : system_clock_1904(); }

void ixsetclock(uint32_t (*source)()) { g_clock_source = source; }

const char* ixdate(uint32_t t) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static char text[64];
  if (t == 0) t = ixtime();
  // t is already local time, so it is broken down without a zone.
  std::time_t since_1970 = static_cast<std::time_t>(static_cast<int64_t>(t) - IX_EPOCH_1904_TO_1970);
  std::tm tm{};
  gmtime_r(&since_1970, &tm);
  std::snprintf(text, sizeof text, "%s %s %d %.02d:%.02d:%.02d %.04d\n", kDays[tm.tm_wday % 7],
                kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                tm.tm_year + 1900);
  return text;
}

void ixdefer(int32_t ticks) {
  if (ticks <= 0) return;
  // Computed in 64 bits, since the product overflows 32 bits from 3 ticks on; 10 ticks make
  // 166,666,666 ns.
  int64_t ns = static_cast<int64_t>(ticks) * 1000000000 / IX_TICKS_PER_SECOND;
  timespec left{static_cast<std::time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  // nanosleep stores the unslept time in left, so a repeat after a signal sleeps only the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int64_t ixticks() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The divisor is 16,666,666, so the last 40 ns of a second give 60 ticks, equal to the next
  // second's first count; the result does not step back.
  return static_cast<int64_t>(now.tv_sec) * IX_TICKS_PER_SECOND +
         now.tv_nsec / (1000000000 / IX_TICKS_PER_SECOND);
}
