/*
 * Builds register, receivables, payables and recurring lists through TransactionListRequest::Build
 * and compares the ids that come back with those a small company file should give. The fixture
 * puts cards, sales and recurring entries first, then opens the access and makes one request over
 * it. A test sets the request's parameters, calls Build with a list number, and may then look at
 * built, error, the sorter and the criteria. Parameters and criteria stay in the request from one
 * Build to the next, so the order of the calls within a test matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "lists/access/file_access.h"
#include "lists/records/list_errors.h"
#include "lists/request/comparison_criteria.h"
#include "lists/tests/support/built_list.h"
#include "lists/tests/support/journal_records.h"
#include "lists/tests/support/list_company_file.h"

namespace {

using Ids = std::vector<std::int32_t>;

constexpr int kSalesRegister = 206;
constexpr int kPurchasesRegister = 207;
constexpr int kReceivables = 38;
constexpr int kPayables = 39;
constexpr int kRecurring = 29;
constexpr std::int32_t kUser = 7;

CAccountingDate Date(int day, int month, int year, bool period13 = false) {
  return CAccountingDate(DayNumber(day, month, year), period13);
}

// Customers 900 to 902 and supplier 950; sales 1 to 5 and 7 of the
// customers with their statuses, purchase 6 of the supplier; recurring
// sales (member file 21) and recurring cash entries (member file 8).
class RegisterLists : public ListCompanyFile {
 protected:
  void SetUp() override {
    ListCompanyFile::SetUp();
    // A fatal failure in the base SetUp only returns from that function; without this check the
    // puts below would still run on a company file that was not set up.
    if (HasFatalFailure()) return;
    put(CompanyRecord{});
    for (std::int32_t id : {900, 901, 902}) put(KindCard{id, 15, "", {0, 0, 0}});
    put(KindCard{950, 16, "", {0, 0, 0}});
    struct Row {
      std::int32_t id;
      std::uint16_t kind;
      std::int32_t card;
      std::int16_t status;
      int day, month, year;
    };
    // Sale 5 of 15 August falls between sale 1 of 10 August and sale 2 of 20 August, so a list by
    // day starts 1, 5, 2 and cannot be mistaken for one by id.
    const Row sales[] = {
        {1, 22, 900, 2, 10, 8, 2004}, {2, 22, 900, 3, 20, 8, 2004}, {3, 22, 901, 4, 1, 9, 2004},
        {4, 22, 900, 3, 1, 3, 2006},  {5, 22, 900, 1, 15, 8, 2004}, {7, 22, 900, 4, 5, 9, 2004},
        {6, 23, 950, 2, 12, 8, 2004},
    };
    for (const Row& s : sales) {
      Sale sale;
      sale.id = s.id;
      sale.kind = s.kind;
      sale.card = s.card;
      sale.status = s.status;
      sale.day = DayNumber(s.day, s.month, s.year);
      put(sale);
    }
    // The second value, 30 or 31, decides between the sales and the purchases register. Templates
    // with 3 as their third value, 12 and 13, are listed only with time billing.
    put(RecurringSale{11, 30, 1, ""});
    put(RecurringSale{12, 30, 3, ""});
    put(RecurringSale{13, 31, 3, ""});
    // Recurring cash: owner window 22 (journal 3) or 23; 56 set on entry 22.
    put(RecurringCash{21, 900, 21, 0, 22, ""});
    put(RecurringCash{22, 900, 22, 5, 22, ""});
    put(RecurringCash{23, 900, 23, 0, 23, ""});
    put(RecurringCash{24, 950, 24, 0, 22, ""});
    access = std::make_unique<FileAccess>(fHandle);
    request = std::make_unique<TransactionListRequest>(*access);
    request->parameters.SetUserId(kUser);
  }
  void TearDown() override {
    // The request was made from *access, so it goes first, and both go before the base fixture
    // tears down.
    request.reset();
    access.reset();
    ListCompanyFile::TearDown();
  }

  std::unique_ptr<FileAccess> access;
  std::unique_ptr<TransactionListRequest> request;
};

TEST_F(RegisterLists, SalesRegisterWalks) {
  struct Case {
    int list;
    int t;
    int searchBy;  // 0 by kind, else by the card 900
    CAccountingDate from, to;
    Ids expected;
    const char* what;
  };
  const CAccountingDate from = Date(1, 7, 2004);
  const CAccountingDate to = Date(30, 6, 2005);
  const CAccountingDate none;
  // Included types 2 to 5 select the status one below them: type 4 gives status 3, which sales 2
  // and 4 have, and lists both although the range lies in 2010. Type 0 takes every status and does
  // keep to the dates. Types 7 and -1 list nothing but still count as built, as the loop checks
  // for each row.
  const Case cases[] = {
      {kSalesRegister, 0, 0, from, to, {1, 5, 2, 3, 7}, "every status, by day: 4 is after the range"},
      {kSalesRegister, 0, 0, none, none, {1, 5, 2, 3, 7, 4}, "no date filters"},
      {kSalesRegister, 0, 0, from, none, {1, 5, 2, 3, 7, 4}, "from-date only"},
      {kPurchasesRegister, 0, 0, from, to, {6}, "purchases"},
      {kSalesRegister, 2, 0, from, to, {5}, "status 1"},
      {kSalesRegister, 4, 0, Date(1, 1, 2010), Date(2, 1, 2010), {2, 4}, "status 3, dates ignored"},
      {kSalesRegister, 5, 0, from, to, {3, 7}, "status 4"},
      {kSalesRegister, 4, 1, Date(1, 1, 2010), Date(2, 1, 2010), {2, 4}, "status 3 of card 900"},
      {kSalesRegister, 3, 1, from, to, {1}, "status 2 of card 900"},
      {kSalesRegister, 7, 0, from, to, {}, "no such type"},
      {kSalesRegister, -1, 0, from, to, {}, "no such type"},
  };
  TransactionListRequest& r = *request;
  // The card id stays set for all rows, yet the walks by kind ignore it: they list sale 3, which
  // belongs to card 901.
  r.parameters.SetFilterByRecordId(900);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    r.parameters.SetIncludedType(c.t);
    r.parameters.SetSearchByType(c.searchBy);
    r.parameters.SetFromDate(c.from);
    r.parameters.SetToDate(c.to);
    EXPECT_EQ(r.Build(c.list), c.expected);
    EXPECT_TRUE(r.built);
    EXPECT_EQ(r.SortKeys(), Ids{});
  }
}

TEST_F(RegisterLists, ReversedDatesBuildOnlyWithThePeriodThirteenToDate) {
  TransactionListRequest& r = *request;
  r.parameters.SetIncludedType(0);
  r.parameters.SetSearchByType(1);
  r.parameters.SetFilterByRecordId(900);
  r.parameters.SetFromDate(Date(20, 8, 2004));
  r.parameters.SetToDate(Date(19, 8, 2004));
  // From 20 August to 19 August is refused before any walk, which the missing sort key shows; an
  // empty list alone could not tell a refusal from a walk that found nothing.
  EXPECT_EQ(r.Build(kSalesRegister), Ids{});
  EXPECT_EQ(r.SortKeys(), Ids{}) << "not built: no sort key";

  // Built: the walk runs (no day lies in the reversed range) and the
  // card walk's sort key is added.
  r.parameters.SetToDate(Date(19, 8, 2004, true));
  // The same two days pass once the to-date carries the period 13 flag. The list is empty here and
  // the key is still in the sorter afterwards, whereas a list with sales in it leaves the sorter
  // empty.
  EXPECT_EQ(r.Build(kSalesRegister), Ids{});
  EXPECT_EQ(r.SortKeys(), Ids{7904});
  EXPECT_EQ(r.sorter.GetFileId(), 15);
}

TEST_F(RegisterLists, CardWalkIsSortedByTheRegisterKey) {
  TransactionListRequest& r = *request;
  r.parameters.SetIncludedType(0);
  r.parameters.SetSearchByType(1);
  r.parameters.SetFilterByRecordId(900);
  r.parameters.SetFromDate(Date(1, 7, 2004));
  r.parameters.SetToDate(Date(30, 6, 2005));
  Ids ids = r.Build(kSalesRegister);
  EXPECT_TRUE(r.built);
  // Only membership is checked, so the ids are put in a fixed order first. Of card 900's five
  // sales, number 4 of March 2006 is out of range.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (Ids{1, 2, 5, 7}));
  EXPECT_EQ(r.SortKeys(), Ids{}) << "the sort ran and emptied the sorter";
}

TEST_F(RegisterLists, RecurringTemplatesNeedTimeBillingForKindThree) {
  TransactionListRequest& r = *request;
  r.parameters.SetIncludedType(6);
  // Reversed dates do not matter to the templates.
  r.parameters.SetFromDate(Date(2, 1, 2010));
  r.parameters.SetToDate(Date(1, 1, 2010));
  r.parameters.SetIsTimeBillingSupported(false);
  // Without time billing 12 drops out of the sales register and 13, the only purchase template,
  // leaves the purchases register empty.
  EXPECT_EQ(r.Build(kSalesRegister), (Ids{11}));
  EXPECT_EQ(r.Build(kPurchasesRegister), Ids{});
  r.parameters.SetIsTimeBillingSupported(true);
  EXPECT_EQ(r.Build(kSalesRegister), (Ids{11, 12}));
  EXPECT_EQ(r.Build(kPurchasesRegister), (Ids{13}));
}

TEST_F(RegisterLists, CardsWithOpenAmounts) {
  TransactionListRequest& r = *request;
  r.parameters.SetIncludedType(0);
  r.parameters.SetIncludeZeroAmounts(false);
  // 901's lowest status from 2 up is 4; 902 has no sale at all.
  EXPECT_EQ(r.Build(kReceivables), (Ids{900}));
  r.parameters.SetIncludeZeroAmounts(true);
  // Zero amounts bring in 901, whose only sale has status 4, but not 902: a card needs at least
  // one sale to be listed.
  EXPECT_EQ(r.Build(kReceivables), (Ids{900, 901}));
  EXPECT_EQ(r.Build(kPayables), (Ids{950}));
}

TEST_F(RegisterLists, OneCardsSalesByStatus) {
  TransactionListRequest& r = *request;
  r.parameters.SetIncludedType(1);
  r.parameters.SetFilterByRecordId(900);
  r.parameters.SetIncludeZeroAmounts(true);
  // Three link lists: status 2, status 3 (by day), status 4; status 1 never.
  EXPECT_EQ(r.Build(kPayables), (Ids{1, 2, 4, 7}));
  r.parameters.SetIncludeZeroAmounts(false);
  // Leaving out zero amounts drops the status 4 list and with it sale 7; sales 1, 2 and 4 have
  // status 2 or 3 and stay.
  EXPECT_EQ(r.Build(kPayables), (Ids{1, 2, 4}));
  r.parameters.SetFilterByRecordId(0);
  EXPECT_EQ(r.Build(kPayables), Ids{});
  r.parameters.SetFilterByRecordId(900);
  r.parameters.SetIncludedType(3);
  EXPECT_EQ(r.Build(kPayables), Ids{});
}

TEST_F(RegisterLists, LinesOfOneRecordHideRestrictedWindows) {
  RestrictedWindows windows;
  windows.id = 2;
  windows.userId = kUser;
  windows.windows = {22};
  put(windows);
  // The three lines differ only in id, group and window. Just the window named in the user's
  // record hides a line; 0 and -1 match no restricted window, so 31 and 33 stay.
  for (auto [id, window] : {std::pair<std::int32_t, std::int16_t>{31, 0}, {32, 22}, {33, -1}}) {
    JournalLine line;
    line.id = id;
    line.group = id;
    line.link52 = 900;
    line.window = window;
    put(line);
  }
  access = std::make_unique<FileAccess>(fHandle);
  TransactionListRequest r(*access);
  r.parameters.SetUserId(kUser);
  r.parameters.SetIncludedType(2);
  r.parameters.SetFilterByRecordId(900);
  EXPECT_EQ(r.Build(kReceivables), (Ids{31, 33}));
}

TEST_F(RegisterLists, RecurringCashTakesTheJournalsWindow) {
  TransactionListRequest& r = *request;
  r.parameters.SetListsFileId(8);
  r.parameters.SetJournalId(3);
  r.parameters.SetWindowOwnerId(-1);
  // Entry 22 has a value at 56; 23 belongs to window 23.
  EXPECT_EQ(r.Build(kRecurring), (Ids{21, 24}));
  // Build writes the window it found for journal 3 back into the parameters, in place of the -1
  // set above.
  EXPECT_EQ(r.parameters.GetWindowOwnerId(), 22);
  // Fatal, because the lines below read comparison 0 and would have nothing to look at if Build
  // had added none.
  ASSERT_EQ(r.criteria.GetCriteriaCount(), 1);
  const DataField& own = r.criteria.GetDataField(r.criteria.GetComparison(0).theField);
  EXPECT_EQ(own.theFile, 8);
  EXPECT_EQ(own.theDisp, 56);
  EXPECT_EQ(own.theType, kDataTypeRecordId);
}

TEST_F(RegisterLists, RecurringCashOfEveryJournalByName) {
  TransactionListRequest& r = *request;
  r.parameters.SetListsFileId(8);
  r.parameters.SetJournalId(6);
  r.parameters.SetWindowOwnerId(-1);
  // Journal 6 sets no bound on the window, so 23 joins the list, while 22 is still kept out by its
  // value at 56.
  EXPECT_EQ(r.Build(kRecurring), (Ids{21, 23, 24}));
  EXPECT_EQ(r.parameters.GetWindowOwnerId(), -1);
}

TEST_F(RegisterLists, ClientLinkCriteriaKeepTheirDataFields) {
  TransactionListRequest& r = *request;
  // Customers only: the entry's card (36), followed to member file 11, is of
  // kind 15. The client's three data fields leave field 3 as the first free.
  ComparisonCriteria& c = r.criteria;
  c.SetDataField(0, 8, ComparisonCriteria::kUnlinkedDataField, 36, 0, kDataTypeRecordId);
  // No criterion uses field 1, but it still takes a slot: the next free field is counted from the
  // fields set, not from those in use.
  c.SetDataField(1, 11, 0, 192, 0, kDataTypeRecordId);
  c.SetDataField(2, 11, 0, 12, 0, kDataTypeShort);
  c.SetCriteria(0, 2, kCmprEQ, std::int16_t{15});
  c.SetCriteriaCount(1);
  r.parameters.SetListsFileId(8);
  r.parameters.SetJournalId(3);
  // Entry 24 has the right window but its card 950 is of kind 16, so the client's criterion drops
  // it. Build's own criterion drops 22, and the window drops 23.
  EXPECT_EQ(r.Build(kRecurring), (Ids{21}));
  EXPECT_EQ(c.GetCriteriaCount(), 2);
  EXPECT_EQ(c.GetDataFieldCount(), 4);
  EXPECT_EQ(c.GetDataField(2).theFile, 11);
  EXPECT_EQ(c.GetDataField(2).theDisp, 12);
  EXPECT_EQ(c.GetComparison(1).theField, 3);
  EXPECT_EQ(c.GetDataField(3).theFile, 8);
  EXPECT_EQ(c.GetDataField(3).theDisp, 56);
}

TEST_F(RegisterLists, RecurringSalesOfAJournal) {
  TransactionListRequest& r = *request;
  r.parameters.SetListsFileId(21);
  r.parameters.SetJournalId(0);
  r.parameters.SetIsTimeBillingSupported(false);
  EXPECT_EQ(r.Build(kRecurring), (Ids{11}));
  const Comparison& own = r.criteria.GetComparison(0);
  EXPECT_EQ(own.theRel, kCmprNE);
  EXPECT_EQ(own.theValueSize, 2u);
  EXPECT_EQ(r.criteria.GetDataField(own.theField).theDisp, 80);

  // The criterion added by the Build above is still in the request and would go on hiding template
  // 12.
  r.criteria.EmptyAllCriteria();
  r.parameters.SetIsTimeBillingSupported(true);
  EXPECT_EQ(r.Build(kRecurring), (Ids{11, 12}));
  EXPECT_EQ(r.criteria.GetCriteriaCount(), 0) << "with time billing nothing is added";
  r.parameters.SetJournalId(1);
  EXPECT_EQ(r.Build(kRecurring), (Ids{13}));
  r.parameters.SetListsFileId(7);
  EXPECT_EQ(r.Build(kRecurring), Ids{});
  // A member file that is neither 8 nor 21 gives an empty list that counts as built, unlike the
  // refusal in the next test.
  EXPECT_TRUE(r.built);
}

TEST_F(RegisterLists, RecurringListWithoutRoomForItsCriterionIsRefused) {
  struct Case {
    int criteria;
    int dataFields;
  };
  // Either table being full is enough for a refusal: first the criteria with a single data field,
  // then the data fields with a single criterion.
  for (const Case& k : {Case{ComparisonCriteria::kMaxCriteria, 1}, Case{1, ComparisonCriteria::kMaxDataFields}}) {
    SCOPED_TRACE(testing::Message() << k.criteria << " criteria, " << k.dataFields << " data fields");
    TransactionListRequest r(*access);
    for (int f = 0; f < k.dataFields; ++f) {
      r.criteria.SetDataField(f, 8, ComparisonCriteria::kUnlinkedDataField, 56, 0, kDataTypeRecordId);
    }
    // Values of 0 and 5 at 56 both satisfy "at least 0", so these criteria hide no entry and the
    // empty list can only come from the refusal.
    for (int i = 0; i < k.criteria; ++i) r.criteria.SetCriteria(i, 0, kCmprGE, std::int32_t{0});
    r.criteria.SetCriteriaCount(k.criteria);
    r.parameters.SetListsFileId(8);
    r.parameters.SetJournalId(3);
    EXPECT_EQ(r.Build(kRecurring), Ids{});
    EXPECT_FALSE(r.built);
    EXPECT_EQ(r.error, kListErrorBadCriteria);
    EXPECT_EQ(r.criteria.GetCriteriaCount(), k.criteria) << "the client's criteria stay as sent";
  }
}

}  // namespace
