/*
 * Checks the single-record lookups of FileAccess against records each test writes itself: texts,
 * card names, cash sets, currency links, account numbers and payroll categories. Each test puts
 * its records first, opens a FileAccess on the same file handle, and compares results for ids that
 * exist, are negated, or are absent. The fixture then checks that the lookups left no record held
 * in the list members.
 */
#include <gtest/gtest.h>

#include <climits>

#include "lists/access/file_access.h"
#include "lists/tests/support/list_company_file.h"

namespace {

class FileAccessLookups : public ListCompanyFile {
 protected:
  // A fatal failure inside the base SetUp returns only from that function, so it has to be tested
  // for here before going on.
  void SetUp() override {
    ListCompanyFile::SetUp();
    if (HasFatalFailure()) return;
    if (!recordOperationsBuilt()) GTEST_SKIP() << "the Data Manager's record operations are not built yet";
  }
  // No record of any member is left held.
  void expectNothingHeld() {
    // EXPECT rather than ASSERT keeps the loop going, so one run names every member that still
    // holds a record.
    for (std::int16_t n : kListMemberFiles) EXPECT_EQ(state().GetMemFCB(n).GetNumRecCtlInUse(), 0) << "member " << n;
  }
};

TEST_F(FileAccessLookups, TextsAreCountedFromOneAndNoneStartsPastTheRecordsEnd) {
  put(TextRecord{3, 11, {"first", "second"}});
  put(TextRecord{2, 12, {"alpha"}});
  FileAccess access(fHandle);
  struct Case {
    std::int16_t file;
    int n;
    std::int32_t id;
    const char* text;
  };
  // Text 0 and text 1 both give the first text. A number past the last text, or an id that is 0,
  // negative or absent, gives an empty string rather than null.
  const Case cases[] = {
      {3, 0, 11, "first"}, {3, 1, 11, "first"}, {3, 2, 11, "second"}, {3, 3, 11, ""},
      {3, 1, 0, ""},       {3, 1, -11, ""},     {3, 1, 99, ""},       {2, 1, 12, "alpha"},
      {2, 2, 12, ""},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(access.GetAnyAlpha(c.file, c.n, c.id), c.text) << c.file << "/" << c.id << " text " << c.n;
  }
  EXPECT_STREQ(access.GetMemo(11, 2), "second");
  expectNothingHeld();
}

TEST_F(FileAccessLookups, CardNames) {
  Card individual;
  individual.id = 500;
  individual.name = "Smith";
  individual.firstName = "Ann";
  individual.individual = true;
  // The copy keeps the first name "Ann", so the expected plain "Smith" shows that the individual
  // flag decides, not whether a first name is present.
  Card company = individual;
  company.id = 501;
  company.individual = false;
  Card noFirst = individual;
  noFirst.id = 502;
  noFirst.firstName = "";
  put(individual);
  put(company);
  put(noFirst);
  FileAccess access(fHandle);
  EXPECT_STREQ(access.GetCardName(500), "Smith, Ann");
  EXPECT_STREQ(access.GetCardName(501), "Smith");
  EXPECT_STREQ(access.GetCardName(502), "Smith");
  EXPECT_STREQ(access.GetCardName(0), "");
  EXPECT_STREQ(access.GetCardName(77), "");
  EXPECT_EQ(access.GetCardAddressId(500, 3), 0);
  expectNothingHeld();
}

TEST_F(FileAccessLookups, FirstCashInSetPositionsOnlyForTheFirstLine) {
  if (!keyOperationsBuilt()) GTEST_SKIP() << "the Data Manager's key operations are not built yet";
  for (std::int32_t line = 0; line < 3; ++line) {
    CashLine l;
    l.id = 100 + line;
    l.set = 7;
    l.line = line;
    l.account = line == 0 ? 40 : 41;
    // Only the last line carries a card, so finding 500 from record 100 means looking beyond the
    // first line.
    l.card = line == 2 ? 500 : 0;
    put(l);
  }
  FileAccess access(fHandle);
  EXPECT_EQ(access.FirstCashInSet(101), 100);
  // Keep this call directly before the step below, which continues from the index position it
  // leaves.
  EXPECT_EQ(access.FirstCashInSet(100), 100);
  // Positioned on the first line: the next of the set follows.
  const std::uint8_t set[4] = {0, 0, 0, 7};
  EXPECT_EQ(access.NextRecordMatchID(7, 2, set, 4, kCmprEQ), 101);
  EXPECT_EQ(access.GetFirstCashInSetsAccountRecordId(102), 40);
  EXPECT_EQ(access.GetCardRecordIdForCashRecordsSet(-100), 500);
  // INT_MIN has no positive counterpart in an int, so unlike -100 it cannot be turned into a
  // record id.
  EXPECT_EQ(access.GetCardRecordIdForCashRecordsSet(INT_MIN), 0);
  EXPECT_EQ(access.FirstCashInSet(0), 0);
  EXPECT_EQ(access.FirstCashInSet(999), 0);
  // Ids that find nothing, such as 0 and 999 above, must not leave an error behind.
  EXPECT_EQ(access.GetError(), 0);
  expectNothingHeld();
}

TEST_F(FileAccessLookups, CurrencyChainsEndAndDamagedLinksReadAsZero) {
  put(Account{40, 1200, 1, 1, "Bank", 9});
  put(Record35{70, 11, 40, 4});       // indirect: the currency of account 40
  put(Record35{71, 12, 71, 35});      // names itself, indirect: a loop
  put(Record35{72, 13, 40, 99});      // a file number outside 1..47
  put(Record19{80, 19, 80});          // names member 19 and itself
  put(Record19{81, 4, 40});
  put(Record19{82, -3, 40});
  CashLine noCurrency;
  noCurrency.id = 100;
  noCurrency.set = 1;
  put(noCurrency);
  put(JobLine{60, 12, 100, 0, 61});
  put(Record16{61, 62});
  put(Record15{62, 70});
  FileAccess access(fHandle);
  EXPECT_EQ(access.GetRecordsCurrencyId(4, 40, true), 9);
  EXPECT_EQ(access.GetRecordsCurrencyId(35, 70, true), 11);
  // With false the link is followed: record 70 names member 4, id 40, whose currency is 9. With
  // true, above, its own 11 is returned.
  EXPECT_EQ(access.GetRecordsCurrencyId(35, 70, false), 9);
  // The self-reference must end in 0 instead of looping forever.
  EXPECT_EQ(access.GetRecordsCurrencyId(35, 71, false), 0);
  EXPECT_EQ(access.GetRecordsCurrencyId(35, 72, false), 0);
  EXPECT_EQ(access.GetRecordsCurrencyId(19, 80, true), 0);
  EXPECT_EQ(access.GetRecordsCurrencyId(19, 81, true), 9);
  EXPECT_EQ(access.GetRecordsCurrencyId(19, 82, true), 0);
  // The job line's cash line has no currency: member 16 -> 15 -> 35 (direct).
  EXPECT_EQ(access.GetRecordsCurrencyId(9, 60, true), 11);
  EXPECT_EQ(access.GetRecordsCurrencyId(9, 0, true), 0);
  EXPECT_EQ(access.GetRecordsCurrencyId(30, 1, true), 0);
  expectNothingHeld();
}

TEST_F(FileAccessLookups, AccountNumbersAndNames) {
  // The number is padded to four digits, 45 giving "0045", while 123456 below keeps its first
  // four, "1234". The prefix is one more than the fourth value here: 2 gives "3-", 0 gives "1-".
  put(Account{40, 45, 1, 2, "Petty Cash"});
  put(Account{41, 123456, 1, 2, "Long"});
  put(Account{42, 1200, 1, 0, "Cheque"});
  FileAccess access(fHandle);
  EXPECT_STREQ(access.GetAccountNumber(40), "3-0045");
  EXPECT_STREQ(access.GetAccountNumber(41), "3-1234");
  EXPECT_STREQ(access.GetAccountNumber(42), "1-1200");
  EXPECT_STREQ(access.GetAccountNumber(43), "");
  EXPECT_STREQ(access.GetAccountName(40), "Petty Cash");
  expectNothingHeld();
}

TEST_F(FileAccessLookups, PayrollCategories) {
  put(PayrollCategory{5, 3, 0x0029, "Wages"});
  FileAccess access(fHandle);
  // A negative id reads the category of its absolute value, here 5.
  EXPECT_EQ(access.GetPayrollCategoryType(-5), 3);
  EXPECT_EQ(access.GetPayrollCategoryType(INT_MIN), 0);
  EXPECT_EQ(access.GetPayrollCategoryType(2147483646), 0);
  EXPECT_TRUE(access.IsPayrollCategoryPrintableOnPayStub(5));
  // No category 0 is stored, yet the answer is true, unlike the type lookup, which gives 0 for ids
  // it cannot find.
  EXPECT_TRUE(access.IsPayrollCategoryPrintableOnPayStub(0));
  EXPECT_EQ(access.GetPayrollCategoryEmployerExpenseType(5), 5);
  // Not found is -1 here.
  EXPECT_EQ(access.GetPayrollCategoryEmployerExpenseType(INT_MIN), -1);
  EXPECT_EQ(access.GetPayrollCategoryEmployerExpenseType(99), -1);
  EXPECT_STREQ(access.GetPayrollCategoryName(5), "Wages");
  expectNothingHeld();
}

}  // namespace
