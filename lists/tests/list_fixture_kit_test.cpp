/*
 * Checks the fixture that other list tests build their company files with. Sample records go
 * through write and must come back from readBack, looked up by member file and id, with the same
 * bytes. One cash line is also checked against fixed byte positions, because a round trip alone
 * would pass even if a field were written in the wrong place. The last test walks a generated
 * ledger set by set and checks its numbering, dates and fiscal periods.
 */
#include <gtest/gtest.h>

#include <set>

#include "lists/tests/support/list_company_file.h"

namespace {

class ListFixtureKit : public ListCompanyFile {};

TEST_F(ListFixtureKit, EveryWriterReadsBackByteForByte) {
  CompanyRecord company;
  company.preferences[0] = 0x0820;
  company.defaultAccounts[3] = 77;
  company.localCurrency = 9;
  company.count560 = 1;
  UserRecord user;
  user.id = 2;
  user.userId = 41;
  user.preferences[1] = 0x8000;
  Account account;
  account.id = 100;
  account.number = 1200;
  account.type = 2;
  account.name = "Cheque Account";
  account.currency = 9;
  CashLine line;
  line.id = 1000;
  line.amount = -12.5;
  line.account = 100;
  line.set = 7;
  line.fiscalYear = -1;
  line.period = 12;
  Card card;
  card.id = 500;
  card.name = "Smith";
  card.firstName = "Ann";
  card.individual = true;
  card.addresses = {1, 2, 3, 4, 5};
  PayrollCategory category;
  category.id = 5;
  category.type = 3;
  category.flags = 0x0029;
  category.name = "Wages";
  Currency currency;
  currency.id = 9;
  currency.accounts[0] = 301;
  const std::vector<RecordImage> images = {
      company.image(),
      user.image(),
      TextRecord{2, 10, {"alpha"}}.image(),
      TextRecord{3, 11, {"first\rsecond", "third"}}.image(),
      TextRecord{18, 12, {"1 Main Street"}}.image(),
      TextRecord{27, 13, {"invoice text"}}.image(),
      account.image(),
      PlainRecord{5, 20, 1}.image(),
      line.image(),
      Record8{30, 9}.image(),
      JobLine{40, 130, 1000, 6, 60}.image(),
      card.image(),
      PlainRecord{13, 21, 0}.image(),
      PlainRecord{14, 22, 0}.image(),
      Record15{50, 70}.image(),
      Record16{60, 50}.image(),
      Record19{61, 11, 500}.image(),
      Record21{62, 9}.image(),
      Record22{63, 62}.image(),
      category.image(),
      currency.image(),
      Record35{70, 9, 1000, 7}.image(),
  };
  // A set, because several samples may share a member file. The comparison below works both ways:
  // a member of kListMemberFiles with no sample fails, and so does a sample from a file not listed
  // there.
  std::set<std::int16_t> files;
  for (const RecordImage& image : images) {
    write(image);
    files.insert(image.file());
  }
  EXPECT_EQ(files, std::set<std::int16_t>(std::begin(kListMemberFiles), std::end(kListMemberFiles)));
  // Reading starts only after every write, so a later record that damaged an earlier one shows up
  // here.
  for (const RecordImage& image : images) {
    EXPECT_EQ(readBack(image.file(), image.id()), image.bytes()) << "member " << image.file() << " id " << image.id();
  }
}

TEST_F(ListFixtureKit, FieldsLieAtTheirOffsetsBigEndian) {
  CashLine line;
  line.id = 0x01020304;
  line.set = 0x0A0B0C0D;
  line.line = 2;
  line.fiscalYear = -2;
  const RecordImage image = line.image();
  const std::vector<std::uint8_t>& b = image.bytes();
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 8, b.begin() + 12), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 68, b.begin() + 76),
            (std::vector<std::uint8_t>{0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 2}));
  // -2 as a 16-bit two's complement number is 0xFFFE, high byte first.
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 104, b.begin() + 106), (std::vector<std::uint8_t>{0xFF, 0xFE}));
  EXPECT_EQ(b.size(), 208u);  // the member's record length
}

TEST_F(ListFixtureKit, GeneratedLedgerComesInConsistentSets) {
  const Ledger first = generateLedger(7, 5, 4, 30);
  std::int32_t previousSet = 0;
  for (const std::vector<CashLine>& set : first.sets) {
    ASSERT_FALSE(set.empty());
    // Set numbers start above 0 and strictly rise, though gaps are allowed.
    EXPECT_GT(set.front().set, previousSet);
    previousSet = set.front().set;
    for (std::size_t i = 0; i < set.size(); ++i) {
      const CashLine& l = set[i];
      EXPECT_EQ(l.line == 0, i == 0) << "set " << l.set;
      EXPECT_EQ(l.set, set.front().set);
      EXPECT_EQ(l.date, set.front().date);
      // With the year ending in June 2005: July 2004 opens year 1.
      const DateTimeRec d = CDate(l.date).GetDateTimeRec();
      // July 2005 gives ending 2006, so year 2 and period 1; June 2005 gives year 1 and period 12.
      const int ending = d.month > 6 ? d.year + 1 : d.year;
      EXPECT_EQ(l.fiscalYear, ending - 2005 + 1);
      EXPECT_EQ(l.period, d.month > 6 ? d.month - 6 : d.month + 6);
      // Nothing is written in this test, so generateLedger must already have stored each line it
      // returns.
      EXPECT_EQ(readBack(7, l.id), l.image().bytes());
    }
  }
}

}  // namespace
