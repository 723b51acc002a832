// Search filters over transaction lines, allocations and invoices.
// Not built yet: each builder adds nothing and each filter lets every
// record pass, so their lists answer empty.
#include "lists/list_builder.h"

bool ListBuilder::AdvancedInquiryFiltersMemoFilter(std::int32_t, CKVString const&) const { return true; }
bool ListBuilder::AdvancedInquiryFiltersAmountFilter(std::int32_t, double, double) const { return true; }
bool ListBuilder::AdvancedInquiryFiltersCardFilter(std::int32_t, std::int32_t) const { return true; }
bool ListBuilder::AdvancedInquiryFiltersCategoryMemoFilter(std::int32_t, CKVString const&) const { return true; }
bool ListBuilder::AdvancedInquiryFiltersCategoryAmountFilter(std::int32_t, double, double) const { return true; }
bool ListBuilder::FilterMultipleJobs(std::int32_t) const { return true; }
bool ListBuilder::AreInvoiceNumbersInRange(std::int32_t, CKVString const&, CKVString const&, CKVString const&,
                                           CKVString const&) const {
  return true;
}
bool ListBuilder::IsDateInRange(CAccountingDate const&, CAccountingDate const&, CAccountingDate const&) const {
  return true;
}
