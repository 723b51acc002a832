// CAccountingDate: a CDate with a flag for the thirteenth accounting period
// (the year-end adjustment period), and a range test that honours it.
#pragma once

#include <cstdint>

#include "foundation/date.h"

class CAccountingDate : public CDate {
 public:
  CAccountingDate() = default;
  CAccountingDate(std::uint32_t day_number, bool period13) : CDate(day_number), mIs13(period13 ? 1 : 0) {}
  CAccountingDate(CDate const& date, bool period13) : CDate(date), mIs13(period13 ? 1 : 0) {}

  bool IsPeriod13() const { return mIs13 != 0; }
  void SetPeriod13(bool period13) { mIs13 = period13 ? 1 : 0; }

  // Both ends inclusive, dates compared by year, month and day. A date equal
  // to an end passes it only with the end's flag. After the from-end it
  // passes with the same flag or in a later year; before the to-end it
  // passes with the same flag or unflagged.
  bool IsInRange(CAccountingDate const& from, CAccountingDate const& to) const;
  bool IsInRange(std::uint32_t from, bool from13, std::uint32_t to, bool to13) const;

 private:
  std::int32_t mIs13 = 0;
};
