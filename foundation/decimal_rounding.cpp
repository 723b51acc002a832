#include "foundation/decimal_rounding.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "foundation/system_log.h"

double RoundingUnit(unsigned long places) {
  if (places == 0) return 1.0;
  double unit = 1.0 / 10.0;
  // Stopping at 0.0 bounds the loop for any count (a negative int that
  // arrives as a huge unsigned one included) without changing the result.
  for (unsigned long i = 1; i < places && unit != 0.0; ++i) unit /= 10.0;
  return unit;
}

double scaled(double value, double unit, int digits) {
  const double d = std::abs(static_cast<double>(digits));
  if (std::fabs(unit) < DBL_EPSILON) return value;

  double x = std::fabs(value) / std::fabs(unit);
  const double fraction = std::fmod(x, 1.0);
  double tolerance = DBL_EPSILON;
  if (x > 1.0) {
    tolerance = x * DBL_EPSILON;
    if (tolerance > d / 10.0) tolerance /= 10.0;
  }

  if (d >= 10.0) {
    x += tolerance;
  } else if (d == 0.0) {
    if (fraction > tolerance) x += 1.0;
  } else if (fraction > d / 10.0 - tolerance) {
    x += 1.0;
  }

  const double whole = std::floor(x);
  return value < 0.0 ? -whole : whole;
}

double RoundDecimalNumber(double value, unsigned long places, RoundingMode mode) {
  if (mode != RoundNearest && mode != RoundTowardZero && mode != RoundAwayFromZero) {
    SystemLog("RoundDecimalNumber: Unhandled rounding case");
    return value;
  }

  const double unit = RoundingUnit(places);
  const bool unrounded = unit < DBL_EPSILON;
  switch (mode) {
    case RoundTowardZero:
      return unrounded ? value : scaled(value, unit, 10) * unit;
    case RoundAwayFromZero:
      return unrounded ? value : unit * scaled(value, unit, 0);
    case RoundNearest:
      break;
  }
  const double rounded = unrounded ? value : unit * scaled(value, unit, 5);
  // Below half a unit (zero, negative zero or NaN) the result is +0.0, so
  // that no "-0" is ever shown.
  return std::fabs(rounded) >= unit * 0.5 ? rounded : 0.0;
}
