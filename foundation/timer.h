// Timer: a stopwatch for diagnostics. It adds up the seconds between
// StartTimer and StopTimer, counts the starts, and writes the total to the
// system log. A shared timer keeps its totals in two class-wide totals that
// all shared timers add to; the others keep their own.
//
// Intervals are measured on the monotonic clock, so a change of the wall
// clock does not show up as elapsed time. Not thread-safe (one thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class Timer {
 public:
  Timer() = default;
  explicit Timer(bool shared) : mShared(shared) {}
  virtual ~Timer() = default;

  // Own totals: duration and count 0. Shared: both class-wide totals 0.
  void ClearTimer();
  // Adds 1 to the count and takes now as the start time.
  void StartTimer();
  // Adds the seconds from the start time to now to the duration; the count
  // and the start time stay. Nothing before the first StartTimer.
  void StopTimer();

  std::int32_t GetTimingCount() const;
  double GetDuration() const;  // seconds

  // "<label>: <seconds>: seconds" to the system log.
  void LogDuration(std::string const& label) const;
  // "<label>: <seconds> seconds for <count> calls to the timer".
  void LogDurationWithCount(std::string const& label) const;

  static double m_GlobalTimer;
  static std::int32_t m_GlobalTimingCount;

 private:
  double mDuration = 0.0;
  std::int32_t mCount = 0;
  std::optional<std::chrono::steady_clock::time_point> mStartTime;
  bool mShared = false;
};
