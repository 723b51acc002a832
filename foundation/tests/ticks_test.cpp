/*
 * Checks the tick arithmetic against the live tick count and one real pause, then the limits of
 * the random range and the calls of the debug hooks. The timing checks allow for ticks that pass
 * while the test runs.
 */
#include "foundation/ticks.h"

#include <gtest/gtest.h>

#include <chrono>

#include "foundation/app_debug.h"
#include "foundation/random_range.h"

namespace {

TEST(Ticks, Conversions) {
  EXPECT_EQ(muConvertTenthsToTicks(0), 0u);
  EXPECT_EQ(muConvertTenthsToTicks(5), 30u);
  EXPECT_EQ(muConvertSecsToTicks(2), 120u);
}

TEST(Ticks, PastTests) {
  std::uint32_t now = muGetTickCount();
  EXPECT_TRUE(muHaveTenthsPast(now, 0));
  // Soon after system start this subtraction may wrap below zero, which the comparison by
  // difference tolerates.
  EXPECT_TRUE(muHaveSecsPast(now - 120, 2));
  EXPECT_FALSE(muHaveSecsPast(now, 100));
  EXPECT_FALSE(muHaveTenthsPast(now + 12, 0)) << "a start in the future has not passed";
}

TEST(Ticks, PauseWaitsTheTicks) {
  auto start = std::chrono::steady_clock::now();
  std::uint32_t first = muGetTickCount();
  muPauseTenths(2);
  std::uint32_t ticks = muGetTickCount() - first;
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Two tenths are 2 × 6 = 12 ticks.
  EXPECT_GE(ticks, 12u);
  // The end tick counts from the tick in progress, so up to a tick less.
  EXPECT_GE(elapsed, std::chrono::milliseconds(200 - 17));
  EXPECT_LT(elapsed, std::chrono::seconds(2));
  muPauseTenths(0);
}

TEST(RandomRange, StaysInRange) {
  for (int i = 0; i < 100; ++i) EXPECT_EQ(muGetRandomFromRange(5, 5), 5);
  for (int i = 0; i < 1000; ++i) {
    int r = muGetRandomFromRange(-3, 3);
    EXPECT_GE(r, -3);
    EXPECT_LE(r, 3);
  }
  // The range holds 2^32 values, one more than a 32-bit unsigned number can express.
  int wide = muGetRandomFromRange(INT32_MIN, INT32_MAX);
  (void)wide;  // must not overflow (the sanitizer checks)
}

TEST(AppDebug, HooksAreInert) {
  EXPECT_TRUE(AppDebugInit(1));
  AppDebugMsg("%s %d", "ignored", 1);
  AppDebugInfo("ignored");
  AppDebugInfoEnable(true);
  AppDebugDispose();
}

}  // namespace
