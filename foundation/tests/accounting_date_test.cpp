/*
 * Checks, from a table of cases, whether a date with a period 13 flag lies in a range whose ends
 * carry such flags too. Each case goes through both forms of IsInRange, which must agree.
 */
#include "foundation/accounting_date.h"

#include <gtest/gtest.h>

namespace {

CAccountingDate on(int day, int month, int year, bool period13) {
  return CAccountingDate(CDate(day, month, year), period13);
}

TEST(CAccountingDate, PeriodThirteenRange) {
  struct Case {
    CAccountingDate from, to, date;
    bool inside;
  };
  // The flag matters as well as the day. In the unflagged year 15 March 2005 is inside without the
  // flag and outside with it. Between the flagged ends both end dates are inside when flagged,
  // while 30 June 2005 without the flag is outside.
  const Case cases[] = {
      // Unflagged year from 1 July 2004 to 30 June 2005.
      {on(1, 7, 2004, false), on(30, 6, 2005, false), on(30, 6, 2005, false), true},
      {on(1, 7, 2004, false), on(30, 6, 2005, false), on(30, 6, 2005, true), false},
      {on(1, 7, 2004, false), on(30, 6, 2005, false), on(15, 3, 2005, true), false},
      {on(1, 7, 2004, false), on(30, 6, 2005, false), on(15, 3, 2005, false), true},
      {on(1, 7, 2004, false), on(30, 6, 2005, false), on(1, 7, 2004, true), false},
      {on(1, 7, 2004, false), on(30, 6, 2005, false), on(1, 7, 2005, false), false},
      {on(1, 7, 2004, false), on(30, 6, 2005, false), on(30, 6, 2004, false), false},
      // Flagged ends from 30 June 2004 to 30 June 2005.
      {on(30, 6, 2004, true), on(30, 6, 2005, true), on(30, 6, 2004, true), true},
      {on(30, 6, 2004, true), on(30, 6, 2005, true), on(1, 7, 2004, false), false},
      {on(30, 6, 2004, true), on(30, 6, 2005, true), on(1, 1, 2005, false), true},
      {on(30, 6, 2004, true), on(30, 6, 2005, true), on(30, 6, 2005, true), true},
      {on(30, 6, 2004, true), on(30, 6, 2005, true), on(30, 6, 2005, false), false},
  };
  for (Case const& c : cases) {
    // Used only to name the date in a failure message.
    DateTimeRec r = c.date.GetDateTimeRec();
    EXPECT_EQ(c.date.IsInRange(c.from, c.to), c.inside)
        << r.day << '.' << r.month << '.' << r.year << (c.date.IsPeriod13() ? " flagged" : "");
    // The same question with each end given as seconds and a separate flag.
    EXPECT_EQ(c.date.IsInRange(c.from.GetDateInSeconds(), c.from.IsPeriod13(), c.to.GetDateInSeconds(),
                               c.to.IsPeriod13()),
              c.inside);
  }
}

}  // namespace
