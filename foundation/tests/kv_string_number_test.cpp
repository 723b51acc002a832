/*
 * Checks conversion between numbers and CKVString text in both directions, with tables of exact
 * expected strings. The double cases fix the rounding, the switch to exponent form and the
 * treatment of trailing zeros; the integer cases use the limits of each type. Reading text back is
 * tested for leading blanks, trailing letters and values outside the 32-bit range.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <limits>
#include <string>

#include "foundation/kv_string.h"

namespace {

std::string text(const CKVString& s) { return std::string(static_cast<const char*>(s)); }

struct DecimalTextCase {
  double value;
  int places;
  bool keep_zeros;
  const char* expected;
};

TEST(KVStringNumber, DecimalText) {
  // Halves round away from zero, so -1.5 gives "-2" and 2.5 gives "3". The double nearest to 1.005
  // lies slightly below it, yet "1.01" is expected, so rounding follows the decimal value as
  // written. A result that rounds to zero loses its minus sign. Above 1e30 the text has an
  // exponent and six decimals whatever places and keep_zeros say.
  const DecimalTextCase cases[] = {
      {3.14159, 2, false, "3.14"},
      {2.5, 2, false, "2.5"},
      {2.5, 2, true, "2.50"},
      {2.0, 2, false, "2"},
      {-1.5, 0, false, "-2"},
      {100.0, 0, false, "100"},
      {-0.001, 2, false, "0"},
      {123.0, 3, true, "123.000"},
      {1.0 / 3.0, 10, false, "0.3333333333"},
      {2.5, 0, false, "3"},
      {0.4, 0, false, "0"},
      {1.005, 2, false, "1.01"},
      {2.25, 1, false, "2.3"},
      {1e31, 2, false, "1.000000E+31"},
      {1.5e40, 2, false, "1.500000E+40"},
      {-1.5e40, 2, true, "-1.500000E+40"},
      {std::numeric_limits<double>::quiet_NaN(), 2, false, "0"},
      // 1e30 is not above the limit: fixed form, all 31 digits of the double.
      {1e30, 2, false, "1000000000000000019884624838656"},
      // Negative places count as 0.
      {2.5, -3, false, "3"},
  };
  for (const DecimalTextCase& c : cases) {
    SCOPED_TRACE(c.expected);
    // Earlier contents must be replaced, not added to.
    CKVString s("old text");
    s.SetToNumber(c.value, c.places, c.keep_zeros);
    EXPECT_EQ(text(s), c.expected);
  }
}

TEST(KVStringNumber, DoubleConstructorsAndAssignmentUseTenPlaces) {
  EXPECT_EQ(text(CKVString(1.0 / 3.0)), "0.3333333333");
  EXPECT_EQ(text(CKVString(2.675, 2)), "2.68");
  CKVString s("x");
  s = 0.125;
  EXPECT_EQ(text(s), "0.125");
}

TEST(KVStringNumber, VeryManyPlacesAreCutAtTheReservedLength) {
  CKVString s;
  s.SetToNumber(1.0 / 3.0, 100000, true);
  ASSERT_EQ(s.GetSizeOfString(), 255);
  EXPECT_EQ(text(s).substr(0, 5), "0.333");
  // The zeros after "0.5" are removed again, and any length worked out from INT_MAX places must
  // not overflow on the way.
  s.SetToNumber(0.5, INT_MAX, false);
  EXPECT_EQ(text(s), "0.5");
}

TEST(KVStringNumber, IntegerText) {
  CKVString s;
  s.SetToNumber(static_cast<short>(-5));
  EXPECT_EQ(text(s), "-5");
  s.SetToNumber(static_cast<unsigned short>(65535));
  EXPECT_EQ(text(s), "65535");
  s.SetToNumber(INT_MIN);
  EXPECT_EQ(text(s), "-2147483648");
  s.SetToNumber(UINT_MAX);
  EXPECT_EQ(text(s), "4294967295");
  s.SetToNumber(LONG_MIN);
  // The width of long differs between platforms, so the expected text is computed and not written
  // out.
  EXPECT_EQ(text(s), std::to_string(LONG_MIN));
  s.SetToNumber(ULONG_MAX);
  EXPECT_EQ(text(s), std::to_string(ULONG_MAX));
}

TEST(KVStringNumber, RemoveTrailingAndPadDecimalZeros) {
  const struct {
    const char* before;
    const char* after;
  } trailing[] = {{"100", "100"}, {"10.500", "10.5"}, {"7.000", "7"}, {".000", ""}, {"", ""}};
  for (const auto& c : trailing) {
    CKVString s(c.before);
    s.RemoveTrailing();
    EXPECT_EQ(text(s), c.after) << c.before;
  }

  const struct {
    const char* before;
    int places;
    // Padding only adds: "1.234" keeps its third decimal at 2 places, and 0 or fewer places add no
    // point.
    const char* after;
  } padded[] = {{"12", 2, "12.00"}, {"1.5", 2, "1.50"}, {"1.234", 2, "1.234"},
                {"12", 0, "12"},    {"12", -1, "12"},   {"1.2.3", 3, "1.2.3"}};
  for (const auto& c : padded) {
    CKVString s(c.before);
    s.PadDecimalZeros(c.places);
    EXPECT_EQ(text(s), c.after) << c.before << " " << c.places;
  }
}

TEST(KVStringNumber, TextToNumber) {
  EXPECT_EQ(CKVString("  12.5abc").StringToNumber(), 12.5);
  EXPECT_EQ(CKVString("abc").StringToNumber(), 0.0);
  EXPECT_EQ(CKVString("").StringToNumber(), 0.0);
  EXPECT_EQ(StringToNumber(CKVString("-3.25")), -3.25);
  // EXPECT_EQ on doubles is exact, so this fixes the last bit: the rounded result is the double
  // next above 2.3. Negative places switch rounding off, as the following check shows.
  EXPECT_EQ(CKVString("2.25").StringToNumber(1), 2.3000000000000003);
  EXPECT_EQ(CKVString("2.25").StringToNumber(-1), 2.25);

  // Fractions are cut towards zero, values out of range stop at the nearest limit, and "nan" gives
  // INT32_MIN.
  const struct {
    const char* text;
    int32_t expected;
  } integers[] = {{"-7.9", -7},          {"3e10", INT32_MAX}, {"-3e10", INT32_MIN},
                  {"nan", INT32_MIN},    {"abc", 0},          {"2147483647", INT32_MAX},
                  {"-2147483648", INT32_MIN}, {"42", 42}};
  for (const auto& c : integers) EXPECT_EQ(CKVString(c.text).GetIntegerValue(), c.expected) << c.text;
}

}  // namespace
