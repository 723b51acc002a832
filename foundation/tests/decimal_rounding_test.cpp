#include "foundation/decimal_rounding.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(RoundingUnit, DividesByTenStepByStep) {
  EXPECT_EQ(RoundingUnit(0), 1.0);
  EXPECT_EQ(RoundingUnit(1), 0.1);
  EXPECT_EQ(RoundingUnit(2), 0.01);
  EXPECT_EQ(RoundingUnit(5), 1e-5);
  EXPECT_EQ(RoundingUnit(15), 1e-15);
  // Repeated division drifts above the literal power of ten.
  EXPECT_EQ(RoundingUnit(6), 1.0000000000000002e-06);
  EXPECT_GT(RoundingUnit(14), 1e-14);
  EXPECT_LT(RoundingUnit(16), DBL_EPSILON);
  EXPECT_GE(RoundingUnit(15), DBL_EPSILON);
}

TEST(RoundingUnit, HugeCountsEndAtZero) {
  // A negative int handed over as unsigned must neither hang nor overflow.
  EXPECT_EQ(RoundingUnit(ULONG_MAX), 0.0);
  EXPECT_EQ(RoundingUnit(static_cast<unsigned long>(-2)), 0.0);
  EXPECT_EQ(RoundingUnit(400), 0.0);
}

struct RoundCase {
  double value;
  unsigned long places;
  RoundingMode mode;
  double expected;  // whole number times the unit, as the code must compute it
  bool negative_zero;
};

TEST(RoundDecimalNumber, ExamplesInAllModes) {
  const RoundCase cases[] = {
      // RoundNearest: halves and a hair below go away from zero.
      {2.5, 0, RoundNearest, 3.0, false},
      {-2.5, 0, RoundNearest, -3.0, false},
      {1.005, 2, RoundNearest, 0.01 * 101, false},
      {0.285, 2, RoundNearest, 0.01 * 29, false},
      {2.675, 2, RoundNearest, 0.01 * 268, false},
      {2.25, 1, RoundNearest, 0.1 * 23, false},
      {3.14159, 2, RoundNearest, 0.01 * 314, false},
      {0.0049, 2, RoundNearest, 0.0, false},
      {-0.001, 2, RoundNearest, 0.0, false},
      {kNaN, 2, RoundNearest, 0.0, false},
      // RoundTowardZero: a quotient a hair below a whole number goes up.
      {0.29, 2, RoundTowardZero, 29 * 0.01, false},
      {2.999, 2, RoundTowardZero, 299 * 0.01, false},
      {-2.999, 2, RoundTowardZero, -299 * 0.01, false},
      {-0.001, 2, RoundTowardZero, -0.0, true},
      // RoundAwayFromZero: every fraction above the tolerance goes up.
      {2.001, 2, RoundAwayFromZero, 0.01 * 201, false},
      {-2.001, 2, RoundAwayFromZero, 0.01 * -201, false},
      {2.0, 2, RoundAwayFromZero, 0.01 * 200, false},
      {0.1 + 0.2, 1, RoundAwayFromZero, 0.1 * 4, false},
      {0.29, 2, RoundAwayFromZero, 0.01 * 29, false},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " places " + std::to_string(c.places) + " mode " +
                 std::to_string(c.mode));
    const double got = RoundDecimalNumber(c.value, c.places, c.mode);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(std::signbit(got), c.negative_zero || c.expected < 0.0);
  }
  EXPECT_EQ(RoundDecimalNumber(2.25, 1, RoundNearest), 2.3000000000000003);
}

TEST(RoundDecimalNumber, SixteenPlacesAndMoreLeaveValuesAlone) {
  const double value = 0.12345678901234567;
  for (unsigned long places : {16ul, 17ul, 40ul, 400ul, ULONG_MAX}) {
    SCOPED_TRACE(places);
    EXPECT_EQ(RoundDecimalNumber(value, places, RoundNearest), value);
    EXPECT_EQ(RoundDecimalNumber(value, places, RoundTowardZero), value);
    EXPECT_EQ(RoundDecimalNumber(value, places, RoundAwayFromZero), value);
  }
  // Below half the unit RoundNearest still answers +0.0.
  EXPECT_EQ(RoundDecimalNumber(1e-17, 16, RoundNearest), 0.0);
  EXPECT_FALSE(std::signbit(RoundDecimalNumber(-1e-17, 16, RoundNearest)));
  EXPECT_EQ(RoundDecimalNumber(1e-17, 16, RoundTowardZero), 1e-17);
  // Fifteen places still round.
  EXPECT_NE(RoundDecimalNumber(value, 15, RoundTowardZero), value);
  // Other modes keep NaN.
  EXPECT_TRUE(std::isnan(RoundDecimalNumber(kNaN, 2, RoundTowardZero)));
  EXPECT_TRUE(std::isnan(RoundDecimalNumber(kNaN, 2, RoundAwayFromZero)));
}

TEST(RoundDecimalNumber, UnhandledModeLogsAndKeepsValue) {
  testing::internal::CaptureStderr();
  const double got = RoundDecimalNumber(2.567, 2, static_cast<RoundingMode>(3));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, 2.567);
  EXPECT_NE(log.find("RoundDecimalNumber: Unhandled rounding case"), std::string::npos);
}

TEST(Scaled, DigitRules) {
  EXPECT_EQ(scaled(2.4, 1.0, 5), 2.0);
  EXPECT_EQ(scaled(2.6, 1.0, 5), 3.0);
  EXPECT_EQ(scaled(2.6, 1.0, 7), 2.0);  // a fraction must pass 0.7
  EXPECT_EQ(scaled(-2.6, 1.0, -5), -3.0);  // the digit count's sign is dropped
  EXPECT_TRUE(std::signbit(scaled(-0.2, 1.0, 5)));
  EXPECT_EQ(scaled(7.25, 1e-17, 5), 7.25);  // unit below DBL_EPSILON
}

}  // namespace
