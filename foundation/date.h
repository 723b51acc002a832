// CDate: a calendar date held as year, day, month and day of week, whose day
// number (the Julian day number, 0 for no date) is what records and list
// parameters carry.
//
// The empty date has all four fields 0; a date whose year, month or day is 0
// has day number 0. Day numbers are unsigned 32-bit; a date whose day number
// does not fit (before 4713 BC or beyond year 11 million) also gives 0.
#pragma once

#include <cstdint>

enum MonthType : std::int32_t {
  kJanuary = 1,
  kFebruary,
  kMarch,
  kApril,
  kMay,
  kJune,
  kJuly,
  kAugust,
  kSeptember,
  kOctober,
  kNovember,
  kDecember
};

// A calendar record: hour, minute and second are 0 in records made here;
// day of week 1 is Sunday.
struct DateTimeRec {
  std::int16_t year;
  std::int16_t month;
  std::int16_t day;
  std::int16_t hour;
  std::int16_t minute;
  std::int16_t second;
  std::int16_t dayOfWeek;
};

class CDate {
 public:
  // The day number of the record's year, month and day (out-of-range days
  // and months roll over arithmetically); 0 when it does not fit 32 bits.
  static std::uint32_t Date2Days(DateTimeRec const& rec);
  // The record of a day number, with the day of week. A day number whose
  // year does not fit the record's 16 bits gives the record of day number 0.
  static DateTimeRec Days2Date(std::uint32_t day_number);
  // Today in local time; the empty date when the clock cannot be read.
  static CDate Today();

  CDate() = default;
  CDate(std::uint32_t day_number) { *this = day_number; }
  CDate(DateTimeRec const& rec) { *this = rec; }
  // Day, month and year, normalised through the day number.
  CDate(int day, int month, int year);
  ~CDate() = default;
  CDate(CDate const&) = default;
  CDate& operator=(CDate const&) = default;

  CDate& operator=(std::uint32_t day_number);
  // Normalised through the day number (30 February 2001 is 2 March 2001).
  CDate& operator=(DateTimeRec const& rec);

  // The day number (not seconds, despite the name); 0 for an empty date.
  std::uint32_t GetDateInSeconds() const;
  operator std::uint32_t() const { return GetDateInSeconds(); }
  DateTimeRec GetDateTimeRec() const { return Days2Date(GetDateInSeconds()); }
  operator DateTimeRec() const { return GetDateTimeRec(); }

  // Year at least 1, month 1 to 12, and the day exists in that month.
  bool IsValid() const;
  // With check_month false, or a day of 28 or less: the day is 1 to 31.
  // Otherwise as IsValid.
  bool IsDayValid(bool check_month) const;

  // Each sets its field and repairs the date with MakeValid. SetYear and
  // SetMonth return true when the field equals the argument afterwards;
  // SetDay always returns true.
  bool SetYear(int year);
  bool SetMonth(MonthType month);
  bool SetDay(int day);
  // Day, month and year: year first, then month, then day, each only when it
  // differs and each followed by MakeValid; true when all three equal the
  // arguments at the end.
  bool Set(int day, MonthType month, int year);
  bool Set(int day, int month, int year);

  // Repairs an invalid date: a year below 1 becomes today's year, the month
  // is clamped to 1..12, the day to the days of the month; then sets the day
  // of week.
  void MakeValid();
  void FixDayOfWeek();

  // Adds days (negative allowed) through the day number; an invalid date,
  // or one that would move before day number 1, stays unchanged.
  void IncrementDay(int days);
  // Step the month keeping the day where the new month has it (31 January
  // gives 28 or 29 February). Nothing on a date with a 0 field. The year
  // stays in December at its 32-bit maximum and in January at year 1.
  void NextMonth();
  void PreviousMonth();

  // from <= date <= to, comparing year, then month, then day. An end given
  // as day number 0 is the empty date, before every valid date.
  bool IsInRange(CDate const& from, CDate const& to) const;
  bool IsInRange(std::uint32_t from, std::uint32_t to) const;

 protected:
  // -1, 0 or 1 by year, then month, then day.
  int compare(CDate const& other) const;

 private:
  void set_fields(std::int64_t year, std::int64_t month, std::int64_t day);
  // Sets year and month, repairing after each, then restores the day where
  // the repairs changed it.
  void move_to_month(std::int32_t year, std::int32_t month);

 protected:

  std::int32_t mYear = 0;
  std::int32_t mDay = 0;
  std::int32_t mMonth = 0;
  std::int32_t mDayOfWeek = 0;
};
