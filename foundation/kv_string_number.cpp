// Number text of CKVString: integers and rounded decimals in and out.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "foundation/decimal_rounding.h"
#include "foundation/kv_string.h"

namespace {

// The room every number form reserves in the string's own buffer.
constexpr int kNumberTextMax = 255;

// Only the first 255 characters can be kept, so a larger precision would
// only make the C library produce digits that are thrown away.
constexpr int kPrintedPlacesMax = kNumberTextMax;

// Fixed form up to here needs at most 31 digits before the point, which leaves most of the buffer
// for decimals.
constexpr double kFixedFormLimit = 1e30;

}  // namespace

// Ten places are printed and the trailing zeros dropped, so 2.5 ends as "2.5".
CKVString::CKVString(double value) { SetToNumber(value, 10, false); }

CKVString::CKVString(double value, int places) { SetToNumber(value, places, false); }

CKVString& CKVString::operator=(double value) {
  SetToNumber(value, 10, false);
  return *this;
}

void CKVString::SetToNumber(long value) {
  char* buffer = GetBuffer(kNumberTextMax);
  if (buffer == nullptr) return;
  std::snprintf(buffer, kNumberTextMax + 1, "%ld", value);
  // With -1 the length is taken from the terminator that snprintf wrote.
  ReleaseBuffer(-1);
}

void CKVString::SetToNumber(unsigned long value) {
  char* buffer = GetBuffer(kNumberTextMax);
  if (buffer == nullptr) return;
  std::snprintf(buffer, kNumberTextMax + 1, "%lu", value);
  ReleaseBuffer(-1);
}

void CKVString::SetToNumber(int value) { SetToNumber(static_cast<long>(value)); }
void CKVString::SetToNumber(short value) { SetToNumber(static_cast<long>(value)); }
void CKVString::SetToNumber(unsigned int value) { SetToNumber(static_cast<unsigned long>(value)); }
void CKVString::SetToNumber(unsigned short value) {
  SetToNumber(static_cast<unsigned long>(value));
}

void CKVString::SetToNumber(double value, int places, bool keep_zeros) {
  // Must come before the cast to unsigned long, which would turn -1 into a huge number of places.
  places = std::max(places, 0);
  const double x = RoundDecimalNumber(value, static_cast<unsigned long>(places), RoundNearest);
  char* buffer = GetBuffer(kNumberTextMax);
  if (buffer == nullptr) return;

  // NaN fails the lower test and so takes the exponent form as well.
  const bool exponent_form = x > kFixedFormLimit || !(x >= -kFixedFormLimit);
  // The L in both formats requires a long double argument.
  const long double printed = x;
  const int length =
      exponent_form
          ? std::snprintf(buffer, kNumberTextMax + 1, "%-1.*LE", 6, printed)
          : std::snprintf(buffer, kNumberTextMax + 1, "%-1.*Lf",
                          std::min(places, kPrintedPlacesMax), printed);
  // snprintf returns the length it wanted, or a negative value on failure. For 1.0 with 300 places
  // it wants 2 + 255 = 257 characters, of which 255 are kept.
  ReleaseBuffer(std::clamp(length, 0, kNumberTextMax));
  // The exponent form is left alone, because its last zeros count: "1.000000E+40" would become
  // "1.000000E+4".
  if (!keep_zeros && !exponent_form) RemoveTrailing();
}

// "2.500" becomes "2.5" and "3.000" becomes "3". Without the test for a point, "100" would shrink
// to "1".
void CKVString::RemoveTrailing() {
  if (Find('.') < 0) return;
  int length = Length();
  while (length > 0 && m_pchData[length - 1] == '0') --length;
  if (length > 0 && m_pchData[length - 1] == '.') --length;
  Truncate(length, true);
}

void CKVString::PadDecimalZeros(int places) {
  if (places <= 0) return;
  int point = Find('.');
  if (point < 0) {
    *this += '.';
    point = Find('.');
    if (point < 0) return;  // memory ran out
  }
  // "1.5" with places 3 has 3 - 1 - 1 = 1 decimal, so two zeros are added. Extra decimals are
  // never cut.
  const int missing = places - (Length() - point - 1);
  if (missing > 0) *this += CKVString('0', missing);
}

// Reads the number at the start and ignores what follows, so "12abc" gives 12. Text without a
// number gives 0.
double CKVString::StringToNumber() const {
  double value = 0.0;
  if (std::sscanf(m_pchData, " %lf", &value) != 1) return 0.0;
  return value;
}

double CKVString::StringToNumber(int places) const {
  const double value = StringToNumber();
  if (places < 0) return value;
  return RoundDecimalNumber(value, static_cast<unsigned long>(places), RoundNearest);
}

int32_t CKVString::GetIntegerValue() const {
  const double value = StringToNumber();
  // NaN and values beyond the range are settled first, since casting them to int32_t is undefined.
  // The cast itself cuts toward zero: "-2.7" gives -2.
  if (std::isnan(value)) return INT32_MIN;
  if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

double StringToNumber(const CKVString& s) { return s.StringToNumber(); }
