#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "codec/byte_order.h"
#include "datamanager/interface/dm_counters.h"
#include "datamanager/interface/dm_entry.h"
#include "lists/access/file_access.h"
#include "lists/tests/support/built_list.h"
#include "lists/tests/support/journal_records.h"
#include "lists/tests/support/list_company_file.h"
#include "testing/lists/id_lists.h"

namespace {

using Ids = std::vector<std::int32_t>;

constexpr int kJournalList = 40;
constexpr int kPayrollList = 369;
constexpr std::int32_t kUser = 7;

// The company's financial year 1 runs from 1 July 2004 to 30 June 2005.
constexpr std::int16_t kYearEndMonth = 6;
constexpr std::int16_t kFirstYear = 2005;

class JournalLists : public ListCompanyFile {
 protected:
  void SetUp() override {
    ListCompanyFile::SetUp();
    if (HasFatalFailure()) return;
    company.fiscalEndMonth = kYearEndMonth;
    company.fiscalYear = kFirstYear;
  }
  void TearDown() override {
    access.reset();
    ListCompanyFile::TearDown();
  }

  // Writes the company record and starts the request's file access.
  TransactionListRequest& Start() {
    put(company);
    access = std::make_unique<FileAccess>(fHandle);
    request = std::make_unique<TransactionListRequest>(*access);
    request->parameters.SetUserId(kUser);
    return *request;
  }

  // A line of `group` dated day/month/year, with its financial year and
  // period (13 when `period13`).
  static JournalLine Line(std::int32_t id, std::int32_t group, std::int32_t line, int day, int month, int year,
                          std::int16_t journal = 1, bool period13 = false) {
    JournalLine l;
    l.id = id;
    l.group = group;
    l.line = line;
    l.day = DayNumber(day, month, year);
    l.journal = journal;
    auto const [financial_year, period] = fiscalYearAndPeriod(year, month, kYearEndMonth, kFirstYear);
    l.year = static_cast<std::int16_t>(financial_year);
    l.period = static_cast<std::int16_t>(period13 ? 13 : period);
    if (period13) l.flags |= 0x0040;
    return l;
  }

  static void FinancialYearOne(TransactionListUIData& p, bool to_period13 = false) {
    p.SetFromDate(CAccountingDate(DayNumber(1, 7, 2004), false));
    p.SetToDate(CAccountingDate(DayNumber(30, 6, 2005), to_period13));
  }

  void RestrictWindows(std::vector<int> windows) {
    RestrictedWindows r;
    r.id = 2;
    r.userId = kUser;
    r.windows = std::move(windows);
    put(r);
  }

  // Where a build leaves the connection's walks of the lines and the errors
  // (the access's, which the client is answered, and the connection's, which
  // it may ask for next): the finds that follow start there.
  std::vector<std::int32_t> Standing(TransactionListRequest const& r) {
    std::vector<std::int32_t> at{r.error, DMGetError(fHandle)};
    for (int index = 0; index <= state().GetMemFCB(7).GetIndexCount(); ++index) {
      at.push_back(r.access.GetCurrentIndexPosition(7, index));
    }
    return at;
  }

  CompanyRecord company;
  std::unique_ptr<FileAccess> access;
  std::unique_ptr<TransactionListRequest> request;
};

// Journal 1 holds three transactions of financial year 1 (groups 10, 20
// and 30), one dated in its period 13 (group 60), one before and one after
// the year; journal 2 one in the year (group 40).
class JournalList : public JournalLists {
 protected:
  void WriteJournal() {
    struct Row {
      std::int32_t id, group, line;
      int day, month, year;
      std::int16_t journal;
      bool period13;
      std::int16_t window;
      std::int32_t card;
      const char* idText;
    };
    const Row rows[] = {
        {101, 10, 0, 10, 8, 2004, 1, false, 19, 900, "10"},  {102, 10, 1, 10, 8, 2004, 1, false, 19, 900, "10"},
        {103, 10, 2, 10, 8, 2004, 1, false, 19, 900, "10"},  {201, 20, 0, 20, 9, 2004, 1, false, 22, 901, "20"},
        {202, 20, 1, 20, 9, 2004, 1, false, 22, 901, "20"},  {301, 30, 0, 5, 10, 2004, 1, false, 0, 0, "30"},
        {401, 40, 0, 10, 8, 2004, 2, false, 0, 0, "40"},     {501, 50, 0, 1, 6, 2004, 1, false, 0, 0, "50"},
        {601, 60, 0, 30, 6, 2005, 1, true, 0, 0, "60"},      {701, 70, 0, 1, 8, 2005, 1, false, 0, 0, "70"},
    };
    for (const Row& r : rows) {
      JournalLine l = Line(r.id, r.group, r.line, r.day, r.month, r.year, r.journal, r.period13);
      l.window = r.window;
      l.card = r.card;
      l.idText = r.idText;
      put(l);
    }
    KindCard a;
    a.id = 900;
    a.customLists[1] = 77;
    put(a);
    KindCard b;
    b.id = 901;
    b.customLists[1] = 78;
    put(b);
  }
};

TEST_F(JournalList, OneJournalWithGroupMarkers) {
  WriteJournal();
  TransactionListRequest& r = Start();
  r.parameters.SetJournalId(1);
  r.parameters.SetIsExtra(true);
  FinancialYearOne(r.parameters);
  EXPECT_EQ(r.Build(kJournalList), (Ids{-101, 101, 102, 103, 0, -201, 201, 202, 0, -301, 301, 0}));
  EXPECT_TRUE(r.built);

  r.parameters.SetIsExtra(false);
  EXPECT_EQ(r.Build(kJournalList), (Ids{101, 102, 103, 201, 202, 301}));
}

TEST_F(JournalList, PeriodThirteenOnlyWithTheToDatesFlag) {
  WriteJournal();
  TransactionListRequest& r = Start();
  r.parameters.SetIsExtra(false);
  for (int journal : {1, 6}) {
    SCOPED_TRACE(journal);
    r.parameters.SetJournalId(journal);
    FinancialYearOne(r.parameters, false);
    Ids plain = journal == 1 ? Ids{101, 102, 103, 201, 202, 301} : Ids{101, 102, 103, 201, 202, 301, 401};
    EXPECT_EQ(r.Build(kJournalList), plain);
    FinancialYearOne(r.parameters, true);
    plain.push_back(601);
    EXPECT_EQ(r.Build(kJournalList), plain);
  }
}

TEST_F(JournalList, EveryJournalInTransactionOrder) {
  WriteJournal();
  TransactionListRequest& r = Start();
  r.parameters.SetJournalId(6);
  r.parameters.SetIsExtra(true);
  FinancialYearOne(r.parameters);
  // Index 2 puts journal 2's group 40 after journal 1's group 30.
  EXPECT_EQ(r.Build(kJournalList), (Ids{-101, 101, 102, 103, 0, -201, 201, 202, 0, -301, 301, 0, -401, 401, 0}));
}

TEST_F(JournalList, IdentifierRangeInBothWalks) {
  WriteJournal();
  TransactionListRequest& r = Start();
  r.parameters.SetIsExtra(false);
  FinancialYearOne(r.parameters);
  r.parameters.SetFromIdString(CKVString("20"));
  r.parameters.SetToIdString(CKVString("20"));
  r.parameters.SetJournalId(1);
  EXPECT_EQ(r.Build(kJournalList), (Ids{201, 202})) << "key walk";
  r.parameters.SetJournalId(6);
  EXPECT_EQ(r.Build(kJournalList), (Ids{201, 202})) << "record walk";
}

TEST_F(JournalList, RestrictedWindowOnlyWhenAsked) {
  WriteJournal();
  RestrictWindows({22});
  TransactionListRequest& r = Start();
  r.parameters.SetJournalId(1);
  r.parameters.SetIsExtra(true);
  FinancialYearOne(r.parameters);
  r.parameters.SetCheckIfPasswordRestricted(true);
  EXPECT_EQ(r.Build(kJournalList), (Ids{-101, 101, 102, 103, 0, -301, 301, 0}));
  // Without the client's request the journal shows every window.
  r.parameters.SetCheckIfPasswordRestricted(false);
  EXPECT_EQ(r.Build(kJournalList), (Ids{-101, 101, 102, 103, 0, -201, 201, 202, 0, -301, 301, 0}));
}

TEST_F(JournalList, CustomListOfTheCardAppliesToOneJournal) {
  WriteJournal();
  TransactionListRequest& r = Start();
  r.parameters.SetJournalId(1);
  r.parameters.SetIsExtra(false);
  FinancialYearOne(r.parameters);
  r.parameters.SetSearchCustomList2RecordId(77);
  // Group 20's card is on custom list 78; group 30 has no card.
  EXPECT_EQ(r.Build(kJournalList), (Ids{101, 102, 103, 301}));
  r.parameters.SetSearchCustomList2RecordId(0);
  r.parameters.SetSearchCustomList1RecordId(5);
  EXPECT_EQ(r.Build(kJournalList), (Ids{301}));
}

// One journal's lines are read in file order after the walk of their keys
// wherever the keys cannot tell the list; bound 0 keeps the record walk in
// index order, and a bound below the journal's lines gives the file order up
// after that many keys. Every road lists the same lines in the same order,
// leaves the walks of the lines and the errors where the record walk leaves
// them, logs nothing and reads no line more.
TEST_F(JournalList, FileOrderAndIndexOrderListTheSame) {
  WriteJournal();
  // Written after the others but dated before them, so that file and index
  // order differ; journal 3 comes last in index 4, so that its walk runs off
  // the index's end.
  struct Later {
    std::int32_t id, group, line;
    int day, month, year;
    std::int16_t journal, window;
    std::int32_t card;
  };
  const Later later[] = {{111, 11, 0, 2, 8, 2004, 1, 0, 901},  {112, 11, 1, 2, 8, 2004, 1, 22, 901},
                         {113, 12, 0, 5, 7, 2004, 1, 0, 900},  {114, 12, 1, 5, 7, 2004, 1, 19, 900},
                         {801, 80, 0, 3, 3, 2005, 3, 0, 900},  {802, 80, 1, 3, 3, 2005, 3, 22, 0},
                         {811, 81, 0, 1, 9, 2004, 3, 0, 901}};
  for (const Later& l : later) {
    JournalLine line = Line(l.id, l.group, l.line, l.day, l.month, l.year, l.journal);
    line.window = l.window;
    line.card = l.card;
    line.idText = std::to_string(l.group);
    put(line);
  }
  RestrictWindows({22});
  TransactionListRequest& r = Start();
  FinancialYearOne(r.parameters);
  struct Case {
    char const* name;
    int journal;
    bool markers;
    bool checkWindows;
    std::int32_t customList2;
    char const* ids;  // the id range, from and to, "" for none
    bool idZero;      // a line without an identifier in the journal's dates
    Ids expected;
  };
  const Case cases[] = {
      {"windows checked", 1, true, true, 0, "", false,
       {-113, 113, 114, 0, -111, 111, 0, -101, 101, 102, 103, 0, -301, 301, 0}},
      {"a custom list", 1, false, false, 77, "", false, {113, 114, 101, 102, 103, 301}},
      {"an id range", 1, false, true, 0, "11", false, {111}},
      {"the last journal", 3, true, true, 0, "", false, {-811, 811, 0, -801, 801, 0}},
      {"a journal of no line", 4, false, true, 0, "", false, {}},
      {"a line without an identifier", 1, false, true, 0, "", true, {113, 114, 111}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.idZero) {
      // Between groups 11 and 10 in index 4: the record walk ends there.
      JournalLine line = Line(0, 15, 0, 7, 8, 2004, 1);
      line.idText = "15";
      write(line.image(), 1500);
    }
    r.parameters.SetJournalId(c.journal);
    r.parameters.SetIsExtra(c.markers);
    r.parameters.SetCheckIfPasswordRestricted(c.checkWindows);
    r.parameters.SetSearchCustomList2RecordId(c.customList2);
    r.parameters.SetFromIdString(CKVString(c.ids));
    r.parameters.SetToIdString(CKVString(c.ids));
    r.fileOrderMost = 0;
    DMResetCounters();
    Ids const walked = r.Build(kJournalList);
    std::uint64_t const walkReads = DMReadCounters().recordsRead;
    std::vector<std::int32_t> const walkStanding = Standing(r);
    ASSERT_TRUE(r.built);
    EXPECT_EQ(walked, c.expected);
    for (std::size_t most : {std::size_t{1}, std::size_t{3}, ListBuilder::kFileOrderMostRecords}) {
      SCOPED_TRACE(most);
      r.fileOrderMost = most;
      DMResetCounters();
      EXPECT_EQ(r.Build(kJournalList), walked);
      EXPECT_TRUE(r.built);
      EXPECT_EQ(r.log, "");
      EXPECT_EQ(Standing(r), walkStanding);
      // Each line is read once either way; the record walk reads the line
      // after the journal's too, to see that it is past the range.
      if (most == ListBuilder::kFileOrderMostRecords && !c.idZero && !walked.empty()) {
        EXPECT_LE(DMReadCounters().recordsRead, walkReads);
        EXPECT_GT(DMReadCounters().keysStepped, 0u) << "the keys were walked first";
      }
    }
  }
}

TEST_F(JournalList, MarkedListIgnoresClientSortKeys) {
  WriteJournal();
  TransactionListRequest& r = Start();
  r.parameters.SetJournalId(1);
  r.parameters.SetIsExtra(true);
  FinancialYearOne(r.parameters);
  r.sorter.SetFileId(7);
  ASSERT_TRUE(r.sorter.AddSort(3703));
  EXPECT_EQ(r.Build(kJournalList), (Ids{-101, 101, 102, 103, 0, -201, 201, 202, 0, -301, 301, 0}));
  EXPECT_TRUE(r.built);
  EXPECT_EQ(r.SortKeys(), (Ids{3703})) << "the keys go back as when no sort runs";
  EXPECT_EQ(r.LogLines(), 1) << r.log;
  EXPECT_NE(r.log.find("BuildTransactionList"), std::string::npos) << r.log;
}

// A sort after a walk that reads the lines takes its keys from the records
// the walk read: sorting adds only the hold of the list's last element, so
// that the file ends where it did. (A window restriction that hides none of
// these lines makes the every-journal list read its lines.)
TEST_F(JournalList, ASortAfterTheWalkReadsNoRecordAgain) {
  WriteJournal();
  RestrictWindows({35});
  TransactionListRequest& r = Start();
  r.parameters.SetJournalId(6);
  r.parameters.SetIsExtra(false);
  r.parameters.SetCheckIfPasswordRestricted(true);
  FinancialYearOne(r.parameters);
  auto readsOf = [&](Ids& ids) {
    DMResetCounters();
    ids = r.Build(kJournalList);
    return DMReadCounters().recordsRead;
  };
  Ids walked;
  std::uint64_t const unsorted = readsOf(walked);
  EXPECT_EQ(walked, (Ids{101, 102, 103, 201, 202, 301, 401}));
  r.sorter.SetFileId(7);
  ASSERT_TRUE(r.sorter.AddSort(3691));  // the line's date: latest transactions last
  EXPECT_GT(unsorted, walked.size());
  Ids sorted;
  EXPECT_EQ(readsOf(sorted), unsorted + 1);
  EXPECT_EQ(sorted, (Ids{101, 102, 103, 401, 201, 202, 301}));
}

TEST_F(JournalList, NothingForANegativeJournalOrAnEmptyRange) {
  WriteJournal();
  TransactionListRequest& r = Start();
  FinancialYearOne(r.parameters);
  r.parameters.SetJournalId(-1);
  EXPECT_EQ(r.Build(kJournalList), Ids{});
  EXPECT_TRUE(r.built);
  r.parameters.SetJournalId(1);
  r.parameters.SetFromDate(CAccountingDate(DayNumber(2, 7, 2004), false));
  r.parameters.SetToDate(CAccountingDate(DayNumber(1, 7, 2004), false));
  EXPECT_EQ(r.Build(kJournalList), Ids{});
}

// The two walks agree on a generated ledger: restrictions that hide no line
// make the builder read every record, and the list must not change.
TEST_F(JournalLists, KeyWalkAndRecordWalkAgree) {
  generateLedger(36, 6, 8, 200, kYearEndMonth, kFirstYear);
  RestrictWindows({19});
  access = std::make_unique<FileAccess>(fHandle);
  TransactionListRequest r(*access);
  r.parameters.SetUserId(kUser);
  r.parameters.SetJournalId(0);
  r.parameters.SetIsExtra(true);
  FinancialYearOne(r.parameters);
  const Ids by_keys = r.Build(kJournalList);
  r.parameters.SetCheckIfPasswordRestricted(true);
  const Ids by_records = r.Build(kJournalList);
  EXPECT_GT(by_keys.size(), 20u);
  EXPECT_EQ(by_keys, by_records);
}

// Every journal from the keys of index 4 gives the list the walk of index 2
// gives reading each line: lines of many journals (one of them 0xFFFF, last
// in index 4), groups written out of their order, dates either side of the
// range, on its first day and in period 13, a few id texts; with and
// without markers and an id range.
TEST_F(JournalLists, EveryJournalFromTheKeysIsTheRecordWalksList) {
  std::mt19937 random(46);
  constexpr std::int16_t kJournals[] = {0, 1, 2, 5, 7, 300, -1};
  std::vector<std::int32_t> groups(90);
  for (std::size_t g = 0; g < groups.size(); ++g) groups[g] = static_cast<std::int32_t>(g + 1);
  std::shuffle(groups.begin(), groups.end(), random);
  std::int32_t id = 1000;
  for (std::int32_t group : groups) {
    std::int16_t const journal = kJournals[random() % std::size(kJournals)];
    int const month = 1 + static_cast<int>(random() % 12);
    int const year = 2004 + static_cast<int>(random() % 2);
    bool const period13 = month == 6 && year == 2005 && random() % 2 == 0;
    int const lines = 1 + static_cast<int>(random() % 3);
    for (int l = 0; l < lines; ++l) {
      JournalLine line = Line(id++, group, l, 1 + static_cast<int>(random() % 28), month, year, journal, period13);
      line.idText = std::to_string(random() % 10);
      put(line);
    }
  }
  // On the range's first day, its id text below the fill of a seek.
  JournalLine first_day = Line(id, 95, 0, 1, 7, 2004, 2);
  first_day.idText = "4";
  put(first_day);
  RestrictWindows({19});  // a restriction that hides none of these lines
  TransactionListRequest& r = Start();
  r.parameters.SetJournalId(6);
  struct Case {
    bool markers;
    char const* fromId;
    char const* toId;
    bool toPeriod13;
  };
  for (Case const& c : {Case{false, "", "", false}, Case{true, "", "", false}, Case{false, "4", "4", false},
                        Case{true, "4", "4", false}, Case{true, "", "", true}, Case{true, "2", "", true}}) {
    SCOPED_TRACE(testing::Message() << c.markers << " " << c.fromId << ".." << c.toId << " " << c.toPeriod13);
    r.parameters.SetIsExtra(c.markers);
    r.parameters.SetFromIdString(CKVString(c.fromId));
    r.parameters.SetToIdString(CKVString(c.toId));
    FinancialYearOne(r.parameters, c.toPeriod13);
    r.parameters.SetCheckIfPasswordRestricted(false);
    DMResetCounters();
    Ids const by_keys = r.Build(kJournalList);
    std::uint64_t const key_reads = DMReadCounters().recordsRead;
    r.parameters.SetCheckIfPasswordRestricted(true);
    DMResetCounters();
    Ids const by_records = r.Build(kJournalList);
    std::uint64_t const record_reads = DMReadCounters().recordsRead;
    EXPECT_EQ(by_keys, by_records);
    // (The fixture's collating table reverses the order of characters: "4"
    // comes before "2".)
    bool const first_day_in_range = std::string_view(c.fromId) != "2";
    EXPECT_EQ(std::find(by_keys.begin(), by_keys.end(), id) != by_keys.end(), first_day_in_range);
    EXPECT_GT(by_keys.size(), 5u);
    EXPECT_LT(key_reads, 5u) << "the keys read no line";
    EXPECT_GT(record_reads, 100u);
  }
}

// ---- List 369 -------------------------------------------------------------------

// One line per rule of the payroll list, in index-2 order; each either
// stays or is left out by the rule its comment names.
class PayrollJournal : public JournalLists {
 protected:
  void WritePayroll() {
    company.payrollWages = 1003;
    struct Category {
      std::int32_t id;
      std::uint16_t type;
      bool printable;
      std::uint16_t expense;
    };
    const Category categories[] = {{1001, 10, true, 0}, {1002, 38, true, 0}, {1003, 50, true, 0},
                                   {1004, 50, false, 0}, {1005, 205, true, 1}, {1006, 205, false, 0},
                                   {1007, 41, true, 0}};
    for (const Category& c : categories) {
      PayrollCategory p;
      p.id = c.id;
      p.type = c.type;
      p.flags = static_cast<std::uint16_t>((c.printable ? 1 : 0) | (c.expense << 3));
      put(p);
    }
    struct Row {
      std::int32_t id;
      std::int16_t kind;
      std::int32_t category;
      bool flag8;
      std::int32_t card;
    };
    const Row rows[] = {
        {1, 112, 1001, false, 900},  // rule 1: not a payroll line
        {2, 113, 1002, true, 900},   // rule 2: type 38 flagged, report 108
        {3, 113, 1001, false, 902},  // rule 3: card not chosen
        {4, 113, 1003, false, 900},  // rule 4, en_CA: the wages category
        {5, 113, 1004, false, 900},  // rule 4, elsewhere: type 50 not printable
        {6, 113, 1005, true, 900},   // rule 5: an expense contribution, flagged
        {7, 113, 1006, false, 900},  // rule 5: type 205 not printable
        {8, 113, 1007, false, 900},  // rule 6: type 41 unflagged, report 108
        {9, 113, 1007, true, 900},   // stays
        {10, 113, 1001, false, 900}, // stays
    };
    for (const Row& r : rows) {
      JournalLine l = Line(r.id, r.id, 0, 15, 9, 2004, 1);
      l.kind = r.kind;
      l.category = r.category;
      l.card = r.card;
      if (r.flag8) l.flags |= 0x0008;
      put(l);
    }
  }
};

TEST_F(PayrollJournal, OneLinePerRuleInTwoRegions) {
  WritePayroll();
  struct Case {
    std::uint16_t country;
    int report;
    Ids expected;
  };
  const Case cases[] = {
      {0, 108, {4, 9, 10}},                  // en_US
      {82, 108, {5, 9, 10}},                 // en_CA
      {0, 81, {2, 4, 5, 6, 7, 8, 9, 10}},    // report 81 shows unprintable categories
  };
  TransactionListRequest& r = Start();
  r.parameters.SetIsExtra(false);
  r.parameters.SetJournalId(6);
  FinancialYearOne(r.parameters);
  ASSERT_TRUE(r.parameters.GetDisjointLists().AddList(0, lists_testing::ListOf({900})));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "country " << c.country << " report " << c.report);
    state().SetCountryCode(c.country);
    r.parameters.SetReportId(c.report);
    EXPECT_EQ(r.Build(kPayrollList), c.expected);
  }
  // One journal: the record walk of index 4 applies the same rules.
  state().SetCountryCode(0);
  r.parameters.SetReportId(108);
  r.parameters.SetJournalId(1);
  EXPECT_EQ(r.Build(kPayrollList), (Ids{4, 9, 10}));
}

// ---- Bank register ------------------------------------------------------------------

class BankRegister : public JournalLists {
 protected:
  static constexpr std::int32_t kBank = 100;

  // Lines of account 100 (and two of other accounts) through financial
  // year 1; flagged lines (0x0001) are compared with the line before them.
  void WriteRegister() {
    struct Row {
      std::int32_t id, group, line, account;
      int day, month, year;
      std::uint16_t flags;
      std::int32_t link128;
      std::int16_t window;
    };
    const Row rows[] = {
        {11, 10, 0, kBank, 1, 8, 2004, 0, 5, 0},    {12, 10, 1, kBank, 1, 8, 2004, 1, 0, 0},  // left out
        {21, 20, 0, 200, 2, 8, 2004, 0, 5, 0},      {22, 20, 1, kBank, 2, 8, 2004, 1, 0, 0},  // other account
        {31, 30, 0, kBank, 3, 8, 2004, 0, 0, 0},    {32, 30, 1, kBank, 3, 8, 2004, 1, 0, 0},  // no link
        {41, 40, 0, kBank, 4, 8, 2004, 1, 0, 0},                                              // other group
        {61, 60, 0, kBank, 5, 8, 2004, 0, 0, 22},   {91, 90, 0, kBank, 6, 8, 2004, 0, 0, -1},
        {96, 95, 0, kBank, 7, 8, 2004, 0, 0, 300},  {71, 70, 0, kBank, 1, 7, 2005, 0, 0, 0},  // after the year
        {81, 80, 0, kBank, 1, 6, 2004, 0, 0, 0},                                              // before it
    };
    for (const Row& r : rows) {
      JournalLine l = Line(r.id, r.group, r.line, r.day, r.month, r.year, 0);
      l.account = r.account;
      l.flags = r.flags;
      l.link128 = r.link128;
      l.window = r.window;
      put(l);
    }
  }
};

TEST_F(BankRegister, FlaggedLineRepeatingTheLineBeforeIsLeftOut) {
  WriteRegister();
  TransactionListRequest& r = Start();
  r.parameters.SetFilterByRecordId(kBank);
  r.parameters.SetSortBy(5);
  FinancialYearOne(r.parameters);
  EXPECT_EQ(r.Build(238), (Ids{11, 22, 31, 32, 41, 61, 91, 96}));
  EXPECT_TRUE(r.built);
  EXPECT_EQ(r.log, "");
}

TEST_F(BankRegister, ItsOwnSortReadsNoRecordAgain) {
  WriteRegister();
  TransactionListRequest& r = Start();
  r.parameters.SetFilterByRecordId(kBank);
  FinancialYearOne(r.parameters);
  auto readsOf = [&](int sort_by) {
    r.sorter.Empty();
    r.parameters.SetSortBy(sort_by);
    DMResetCounters();
    EXPECT_EQ(r.Build(238).size(), 8u);
    return DMReadCounters().recordsRead;
  };
  // "sortBy" 5 adds no key; 0 adds five, read from the walked lines (and
  // the hold of the list's last element).
  std::uint64_t const unsorted = readsOf(5);
  EXPECT_EQ(readsOf(0), unsorted + 1);
  EXPECT_EQ(r.SortKeys().size(), 0u) << "the sort ran and emptied the sorter";
}

// The register reads its lines in file order after the walk of their keys;
// bound 0 keeps it to the record walk in index order, and a bound below the
// account's lines makes it give the file order up after that many keys.
// Every road lists the same lines in the same order.
TEST_F(BankRegister, FileOrderAndIndexOrderListTheSame) {
  WriteRegister();
  // Written after the others but dated before most of them, so that file
  // and index order differ; 14 and 15 tie with each other on every key
  // field before the identifier, and 16 is flagged and repeats 15.
  const std::int32_t later[][5] = {{13, 13, 0, 1, 0}, {14, 14, 0, 5, 0}, {15, 14, 1, 5, 0}, {16, 14, 2, 5, 1}};
  for (auto const& [id, group, line, day, flags] : later) {
    JournalLine l = Line(id, group, line, day, 8, 2004, 0);
    l.account = kBank;
    l.flags = static_cast<std::uint16_t>(flags);
    l.link128 = id == 15 ? 5 : 0;
    put(l);
  }
  TransactionListRequest& r = Start();
  r.parameters.SetSortBy(5);
  FinancialYearOne(r.parameters);
  struct Case {
    char const* name;
    std::int32_t account;
    std::int32_t deleteFirst;  // 0: none
    bool restrict22;
  };
  const Case cases[] = {
      {"the busy account", kBank, 0, false},
      {"an account of one line", 200, 0, false},
      {"an account without lines", 300, 0, false},
      {"a deleted line", kBank, 31, false},
      {"the first line deleted", kBank, 11, false},
      {"window 22 restricted", kBank, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.deleteFirst != 0) {
      MEMFCB& block = state().GetMemFCB(7);
      std::uint8_t key[4];
      codec::store_be32(key, static_cast<std::uint32_t>(c.deleteFirst));
      std::vector<std::uint8_t> buffer(8192);
      std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
      std::uint32_t at = 0;
      ASSERT_EQ(block.FindRecord(kFindEqual, 1, key, buffer.data(), &length, false, &at, false, 0).fErrorCode, 0);
      const DMIsamLockHold lock(state());
      ASSERT_EQ(block.RemoveRecord(at).fErrorCode, 0);
    }
    if (c.restrict22) RestrictWindows({22});
    r.parameters.SetFilterByRecordId(c.account);
    const auto standing = [&] { return Standing(r); };
    r.fileOrderMost = 0;
    DMResetCounters();
    Ids const walked = r.Build(238);
    std::uint64_t const walkReads = DMReadCounters().recordsRead;
    std::vector<std::int32_t> const walkStanding = standing();
    ASSERT_TRUE(r.built);
    if (c.account == kBank) {
      EXPECT_GE(walked.size(), 6u);
    }
    for (std::size_t most : {std::size_t{1}, std::size_t{3}, ListBuilder::kFileOrderMostRecords}) {
      SCOPED_TRACE(most);
      r.fileOrderMost = most;
      DMResetCounters();
      EXPECT_EQ(r.Build(238), walked);
      EXPECT_TRUE(r.built);
      EXPECT_EQ(r.log, "");
      EXPECT_EQ(standing(), walkStanding);
      // Each line is read once either way; the record walk reads the
      // line after the account's too, to see that it is past the range.
      if (most == ListBuilder::kFileOrderMostRecords) {
        EXPECT_LE(DMReadCounters().recordsRead, walkReads);
      }
    }
  }
  // By day: 12 lost the line it repeated, 61 is in window 22, 16 repeats 15.
  EXPECT_EQ(r.Build(238), (Ids{12, 13, 22, 32, 41, 14, 15, 91, 96})) << "what is left of the register";
}

TEST_F(BankRegister, RestrictedWindowsAlwaysApply) {
  WriteRegister();
  RestrictWindows({22});
  TransactionListRequest& r = Start();
  r.parameters.SetFilterByRecordId(kBank);
  r.parameters.SetSortBy(5);
  FinancialYearOne(r.parameters);
  // Windows -1 and 300 are no windows the set can hold.
  EXPECT_EQ(r.Build(238), (Ids{11, 22, 31, 32, 41, 91, 96}));
}

TEST_F(BankRegister, SortKeysBySortBy) {
  struct Case {
    int sortBy;
    Ids keys;
    bool logged;
  };
  const Case cases[] = {
      {0, {26087, 3703, 3702, 3691, 3712}, false}, {1, {3703, 3702, 3691, 3712, 26087}, false},
      {2, {}, true},                               {3, {}, true},
      {4, {}, true},                               {5, {}, false},
      {6, {27734, 3691, 26087}, false},            {7, {27739, 3691, 26087}, false},
      {8, {27738, 3691, 26087}, false},            {9, {3785, 3677, 3691, 26087}, false},
      {10, {3784, 3677, 3691, 26087}, false},      {11, {}, true},
  };
  TransactionListRequest& r = Start();
  FinancialYearOne(r.parameters);
  r.parameters.SetFilterByRecordId(kBank);  // an account without lines: the sorter keeps its keys
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sortBy);
    r.sorter.Empty();
    r.parameters.SetSortBy(c.sortBy);
    EXPECT_EQ(r.Build(238), Ids{});
    EXPECT_EQ(r.SortKeys(), c.keys);
    EXPECT_EQ(r.sorter.GetFileId(), 7);
    if (c.logged) {
      EXPECT_NE(r.log.find("BuildBankRegisterList: Unhandled sort type encountered. Add type " +
                           std::to_string(c.sortBy)),
                std::string::npos)
          << r.log;
    } else {
      EXPECT_EQ(r.log, "");
    }
  }
}

TEST_F(BankRegister, NoAccountOrNoDateBuildsNothing) {
  WriteRegister();
  TransactionListRequest& r = Start();
  r.parameters.SetSortBy(0);
  FinancialYearOne(r.parameters);
  EXPECT_EQ(r.Build(238), Ids{});
  EXPECT_EQ(r.SortKeys(), Ids{}) << "no account: no sort key";
  r.parameters.SetFilterByRecordId(kBank);
  r.parameters.SetFromDate(CAccountingDate());
  EXPECT_EQ(r.Build(238), Ids{});
  EXPECT_EQ(r.SortKeys(), Ids{});
  EXPECT_TRUE(r.built);
}

}  // namespace
