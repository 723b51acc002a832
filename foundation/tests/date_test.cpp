/*
 * Checks CDate against the calendar of <chrono> and against fixed tables of dates, repairs and
 * limits. Despite its name, GetDateInSeconds returns a Julian day number, and 0 stands for no
 * date. The tests build or change a date and compare its fields through ymd_of, or its day number
 * directly. Set answers false when it had to repair a value, while SetMonth and SetDay may shorten
 * the day to fit the month and still answer true.
 */
#include "foundation/date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>

namespace {

struct Ymd {
  int year, month, day;
  bool operator==(Ymd const&) const = default;
};

Ymd ymd_of(CDate const& d) {
  DateTimeRec r = d.GetDateTimeRec();
  return {r.year, r.month, r.day};
}

std::ostream& operator<<(std::ostream& os, Ymd const& v) {
  return os << v.year << '-' << v.month << '-' << v.day;
}

// The Julian day number of 1970-01-01 on the civil calendar of <chrono>.
constexpr std::int64_t kUnixEpochDayNumber = 2440588;

// Walks 3,615,900 consecutive days and converts each in both directions. ASSERT stops at the first
// mismatch, which would otherwise repeat for millions of days.
TEST(CDate, DayNumbersAgreeWithIndependentCalendar) {
  using namespace std::chrono;
  sys_days const first = year_month_day{year{100}, January, day{1}};
  sys_days const last = year_month_day{year{9999}, December, day{31}};
  for (sys_days d = first; d <= last; d += days{1}) {
    year_month_day civil{d};
    // The <chrono> count starts at 1970-01-01, so 2000-01-01 is day 10957 there and 10957 +
    // 2440588 = 2451545 here.
    auto const jdn = static_cast<std::uint32_t>(d.time_since_epoch().count() + kUnixEpochDayNumber);
    int const y = int(civil.year()), m = int(unsigned(civil.month())), dd = int(unsigned(civil.day()));

    DateTimeRec rec = CDate::Days2Date(jdn);
    ASSERT_EQ((Ymd{rec.year, rec.month, rec.day}), (Ymd{y, m, dd})) << jdn;
    // c_encoding gives 0 for Sunday, so dayOfWeek runs from 1 for Sunday to 7 for Saturday.
    ASSERT_EQ(rec.dayOfWeek, int(weekday{d}.c_encoding()) + 1) << jdn;
    ASSERT_EQ(CDate::Date2Days(rec), jdn);

    CDate date(dd, m, y);
    ASSERT_EQ(date.GetDateInSeconds(), jdn) << y << '-' << m << '-' << dd;
    ASSERT_TRUE(date.IsValid());
  }
}

TEST(CDate, KnownDayNumbers) {
  struct Case {
    std::uint32_t day_number;
    Ymd date;
    int day_of_week;
  };
  // Literal values, independent of the arithmetic in the sweep above; the last two rows are its
  // first and last day.
  const Case cases[] = {
      {2451545, {2000, 1, 1}, 7}, {2440588, {1970, 1, 1}, 5}, {2415021, {1900, 1, 1}, 2},
      {1757585, {100, 1, 1}, 6},  {5373484, {9999, 12, 31}, 6},
  };
  for (Case const& c : cases) {
    CDate d(c.day_number);
    EXPECT_EQ(ymd_of(d), c.date) << c.day_number;
    EXPECT_EQ(d.GetDateTimeRec().dayOfWeek, c.day_of_week) << c.day_number;
    EXPECT_EQ(d.GetDateInSeconds(), c.day_number);
    EXPECT_EQ(static_cast<std::uint32_t>(d), c.day_number);
  }
}

TEST(CDate, EmptyDate) {
  CDate empty;
  EXPECT_EQ(empty.GetDateInSeconds(), 0u);
  EXPECT_EQ(CDate(0u).GetDateInSeconds(), 0u);
  EXPECT_FALSE(empty.IsValid());
  DateTimeRec r = empty.GetDateTimeRec();
  // Day number 0 still converts to a record, but one with month 0 and day -1, so callers have to
  // test the date before using its fields.
  EXPECT_EQ((Ymd{r.year, r.month, r.day}), (Ymd{-4712, 0, -1}));
  EXPECT_EQ(r.dayOfWeek, 2);
  EXPECT_EQ(r.hour, 0);
  EXPECT_EQ(CDate(10, 0, 2005).GetDateInSeconds(), 0u) << "month 0 is no date";
  DateTimeRec zero_month{2005, 0, 10, 0, 0, 0, 0};
  EXPECT_EQ(CDate(zero_month).GetDateInSeconds(), 0u);
}

TEST(CDate, RecordsAreNormalised) {
  // A record that overruns is carried forward, unlike in the setters, which shorten the day: 2001
  // has 28 days in February, so day 30 becomes 2 March.
  DateTimeRec feb30{2001, 2, 30, 0, 0, 0, 0};
  EXPECT_EQ(ymd_of(CDate(feb30)), (Ymd{2001, 3, 2}));
  DateTimeRec month13{2001, 13, 5, 0, 0, 0, 0};
  EXPECT_EQ(ymd_of(CDate(month13)), (Ymd{2002, 1, 5}));
}

TEST(CDate, Validity) {
  struct Case {
    int day, month, year;
    bool valid;
  };
  // 1900 is no leap year but 2000 is, by the 400-year rule. The INT_MAX row shows that validity
  // depends on the fields and not on having a day number.
  const Case cases[] = {{29, 2, 2001, false}, {29, 2, 2004, true},  {29, 2, 2000, true},
                        {29, 2, 1900, false}, {1, 1, 0, false},     {32, 1, 2001, false},
                        {31, 4, 2001, false}, {31, 12, INT_MAX, true}};
  for (Case const& c : cases) {
    CDate d;
    // Set answers whether the fields took the values without repair.
    bool exact = d.Set(c.day, c.month, c.year);
    // Both answers are needed, since a repaired date is valid again: 31 April becomes 30 April,
    // and only the result of Set tells that it was not taken as given.
    EXPECT_EQ(exact && d.IsValid(), c.valid) << c.day << '.' << c.month << '.' << c.year;
  }
  CDate d(2451545u);
  EXPECT_TRUE(d.IsDayValid(true));
  EXPECT_TRUE(d.IsDayValid(false));
}

TEST(CDate, SettersRepair) {
  CDate d;
  // Setting the year of an empty date fills in 1 January. The month has to follow before the day,
  // because day 31 is limited by the month in force.
  EXPECT_TRUE(d.SetYear(9999));
  EXPECT_EQ(ymd_of(d), (Ymd{9999, 1, 1}));
  EXPECT_TRUE(d.SetMonth(kDecember));
  EXPECT_TRUE(d.SetDay(31));
  EXPECT_EQ(ymd_of(d), (Ymd{9999, 12, 31}));

  CDate valid(15, 6, 2005);
  // Year 0 is replaced by the current year.
  EXPECT_FALSE(valid.SetYear(0));
  EXPECT_EQ(ymd_of(valid).year, ymd_of(CDate::Today()).year);

  CDate jan31(31, 1, 2001);
  EXPECT_TRUE(jan31.SetMonth(kFebruary));
  EXPECT_EQ(ymd_of(jan31), (Ymd{2001, 2, 28}));
  // February cannot take day 31, so the date stays on the 28th, yet the answer is true.
  EXPECT_TRUE(jan31.SetDay(31));
  EXPECT_EQ(ymd_of(jan31), (Ymd{2001, 2, 28}));

  CDate april;
  EXPECT_FALSE(april.Set(31, 4, 2006));
  EXPECT_EQ(ymd_of(april), (Ymd{2006, 4, 30}));

  struct Repair {
    Ymd start;
    int day;
    Ymd repaired;
  };
  // A day past the end of the month becomes its last day, and a day below 1 becomes the first.
  for (Repair r : {Repair{{2001, 2, 1}, 30, {2001, 2, 28}}, Repair{{2001, 2, 1}, 31, {2001, 2, 28}},
                   Repair{{2004, 2, 1}, 30, {2004, 2, 29}}, Repair{{2001, 4, 1}, 31, {2001, 4, 30}},
                   Repair{{2001, 4, 9}, 0, {2001, 4, 1}}, Repair{{2001, 4, 9}, -5, {2001, 4, 1}}}) {
    CDate date(r.start.day, r.start.month, r.start.year);
    date.SetDay(r.day);
    EXPECT_EQ(ymd_of(date), r.repaired) << r.day;
  }
}

TEST(CDate, Steps) {
  struct Case {
    Ymd start;
    char step;  // '+' / '-' one day, '>' / '<' one month
    Ymd result;
  };
  // A month step keeps the day where the new month has it and otherwise takes the last one, so 31
  // March 2004 goes back to 29 February. January of year 1 has no month before it and stays.
  const Case cases[] = {
      {{2001, 2, 28}, '+', {2001, 3, 1}},   {{2000, 1, 1}, '-', {1999, 12, 31}},
      {{2001, 1, 31}, '>', {2001, 2, 28}},  {{2005, 12, 15}, '>', {2006, 1, 15}},
      {{2004, 3, 31}, '<', {2004, 2, 29}},  {{2005, 1, 15}, '<', {2004, 12, 15}},
      {{1, 1, 15}, '<', {1, 1, 15}},
  };
  for (Case const& c : cases) {
    // The constructor takes day, month, year, the reverse of the order in Ymd.
    CDate d(c.start.day, c.start.month, c.start.year);
    switch (c.step) {
      case '+': d.IncrementDay(1); break;
      case '-': d.IncrementDay(-1); break;
      case '>': d.NextMonth(); break;
      case '<': d.PreviousMonth(); break;
    }
    EXPECT_EQ(ymd_of(d), c.result) << c.start << ' ' << c.step;
  }
  // Steps do not turn an empty date into a real one.
  CDate empty;
  empty.NextMonth();
  empty.PreviousMonth();
  empty.IncrementDay(5);
  EXPECT_EQ(empty.GetDateInSeconds(), 0u);
}

TEST(CDate, EndsOfTheRangeDoNotOverflow) {
  // A date at the 32-bit end of the year: every step stays defined.
  CDate far;
  ASSERT_TRUE(far.Set(31, 12, INT_MAX));
  EXPECT_TRUE(far.IsValid());
  EXPECT_EQ(far.GetDateInSeconds(), 0u) << "its day number does not fit 32 bits";
  far.NextMonth();
  EXPECT_TRUE(far.IsValid());
  far.IncrementDay(INT_MAX);
  EXPECT_TRUE(far.IsValid()) << "a step past the 32-bit year leaves the date as it was";

  // The largest day number is kept as it is, although its year does not fit the 16-bit record, as
  // the Days2Date check below shows.
  CDate last(UINT32_MAX);
  EXPECT_EQ(last.GetDateInSeconds(), UINT32_MAX);
  CDate early(1, 1, 100);
  early.IncrementDay(INT_MIN);  // before day number 1: unchanged
  EXPECT_EQ(early.GetDateInSeconds(), 1757585u);

  EXPECT_EQ(CDate::Date2Days(DateTimeRec{-32768, -32768, -32768, 0, 0, 0, 0}), 0u);
  // Only a result other than 0 is required here: large fields are carried over like month 13 and
  // not taken for an empty date.
  EXPECT_NE(CDate::Date2Days(DateTimeRec{32767, 32767, 32767, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(CDate::Days2Date(UINT32_MAX).year, -4712) << "no 16-bit year: the record of no date";
  CDate limits(INT_MIN, INT_MIN, INT_MIN);
  EXPECT_EQ(limits.GetDateInSeconds(), 0u);
}

TEST(CDate, RangeTests) {
  // Both ends belong to the range, and both overloads, with dates and with day numbers, must
  // agree.
  CDate from(1, 7, 2004), to(30, 6, 2005);
  struct Case {
    Ymd date;
    bool inside;
  };
  for (Case c : {Case{{2004, 7, 1}, true}, Case{{2005, 6, 30}, true}, Case{{2005, 1, 1}, true},
                 Case{{2004, 6, 30}, false}, Case{{2005, 7, 1}, false}}) {
    CDate d(c.date.day, c.date.month, c.date.year);
    EXPECT_EQ(d.IsInRange(from, to), c.inside) << c.date;
    EXPECT_EQ(d.IsInRange(from.GetDateInSeconds(), to.GetDateInSeconds()), c.inside) << c.date;
  }
  std::uint32_t n = to.GetDateInSeconds();
  EXPECT_TRUE(CDate(1, 1, 100).IsInRange(0u, n));
  EXPECT_TRUE(to.IsInRange(0u, n));
  EXPECT_FALSE(CDate(1, 7, 2005).IsInRange(0u, n));
  // The bounds are not put in order: this date lies between 0 and n, but a range given backwards
  // does not contain it.
  EXPECT_FALSE(from.IsInRange(n, 0u));
}

}  // namespace
