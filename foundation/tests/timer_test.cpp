/*
 * Times real sleeps, so measured durations are checked against bounds, not exact values. Timers
 * with their own totals and timers on the shared totals are tested apart, and log output is read
 * back from captured standard error. The shared totals are static and outlive a single test, so
 * the shared test clears them before it counts.
 */
#include "foundation/timer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "foundation/system_log.h"
#include "testing/captured_stderr.h"

namespace {

using testing_support::captured_stderr;

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(Timer, AddsIntervalsAndCountsStarts) {
  Timer t;
  EXPECT_EQ(t.GetTimingCount(), 0);
  t.StopTimer();  // no start yet: nothing to add
  EXPECT_EQ(t.GetDuration(), 0.0);

  t.StartTimer();
  pause_ms(150);
  t.StopTimer();
  double first = t.GetDuration();
  EXPECT_GE(first, 0.15);
  EXPECT_LT(first, 1.5);
  EXPECT_EQ(t.GetTimingCount(), 1);

  t.StopTimer();  // again from the same start
  // The second stop measures from the same start and so adds at least the first interval again:
  // 0.15 s becomes 0.30 s or more.
  EXPECT_GE(t.GetDuration(), 2 * first);
  EXPECT_EQ(t.GetTimingCount(), 1);

  t.ClearTimer();
  EXPECT_EQ(t.GetDuration(), 0.0);
  EXPECT_EQ(t.GetTimingCount(), 0);
}

TEST(Timer, SharedTimersAddToClassTotals) {
  Timer own;
  Timer a(true), b(true);
  a.ClearTimer();
  a.StartTimer();
  pause_ms(20);
  a.StopTimer();
  double after_a = Timer::m_GlobalTimer;
  b.StartTimer();
  pause_ms(20);
  b.StopTimer();
  EXPECT_EQ(Timer::m_GlobalTimingCount, 2);
  // a was started once but reports 2, because b's start went to the same counter.
  EXPECT_EQ(a.GetTimingCount(), 2);
  EXPECT_GT(Timer::m_GlobalTimer, after_a);
  // Exact equality of doubles holds here because both sides read the same variable.
  EXPECT_EQ(b.GetDuration(), Timer::m_GlobalTimer);
  EXPECT_EQ(own.GetTimingCount(), 0);
  EXPECT_EQ(own.GetDuration(), 0.0);

  b.ClearTimer();
  EXPECT_EQ(a.GetTimingCount(), 0);
  EXPECT_EQ(a.GetDuration(), 0.0);
}

TEST(Timer, LogLines) {
  Timer t;
  t.StartTimer();
  pause_ms(100);
  t.StopTimer();
  t.StartTimer();
  t.StopTimer();
  std::string out = captured_stderr([&] {
    t.LogDuration("x");
    t.LogDurationWithCount("cached 3 card records");
  });
  // The total is a little over 0.1 s, so its printed form is expected to begin with "0.".
  std::string::size_type line1 = out.find("]: x: 0.");
  // Fatal on failure, because line1 is the starting point of the next search.
  ASSERT_NE(line1, std::string::npos) << out;
  EXPECT_NE(out.find(": seconds\n", line1), std::string::npos) << out;
  EXPECT_NE(out.find("]: cached 3 card records: 0."), std::string::npos) << out;
  EXPECT_NE(out.find(" seconds for 2 calls to the timer\n"), std::string::npos) << out;
}

TEST(SystemLog, ForegroundLinesGoToStandardError) {
  // The capture sees only standard error, so the test stops here if the log is in background mode.
  ASSERT_FALSE(IsSystemLogBackground());
  std::string long_text(5000, 'z');
  std::string out = captured_stderr([&] {
    SystemLog("FileAccess::GetKeyLength - File %d missing case for index %d", 3, 7);
    SystemLog("%s", long_text.c_str());
  });
  EXPECT_NE(out.find("]: FileAccess::GetKeyLength - File 3 missing case for index 7\n"), std::string::npos);
  // The long line is cut, not overflowed, and still ends the line.
  EXPECT_LT(out.size(), 5000u);
  EXPECT_EQ(out.back(), '\n');
}

}  // namespace
