/*
 * Calls ListBuilder's filters one at a time on stored lines, without running a walk. The fixture
 * puts four inquiry lines with their memo texts, allocations and one sale, and then makes a
 * builder for list 41 over them. The tests pass ids straight to the filters, among them ids of
 * records that do not exist, because the filters differ in whether a missing record passes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/records/held_record.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/disjoint_lists.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data_kinds.h"
#include "lists/tests/support/inquiry_records.h"
#include "testing/lists/id_lists.h"

namespace {

constexpr std::int32_t kPaymentsAccount = 40;

class LineFilters : public InquiryListFile {
 protected:
  void SetUp() override {
    InquiryListFile::SetUp();
    // Returning or skipping in the base SetUp does not stop this one, so both outcomes are checked
    // before anything is put.
    if (IsSkipped() || HasFatalFailure()) return;
    putCompany(0, kPaymentsAccount);
    put(TextRecord{3, 901, {"Rent March", "Cheque 17"}});
    put(TextRecord{3, 902, {"Deposit note"}});
    // Mac Roman: 0x8E is the lower-case e acute, 0x83 its capital.
    put(TextRecord{3, 903, {"Caf\x8E rrrent"}});
    InquiryLine plain;
    plain.id = 1001;
    plain.set = 1;
    plain.amount = 99.99;
    plain.secondCard = 12;
    plain.memo = 901;
    plain.secondMemo = 902;
    plain.account = 41;
    put(plain);
    // Electronic payments: their memo's second text is the bank's reference.
    InquiryLine paid = plain;
    // Copied from `plain`, so it keeps the amount, the card 12 and memo 901. Without a second
    // memo, "cheque" can be found only in the second text of 901, the one the payment rule leaves
    // out.
    paid.id = 1002;
    paid.set = 2;
    paid.kind = 22;
    paid.secondMemo = 0;
    paid.account = kPaymentsAccount;
    put(paid);
    InquiryLine paidElsewhere = paid;
    paidElsewhere.id = 1003;
    paidElsewhere.set = 3;
    // The account is all that separates this line from 1002 for the payment rule, so its second
    // text stays searchable.
    paidElsewhere.account = 41;
    put(paidElsewhere);
    InquiryLine accented = plain;
    accented.id = 1004;
    accented.set = 4;
    accented.memo = 903;
    accented.secondMemo = 0;
    put(accented);
    put(InquiryAllocation{.id = 5001, .line = 1001, .element = 80});
    put(InquiryAllocation{.id = 5002, .line = 1001, .element = 81});
    put(InquiryAllocation{.id = 5003, .line = 1002, .element = 82});
    put(InquiryAllocation{.id = 5004, .kind = 130, .line = 1003, .element = 81});
    put(InquirySale{.id = 57, .first = "00057", .second = "PO-9"});

    access = std::make_unique<FileAccess>(fHandle);
    criteria = std::make_unique<ComparisonCriteria>(*access);
    parameters = std::make_unique<TransactionListUIData>(*access);
    builder = std::make_unique<ListBuilder>(*access, 41, *criteria, parameters.get(), sorter);
  }
  void TearDown() override {
    // The builder was made from the other objects and goes first. The check for held records comes
    // while the access is still open, and is passed over when SetUp stopped before making one.
    builder.reset();
    if (access != nullptr) expectNothingHeld();
    parameters.reset();
    criteria.reset();
    access.reset();
    InquiryListFile::TearDown();
  }

  std::unique_ptr<FileAccess> access;
  std::unique_ptr<ComparisonCriteria> criteria;
  std::unique_ptr<TransactionListUIData> parameters;
  ListSorter sorter;
  std::unique_ptr<ListBuilder> builder;
};

TEST_F(LineFilters, MemoSearchesThreeTextsAndLeavesOutThePaymentReference) {
  struct Case {
    std::int32_t line;
    char const* memo;
    bool iPayments;
    bool passes;
  };
  // The search text may start anywhere within one text: "que 1" is found inside "Cheque 17".
  // "RRENT" in "rrrent" fails at the first r, where the third letter is r and not e, and matches
  // from the second; a search that skipped the letters already read would miss it. An empty search
  // text passes even for a line that does not exist.
  Case const cases[] = {
      {1001, "", false, true},          {9999, "", false, true},
      {1001, "rent", false, true},      {1001, "MARCH", false, true},   // upper-case comparison
      {1001, "que 1", false, true},     {1001, "note", false, true},    // the second memo's text 1 only
      {1001, "bank", false, false},     {9999, "rent", false, false},   // no line: empty texts
      {1002, "cheque", false, true},    {1002, "cheque", true, false},  // payment reference left out
      {1002, "rent", true, true},       {1003, "cheque", true, true},   // another first account
      {1001, "cheque 17", false, true}, {1001, "cheque 170", false, false},  // up to a text's end, not past it
      {1001, "marchcheque", false, false}, {1001, "MARCH CHEQUE", false, false},  // never across two texts
      {1004, "CAF\x83", false, true},  {1004, "caf\x8e", false, true},  // Mac Roman letters fold too
      {1004, "caf\x8f", false, false}, {1004, "RRENT", false, true},   // a start that fails, then the match
      {1004, "caf\x8e rrrent", false, true}, {1004, "x caf\x8e rrrent", false, false},
  };
  for (Case const& c : cases) {
    // Changed after the builder was made: it has to see the parameters as they are at each call,
    // not as they were when it was built.
    parameters->SetIsIPaymentsSupported(c.iPayments);
    EXPECT_EQ(builder->AdvancedInquiryFiltersMemoFilter(c.line, c.memo), c.passes)
        << "line " << c.line << " memo \"" << c.memo << "\" i-payments " << c.iPayments;
    // A record walk hands in the line it has read: the same answer.
    HeldRecord const line(*access, 7, c.line);
    EXPECT_EQ(builder->AdvancedInquiryFiltersMemoFilter(line, c.memo), c.passes)
        << "line in hand " << c.line << " memo \"" << c.memo << "\" i-payments " << c.iPayments;
  }
}

TEST_F(LineFilters, AmountCardAndAllocationFilters) {
  struct Case {
    char const* what;
    bool passes;
    bool expected;
  };
  ListBuilder const& b = *builder;
  // A bound of 0 is open and the others are inclusive, so 99.99 passes a range from 99.99 to
  // 99.99. Missing records differ: a missing line fails the amount filter but passes the card
  // filter, and a missing allocation passes both of its filters.
  Case const cases[] = {
      {"amount 0, 0", b.AdvancedInquiryFiltersAmountFilter(1001, 0, 0), true},
      {"amount 100, 0 of 99.99", b.AdvancedInquiryFiltersAmountFilter(1001, 100, 0), false},
      {"amount 0, 99.99", b.AdvancedInquiryFiltersAmountFilter(1001, 0, 99.99), true},
      {"amount 99.99, 99.99", b.AdvancedInquiryFiltersAmountFilter(1001, 99.99, 99.99), true},
      {"amount 0, 50", b.AdvancedInquiryFiltersAmountFilter(1001, 0, 50), false},
      {"amount 1, 0 of no line", b.AdvancedInquiryFiltersAmountFilter(9999, 1, 0), false},
      {"card 12", b.AdvancedInquiryFiltersCardFilter(1001, 12), true},
      {"card 13", b.AdvancedInquiryFiltersCardFilter(1001, 13), false},
      {"card of no line", b.AdvancedInquiryFiltersCardFilter(9999, 13), true},
      {"allocation memo", b.AdvancedInquiryFiltersCategoryMemoFilter(5001, "rent"), true},
      {"allocation memo not found", b.AdvancedInquiryFiltersCategoryMemoFilter(5001, "bank"), false},
      {"memo of no allocation", b.AdvancedInquiryFiltersCategoryMemoFilter(9998, "bank"), true},
      {"allocation amount", b.AdvancedInquiryFiltersCategoryAmountFilter(5001, 100, 0), false},
      {"amount of no allocation", b.AdvancedInquiryFiltersCategoryAmountFilter(9998, 100, 0), true},
  };
  for (Case const& c : cases) EXPECT_EQ(c.passes, c.expected) << c.what;
}

TEST_F(LineFilters, SeveralJobsPassAtTheFirstChosenJobOfTheLinesAllocations) {
  builder->GetDisjointLists()->AddList(4, lists_testing::ListOf({81}));
  EXPECT_TRUE(builder->FilterMultipleJobs(1001));   // its second allocation
  EXPECT_FALSE(builder->FilterMultipleJobs(1002));  // job 82 only
  EXPECT_FALSE(builder->FilterMultipleJobs(1003));  // job 81, but not a kind 12 allocation
  EXPECT_FALSE(builder->FilterMultipleJobs(9999));
  EXPECT_EQ(access->GetError(), 0);
}

TEST_F(LineFilters, InvoiceNumbersAndDateRanges) {
  struct Ids {
    std::int32_t sale;
    char const *from1, *to1, *from2, *to2;
    bool passes;
  };
  // Filling makes the digits compare as numbers: 57 lies between 50 and 60, although the text
  // "00057" sorts before "50". The sale's two numbers are tested against a range each and both
  // must pass: "PO-9" is past "PO-5", so that row fails with the first range open. A missing sale
  // fails even with all four bounds empty.
  Ids const ids[] = {
      {57, "", "", "", "", true},       {58, "", "", "", "", false},      // no such sale
      {57, "50", "60", "", "", true},   {57, "20", "3", "", "", false},   // digits filled to 8
      {57, "00058", "", "", "", false}, {57, "", "", "PO-1", "PO-5", false},
      {57, "", "", "PO-9", "", true},   {57, "0", "99", "", "PO-9", true},
  };
  for (Ids const& c : ids) {
    EXPECT_EQ(builder->AreInvoiceNumbersInRange(c.sale, c.from1, c.to1, c.from2, c.to2), c.passes)
        << c.sale << " " << c.from1 << ".." << c.to1 << " / " << c.from2 << ".." << c.to2;
  }
  struct Dates {
    CAccountingDate date, from, to;
    bool passes;
  };
  // Both ends belong to the range. On the same day the period 13 flag puts a date after one
  // without it, so 30 June without the flag comes too early for a range that starts in period 13.
  Dates const dates[] = {
      {Day(31, 3, 2005), Day(1, 1, 2005), Day(31, 3, 2005), true},
      {Day(1, 4, 2005), Day(1, 1, 2005), Day(31, 3, 2005), false},
      {Day(31, 12, 2004), Day(1, 1, 2005), Day(31, 3, 2005), false},
      {Day(30, 6, 2005, true), Day(1, 1, 2005), Day(30, 6, 2005), false},  // period 13 after period 12
      {Day(30, 6, 2005, true), Day(1, 1, 2005), Day(30, 6, 2005, true), true},
      {Day(30, 6, 2005), Day(30, 6, 2005, true), Day(30, 6, 2005, true), false},
  };
  for (Dates const& c : dates) {
    EXPECT_EQ(builder->IsDateInRange(c.date, c.from, c.to), c.passes)
        << c.date.GetDateInSeconds() << (c.date.IsPeriod13() ? " (13)" : "");
  }
}

}  // namespace
