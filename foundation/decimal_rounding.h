#pragma once

// Rounding of doubles to a number of decimal places, with a tolerance that
// absorbs the representation error of decimal fractions (1.005 at 2 places
// rounds to 1.01; 0.29 cut to 2 places stays 0.29).
//
// The result is a whole number times the unit in double arithmetic, not the
// double nearest to the decimal value: 2.25 at 1 place gives 23 * 0.1.

enum RoundingMode : int {
  RoundNearest = 0,       // halves and a hair below go away from zero; never -0.0
  RoundTowardZero = 1,    // cuts the magnitude
  RoundAwayFromZero = 2,  // any fraction above the tolerance goes up in magnitude
};

// The unit of rounding for places: 1.0 for 0, otherwise 1.0 divided by 10.0
// places times, each quotient rounded to a double (so for 6 places it is
// 1.0000000000000002e-06, not the nearest double of 1e-6). Any count is
// safe: the quotient reaches 0.0 after a few hundred divisions and stays.
double RoundingUnit(unsigned long places);

// value / unit made a whole number by the digit rule (digits 0: any
// fraction above the tolerance goes up; 1 to 9: a fraction above digits / 10
// minus the tolerance goes up; 10 and more: only the tolerance is added),
// with the value's sign. A unit below DBL_EPSILON returns value unchanged.
double scaled(double value, double unit, int digits);

// value rounded to places by mode. Units below DBL_EPSILON (16 places and
// more) leave the value as it is, except that RoundNearest still gives +0.0
// for values smaller in magnitude than half the unit. NaN gives +0.0 in
// RoundNearest and stays NaN otherwise. Any other mode writes a log line and
// returns value unchanged.
double RoundDecimalNumber(double value, unsigned long places, RoundingMode mode);
