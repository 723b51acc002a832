/*
 * Converts between calendar fields, records and day numbers, and keeps a date's fields consistent
 * as they change. Assignment from a record normalises through the day number, so 30 February rolls
 * on into March, whereas the setters and month steps go through MakeValid, which cuts the day to
 * the last of the month instead. MakeValid also renews the day of week, a derived field that takes
 * no part in comparisons.
 */
#include "foundation/date.h"

#include <ctime>
#include <limits>

#include "foundation/day_number.h"

using foundation::civil_of_day_number;
using foundation::day_number_of;

namespace {

// The day number of a date's fields, or 0 for an empty date and for one
// whose day number does not fit 32 bits.
std::uint32_t stored_day_number(std::int64_t year, std::int64_t month, std::int64_t day) {
  if (year == 0 || month == 0 || day == 0) return 0;
  std::int64_t n = day_number_of(year, month, day);
  if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return 0;
  return static_cast<std::uint32_t>(n);
}

bool fits_int32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

int compare_values(std::int32_t a, std::int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

// Fields of 0 are not special here, unlike in stored_day_number: month 0 counts as December of the
// year before.
std::uint32_t CDate::Date2Days(DateTimeRec const& rec) {
  std::int64_t n = day_number_of(rec.year, rec.month, rec.day);
  if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return 0;
  return static_cast<std::uint32_t>(n);
}

DateTimeRec CDate::Days2Date(std::uint32_t day_number) {
  foundation::CivilDate c = civil_of_day_number(day_number);
  // The recursion is one level deep, since day number 0 falls in year -4712, which fits 16 bits.
  if (c.year > std::numeric_limits<std::int16_t>::max()) return Days2Date(0);
  DateTimeRec rec{};
  rec.year = static_cast<std::int16_t>(c.year);
  rec.month = static_cast<std::int16_t>(c.month);
  rec.day = static_cast<std::int16_t>(c.day);
  rec.dayOfWeek = static_cast<std::int16_t>(foundation::day_of_week_of(day_number));
  return rec;
}

CDate CDate::Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) return CDate();
  return CDate(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
}

CDate::CDate(int day, int month, int year) { *this = CDate(stored_day_number(year, month, day)); }

CDate& CDate::operator=(std::uint32_t day_number) {
  if (day_number == 0) {
    *this = CDate();
    return *this;
  }
  // The casts below need no range check: the largest 32-bit day number falls before year 12
  // million.
  foundation::CivilDate c = civil_of_day_number(day_number);
  mYear = static_cast<std::int32_t>(c.year);
  mMonth = static_cast<std::int32_t>(c.month);
  mDay = static_cast<std::int32_t>(c.day);
  mDayOfWeek = foundation::day_of_week_of(day_number);
  return *this;
}

CDate& CDate::operator=(DateTimeRec const& rec) {
  // The record's own dayOfWeek is ignored and worked out again from the day number.
  return *this = stored_day_number(rec.year, rec.month, rec.day);
}

std::uint32_t CDate::GetDateInSeconds() const { return stored_day_number(mYear, mMonth, mDay); }

bool CDate::IsValid() const {
  return mYear >= 1 && mMonth >= 1 && mMonth <= 12 && mDay >= 1 && mDay <= 31 &&
         foundation::is_calendar_date(mYear, mMonth, mDay);
}

bool CDate::IsDayValid(bool check_month) const {
  // Days up to 28 exist in every month, so the round trip has to decide only for 29 and above.
  if (!check_month || mDay <= 28) return mDay >= 1 && mDay <= 31;
  return foundation::is_calendar_date(mYear, mMonth, mDay);
}

bool CDate::SetYear(int year) {
  if (mYear == year) return true;
  mYear = year;
  MakeValid();
  // Only the year is reported: 29 February 2024 set to 2023 becomes 28 February and still gives
  // true.
  return mYear == year;
}

bool CDate::SetMonth(MonthType month) {
  if (mMonth == month) return true;
  mMonth = month;
  MakeValid();
  return mMonth == month;
}

bool CDate::SetDay(int day) {
  mDay = day;
  MakeValid();
  return true;
}

bool CDate::Set(int day, MonthType month, int year) {
  // The day goes last, so that it is judged against the new month and year and can undo an earlier
  // cut. Setting 29 February 2024 to 29 March 2023 passes through 28 February and 28 March before
  // the day is put back to 29.
  if (mYear != year) SetYear(year);
  if (mMonth != month) SetMonth(month);
  if (mDay != day) SetDay(day);
  return mYear == year && mMonth == month && mDay == day;
}

bool CDate::Set(int day, int month, int year) { return Set(day, static_cast<MonthType>(month), year); }

void CDate::MakeValid() {
  if (!IsValid()) {
    // Year and month are repaired before the day because days_in_month needs both. Today builds
    // its date through the day number, not through MakeValid, so this call cannot recurse.
    if (mYear < 1) mYear = Today().mYear;
    if (mMonth < 1) mMonth = 1;
    if (mMonth > 12) mMonth = 12;
    if (mDay < 1) {
      mDay = 1;
    } else if (mDay > 28) {
      std::int64_t last = foundation::days_in_month(mYear, mMonth);
      if (mDay > last) mDay = static_cast<std::int32_t>(last);
    }
  }
  FixDayOfWeek();
}

void CDate::FixDayOfWeek() {
  mDayOfWeek = foundation::day_of_week_of(day_number_of(mYear, mMonth, mDay));
}

void CDate::set_fields(std::int64_t year, std::int64_t month, std::int64_t day) {
  mYear = static_cast<std::int32_t>(year);
  mMonth = static_cast<std::int32_t>(month);
  mDay = static_cast<std::int32_t>(day);
  FixDayOfWeek();
}

void CDate::IncrementDay(int days) {
  if (!IsValid()) return;
  // The sum is made in 64 bits, so no value of days can overflow it.
  std::int64_t n = day_number_of(mYear, mMonth, mDay) + days;
  if (n < 1) return;
  foundation::CivilDate c = civil_of_day_number(n);
  if (!fits_int32(c.year)) return;
  set_fields(c.year, c.month, c.day);
}

void CDate::move_to_month(std::int32_t year, std::int32_t month) {
  const std::int32_t day = mDay;
  if (year != mYear) {
    mYear = year;
    MakeValid();
  }
  mMonth = month;
  MakeValid();
  // The repairs may have cut the day, so the wanted one is tried again in the final month. 31
  // January 2023 moved to February is cut to 28, set back to 31 and cut to 28 again. The 31 is not
  // remembered afterwards: the next step gives 28 March.
  if (mDay != day) {
    mDay = day;
    MakeValid();
  }
}

void CDate::NextMonth() {
  // Without this test MakeValid would turn the empty date into a real one.
  if (mYear == 0 || mMonth == 0 || mDay == 0) return;
  if (mMonth != 12) {
    move_to_month(mYear, mMonth + 1);
  } else if (mYear < std::numeric_limits<std::int32_t>::max()) {
    move_to_month(mYear + 1, 1);
  } else {
    move_to_month(mYear, 12);
  }
}

void CDate::PreviousMonth() {
  if (mYear == 0 || mMonth == 0 || mDay == 0) return;
  if (mMonth != 1) {
    move_to_month(mYear, mMonth - 1);
  } else if (mYear > 1) {
    move_to_month(mYear - 1, 12);
  } else {
    // Year 0 would be repaired to today's year, so year 1 stays in January.
    move_to_month(mYear, 1);
  }
}

// Compares fields rather than day numbers, so that dates whose day number does not fit 32 bits,
// which would all give 0, still have an order.
int CDate::compare(CDate const& other) const {
  if (int c = compare_values(mYear, other.mYear)) return c;
  if (int c = compare_values(mMonth, other.mMonth)) return c;
  return compare_values(mDay, other.mDay);
}

bool CDate::IsInRange(CDate const& from, CDate const& to) const {
  return compare(from) >= 0 && compare(to) <= 0;
}

// A 0 in from leaves the lower end open for valid dates, but a 0 in to does not mean "no limit":
// it shuts out every valid date.
bool CDate::IsInRange(std::uint32_t from, std::uint32_t to) const {
  return IsInRange(CDate(from), CDate(to));
}
