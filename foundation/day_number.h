// Day numbers (Julian day numbers) of the proleptic Gregorian calendar, in
// 64-bit arithmetic so that no year, month or day of 32 bits overflows.
// Divisions truncate toward zero, as the stored day numbers were made.
#pragma once

#include <cstdint>

namespace foundation {

struct CivilDate {
  std::int64_t year;
  std::int64_t month;
  std::int64_t day;
};

// The day number of year, month and day. Days and months outside their
// ranges roll over arithmetically (month 13 is January of the next year).
std::int64_t day_number_of(std::int64_t year, std::int64_t month, std::int64_t day);

// The year, month and day of day number n.
CivilDate civil_of_day_number(std::int64_t n);

// 1 (Sunday) to 7 (Saturday).
std::int32_t day_of_week_of(std::int64_t n);

// True when the year, month and day survive the trip to a day number and
// back unchanged.
bool is_calendar_date(std::int64_t year, std::int64_t month, std::int64_t day);

// The number of days of the month (1 to 12) in the year.
std::int64_t days_in_month(std::int64_t year, std::int64_t month);

}  // namespace foundation
