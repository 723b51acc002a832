/*
 * Checks the settings and derived values that FileAccess answers from the company and user
 * records: numbered preferences, fiscal year and period, post- and pre-dating, and default
 * accounts. The fixture swaps in a fresh company and user record through writeSettings, and a test
 * then compares what FileAccess returns with values worked out by hand. The preference table
 * drives both the writing and the reading of the bits. User preferences also depend on SetUserId
 * naming the user whose record was written.
 */
#include <gtest/gtest.h>

#include "lists/access/file_access.h"
#include "lists/access/preference_table.h"
#include "lists/tests/support/list_company_file.h"

namespace {

// Tallies the rows by source while checking that IsCompanyPreference agrees with the row's own
// source, so adding or moving a preference means changing the totals here. Row 735 fixes the
// layout the later tests rely on: word offset 28, bit 5, which is mask 0x0020 in preferences[0].
TEST(PreferenceTable, HoldsTheCompanyAndUserNumbers) {
  int company = 0;
  int user = 0;
  for (const PreferenceRow* row = preferenceRowsBegin(); row != preferenceRowsEnd(); ++row) {
    (row->source == PreferenceSource::kCompany ? company : user) += 1;
    EXPECT_EQ(FileAccess::IsCompanyPreference(row->number), row->source == PreferenceSource::kCompany);
  }
  EXPECT_EQ(company, 63);
  EXPECT_EQ(user, 75);
  EXPECT_TRUE(FileAccess::IsCompanyPreference(1008));
  EXPECT_FALSE(FileAccess::IsCompanyPreference(741));
  EXPECT_EQ(findPreference(698), nullptr);
  EXPECT_EQ(findPreference(1033), nullptr);
  const PreferenceRow* multiCurrency = findPreference(735);
  ASSERT_NE(multiCurrency, nullptr);
  EXPECT_EQ(multiCurrency->wordOffset, 28);
  EXPECT_EQ(multiCurrency->bit, 5);
}

class FileAccessSettings : public ListCompanyFile {
 protected:
  void SetUp() override {
    ListCompanyFile::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so the failure has to
    // be tested here before going on.
    if (HasFatalFailure()) return;
    // Settings are found with record matchers, whose keys go to stored form.
    if (!recordOperationsBuilt() || !keyOperationsBuilt()) GTEST_SKIP() << "record or key operations not built yet";
  }
  // Rewrites the company and user records: one word or bit set.
  void writeSettings(const CompanyRecord& company, const UserRecord& user) {
    MEMFCB& misc = state().GetMemFCB(1);
    {
      // The lock lives for the inner block, which covers the search and removal and ends before
      // the two puts.
      const DMIsamLockHold lock(state());
      std::uint8_t buffer[1024];
      std::uint32_t position = 0;
      std::uint32_t length = sizeof buffer;
      // The search starts from the first record every time, since the previous first has just been
      // removed. It empties file 1 of whatever it finds, and stops at the first nonzero error
      // code.
      while (misc.FindRecord(kFindFirst, 1, nullptr, buffer, &length, false, &position, false, 0).fErrorCode == 0) {
        misc.RemoveRecord(position);
        // The length is passed by pointer, so it is set back to the full buffer size before the
        // next read.
        length = sizeof buffer;
      }
    }
    put(company);
    put(user);
  }
};

TEST_F(FileAccessSettings, EachPreferenceReadsOnlyItsOwnBit) {
  FileAccess access(fHandle);
  // Matches the userId written below; without it the user preferences would be looked up for user
  // 0.
  access.SetUserId(41);
  for (const PreferenceRow* row = preferenceRowsBegin(); row != preferenceRowsEnd(); ++row) {
    // Rows without a bit have nothing to set, but the inner loop still reads them and expects 0.
    if (row->bit == kPreferenceNoBit) continue;
    SCOPED_TRACE(testing::Message() << "preference " << row->number);
    CompanyRecord company;
    UserRecord user;
    user.id = 2;
    user.userId = 41;
    // A whole-word preference is a count, not a flag: 3 is stored, and the read below must still
    // give 1.
    if (row->bit == kPreferenceWholeWord) {
      (row->wordOffset == 560 ? company.count560 : company.count562) = 3;
    } else {
      auto& words = row->source == PreferenceSource::kCompany ? company.preferences : user.preferences;
      // Word offsets are in bytes and the first preference word is at 28, so offset 28 gives index
      // 0 and offset 30 index 1.
      words[(row->wordOffset - 28) / 2] = static_cast<std::uint16_t>(1u << row->bit);
    }
    writeSettings(company, user);
    for (const PreferenceRow* other = preferenceRowsBegin(); other != preferenceRowsEnd(); ++other) {
      // Rows are compared by address, so two rows sharing one bit would fail here. The same access
      // serves all rounds, so a value left over from the previous row's records would fail too.
      EXPECT_EQ(access.GetPreferenceSetting(other->number), other == row ? 1 : 0) << "read " << other->number;
    }
    EXPECT_EQ(state().GetMemFCB(1).GetNumRecCtlInUse(), 0);
  }
}

TEST_F(FileAccessSettings, EveryWordSetStillLeavesTheUnnumberedAndForeignUsersAtZero) {
  CompanyRecord company;
  company.preferences.fill(0xFFFF);
  UserRecord user;
  user.id = 2;
  user.userId = 41;
  user.preferences.fill(0xFFFF);
  writeSettings(company, user);
  FileAccess access(fHandle);
  // 1008 counts as a company preference, yet reads 0 with every preference word full; 698 and 1033
  // have no row at all.
  EXPECT_EQ(access.GetPreferenceSetting(1008), 0);
  EXPECT_EQ(access.GetPreferenceSetting(698), 0);
  EXPECT_EQ(access.GetPreferenceSetting(1033), 0);
  EXPECT_EQ(access.GetPreferenceSetting(741), 0);  // user 0 has no record
  access.SetUserId(41);
  EXPECT_EQ(access.GetPreferenceSetting(741), 1);
  EXPECT_TRUE(access.IsMultiCurrencyOn());
}

// The year ending in June 2005 is year 1, so July 2005 opens year 2 as period 1. Years count down
// through 0: March 2003 lies in the year ending June 2003, which is -1, and is its ninth month
// from July. The flag on a date gives period 13 of the year holding it, whatever its month.
TEST_F(FileAccessSettings, YearAndPeriodWithTheYearEndingInJune) {
  CompanyRecord company;  // June 2005
  writeSettings(company, UserRecord{2, 41});
  FileAccess access(fHandle);
  struct Case {
    CAccountingDate date;
    int year, period;
  };
  const Case cases[] = {
      {CAccountingDate(CDate(15, 7, 2005), false), 2, 1},
      {CAccountingDate(CDate(15, 6, 2005), false), 1, 12},
      {CAccountingDate(CDate(15, 12, 2005), true), 2, 13},
      {CAccountingDate(CDate(15, 3, 2003), false), -1, 9},
  };
  for (const Case& c : cases) {
    int year = 0, period = 0;
    EXPECT_EQ(access.GetYearAndPeriod(c.date, year, period), c.period);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(period, c.period);
  }
  EXPECT_TRUE(access.IsPostDated(cases[0].date, cases[1].date));
  EXPECT_TRUE(access.IsPreDated(cases[1].date, cases[0].date));
  EXPECT_EQ(access.GetCompanyFiscalMonth(), 6);
  EXPECT_EQ(access.GetCompanyFiscalYear(), 2005);
}

TEST_F(FileAccessSettings, PostAndPreDatedAroundTheReference) {
  CompanyRecord company;  // the year ends in June, the first in 2005
  writeSettings(company, UserRecord{2, 41});
  FileAccess access(fHandle);
  struct Case {
    CDate date;
    bool date13;
    CDate reference;
    bool reference13;
    // At most one of the two is true; in these rows both are false just when the day and the
    // period 13 flag equal the reference's.
    bool post, pre;
  };
  const CDate june30(30, 6, 2005);
  const CDate july1(1, 7, 2005);
  // The references change from case to case, and come back.
  const Case cases[] = {
      {CDate(29, 6, 2005), false, june30, false, false, true},
      {june30, false, june30, false, false, false},
      {july1, false, june30, false, true, false},
      {june30, true, june30, false, true, false},  // period 13 follows period 12
      {CDate(15, 12, 2005), true, june30, false, true, false},  // the next year's period 13
      {june30, false, june30, true, false, true},
      {june30, true, june30, true, false, false},
      {july1, false, june30, true, true, false},
      {CDate(1, 6, 2005), false, june30, false, false, true},
      {june30, true, july1, false, false, true},
      {july1, false, july1, false, false, false},
      {CDate(2, 7, 2005), false, july1, false, true, false},
      {CDate(1, 7, 2006), false, july1, false, true, false},
      {CDate(1, 1, 2004), false, july1, false, false, true},
      {CDate(31, 7, 2005), false, june30, false, true, false},
      {CDate(30, 6, 2004), true, june30, false, false, true},
      {july1, false, july1, false, false, false},
      // Back to June: held against July's period it would be pre-dated.
      {june30, true, june30, false, true, false},
  };
  // Outside a build every date's period is worked out; inside one, where
  // the company's record is kept, two dates outside period 13 are told
  // apart by their days.
  for (const bool inBuild : {false, true}) {
    SCOPED_TRACE(inBuild ? "in a build" : "outside a build");
    // Both passes must give the same answers, though a build may take the shorter comparison by
    // days.
    if (inBuild) access.BeginKeptReads();
    for (const Case& c : cases) {
      const CAccountingDate date(c.date, c.date13);
      const CAccountingDate reference(c.reference, c.reference13);
      const std::string what = std::to_string(c.date.GetDateInSeconds()) + (c.date13 ? "/13 " : " ") +
                               std::to_string(c.reference.GetDateInSeconds()) + (c.reference13 ? "/13" : "");
      EXPECT_EQ(access.IsPostDated(date, reference), c.post) << what;
      EXPECT_EQ(access.IsPreDated(date, reference), c.pre) << what;
    }
    if (inBuild) access.EndKeptReads();
  }
}

TEST_F(FileAccessSettings, DefaultAccountsFromTheCompanyOrAForeignCurrency) {
  CompanyRecord company;
  company.preferences[0] = 0x0020;  // multi-currency
  company.localCurrency = 9;
  // Every slot gets its own value, so a result names the slot read: type 3 gives 1003. Slots are 4
  // bytes wide from offset 84, hence 84 + 3 * 4 = 96.
  for (int t = 0; t < 24; ++t) company.defaultAccounts[t] = 1000 + t;
  writeSettings(company, UserRecord{2, 41});
  Currency foreign;
  foreign.id = 8;
  foreign.accounts[0] = 4242;
  put(foreign);
  FileAccess access(fHandle);
  EXPECT_EQ(access.GetDefaultAccount(3, 0), 1003);   // offset 96
  EXPECT_EQ(access.GetElectronicPaymentsLinkedAccount(), 1003);
  EXPECT_EQ(access.GetDefaultAccount(6, 8), 4242);   // the currency's offset 24
  EXPECT_EQ(access.GetDefaultAccount(6, 9), 1006);   // local: offset 108
  EXPECT_EQ(access.GetDefaultAccount(3, 8), 1003);   // a type without a currency slot
  // With 24 accounts, 23 is the last valid type.
  EXPECT_EQ(access.GetDefaultAccount(24, 0), 0);     // outside the types: nothing read
  EXPECT_EQ(access.GetDefaultAccount(-7, 8), 0);
  // A currency's slot is the type less 6, so 6 gives 0 and 18 gives 12; types outside that range
  // give -1.
  EXPECT_EQ(access.ConvertToCurrencyLinkType(6), 0);
  EXPECT_EQ(access.ConvertToCurrencyLinkType(18), 12);
  EXPECT_EQ(access.ConvertToCurrencyLinkType(19), -1);
  EXPECT_EQ(access.ConvertToCurrencyLinkType(24), -1);
  EXPECT_EQ(access.ConvertToCurrencyLinkType(-1), -1);
  EXPECT_TRUE(access.IsLocalCurrency(9));
  EXPECT_FALSE(access.IsLocalCurrency(8));
  // Currency 0 counts as local, which is why the lookups with 0 above use the company's accounts.
  EXPECT_TRUE(access.IsLocalCurrency(0));
  EXPECT_EQ(access.GetLocalCurrencyRecordID(), 9);
  // Neither the settings file nor file 34 may keep a record in use after the lookups.
  EXPECT_EQ(state().GetMemFCB(1).GetNumRecCtlInUse(), 0);
  EXPECT_EQ(state().GetMemFCB(34).GetNumRecCtlInUse(), 0);
}

}  // namespace
