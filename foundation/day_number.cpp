/*
 * Converts calendar dates to Julian day numbers and back with integer arithmetic. The two
 * conversions undo each other for dates from year 1 on, and the validity test and month length
 * rest on them, so their constants must change together.
 */
#include "foundation/day_number.h"

namespace foundation {

std::int64_t day_number_of(std::int64_t year, std::int64_t month, std::int64_t day) {
  // Years begin in March, so that the leap day is the last day of a year.
  std::int64_t m = month < 3 ? month + 9 : month - 3;
  std::int64_t y = month < 3 ? year - 1 : year;
  // The first term counts the days before month m: 0, 31 and 61 for March, April and May. 1
  // January 2000 has m 10 and y 1999, giving 306 + 693960 + 36159 + 1 + 1721119 = 2451545.
  return (153 * m + 2) / 5 + (y / 100) * 146097 / 4 + (y % 100) * 1461 / 4 + day + 1721119;
}

CivilDate civil_of_day_number(std::int64_t n) {
  std::int64_t t = 4 * n - 6884477;
  std::int64_t century = t / 146097;
  std::int64_t r = t % 146097;
  r = (r / 4) * 4 + 3;
  std::int64_t year = 100 * century + r / 1461;
  r = r % 1461;
  std::int64_t u = (r / 4 + 1) * 5 - 3;
  std::int64_t k = u / 153;
  std::int64_t day = (u % 153) / 5 + 1;
  std::int64_t month;
  if (k + 1 < 11) {
    month = k + 3;
  } else {
    month = k - 9;
    year += 1;
  }
  return {year, month, day};
}

std::int32_t day_of_week_of(std::int64_t n) {
  std::int64_t r = (n + 1) % 7;
  if (r < 0) r += 7;
  return static_cast<std::int32_t>(r + 1);
}

bool is_calendar_date(std::int64_t year, std::int64_t month, std::int64_t day) {
  CivilDate back = civil_of_day_number(day_number_of(year, month, day));
  return back.year == year && back.month == month && back.day == day;
}

std::int64_t days_in_month(std::int64_t year, std::int64_t month) {
  // Month 13 rolls over to January, so December needs no case of its own.
  return day_number_of(year, month + 1, 1) - day_number_of(year, month, 1);
}

}  // namespace foundation
