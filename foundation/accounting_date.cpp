/*
 * Checks a date against two inclusive ends, date order first and the period 13 flag second.
 */
#include "foundation/accounting_date.h"

bool CAccountingDate::IsInRange(CAccountingDate const& from, CAccountingDate const& to) const {
  const bool flag = IsPeriod13();
  const int vs_from = compare(from);
  bool passes_from = vs_from == 0   ? flag == from.IsPeriod13()
                     : vs_from > 0 ? flag == from.IsPeriod13() || mYear > from.mYear
                                   : false;
  if (!passes_from) return false;
  const int vs_to = compare(to);
  // A flagged 15 June fails before an unflagged 30 June, while an unflagged 15 June passes
  // whatever flag the end has.
  return vs_to == 0  ? flag == to.IsPeriod13()
         : vs_to < 0 ? flag == to.IsPeriod13() || !flag
                     : false;
}

bool CAccountingDate::IsInRange(std::uint32_t from, bool from13, std::uint32_t to, bool to13) const {
  return IsInRange(CAccountingDate(from, from13), CAccountingDate(to, to13));
}
