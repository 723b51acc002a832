/*
 * Runs ListBuilder's six search walks over prepared inquiry lines and checks which ids they list
 * and in what order. Each case is a WalkCase, which run turns into a new access, parameters,
 * criteria, sorter and builder before it calls the walk through a member pointer. Some tests
 * compare with fixed ids. Others compare two ways of getting the same list: key walk against
 * record walk, or one call for several elements against one call for each. The forced walk and the
 * file order bound are set on the builder before the walk starts, and each test ends by checking
 * that nothing is still held.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data_kinds.h"
#include "lists/tests/support/inquiry_records.h"
#include "testing/lists/id_lists.h"

namespace {

using Ids = std::vector<std::int32_t>;
using Walk = ListBuilder::SearchWalkForTesting;
using WalkFunction = void (ListBuilder::*)(ListBuilder::SearchBy const&);

// Pointers to members let a table row name its walk; run applies them to its own builder.
constexpr WalkFunction kAccount = &ListBuilder::BuildSearchByAccountList;
constexpr WalkFunction kCard = &ListBuilder::BuildSearchByCardList;
constexpr WalkFunction kSale = &ListBuilder::BuildSearchByInvoiceOrOrderList;
constexpr WalkFunction kItem = &ListBuilder::BuildSearchByItemList;
constexpr WalkFunction kPayroll = &ListBuilder::BuildSearchByPayrollCategoryList;
constexpr WalkFunction kCategory = &ListBuilder::BuildSearchByCategoryOrJobList;

// Rows use designated initializers, which C++ accepts only in the order of declaration, so moving
// a field here breaks rows that name it. The defaults from `list` down describe a search of list
// 41 over the first quarter of 2005 with no further filter.
struct WalkCase {
  char const* name;
  WalkFunction walk;
  std::int32_t element;
  Ids expected;
  int list = 41;
  // 6 takes the lines of every journal; for account 100 up to period 13, journal 2 cuts five lines
  // down to 1001 and 1003.
  int journal = 6;
  CAccountingDate from = Day(1, 1, 2005);
  CAccountingDate to = Day(31, 3, 2005);
  char const* fromId = "";
  char const* toId = "";
  double fromAmount = 0.0;
  double toAmount = 0.0;
  char const* memo = "";
  std::int32_t user = 0;
  std::int32_t card = 0;
  char const* saleFrom = "";
  char const* saleTo = "";
  int includedType = 0;
  bool balanceSheet = true;
  // By default the builder picks the walk itself; a row forces one to show where the two differ.
  Walk forced = Walk::kByRule;
  // Pairs of a list number and the ids chosen in it; run adds each pair to the parameters.
  std::vector<std::pair<std::int32_t, Ids>> disjointLists{};
  CAccountingDate secondFrom{};
  CAccountingDate secondTo{};
  Ids elements{};  // walked by one call instead of `element` when not empty
};

// The elements of each kind that the generated lines name.
constexpr int kElements = 5;

class SearchByWalks : public InquiryListFile {
 protected:
  // The company and 300 generated lines over kElements elements of each kind.
  void putGeneratedLines() {
    putCompany();
    generateInquiryLines(20260316, 300, kElements);
  }

  // `most`: the walks' bound for reading records in file order (0: the
  // record walk in index order).
  Ids run(WalkCase const& c, std::size_t most = ListBuilder::kFileOrderMostRecords) {
    // Everything is made anew for each call, so no filter or list is carried over from the case
    // before. The builder is declared last because it is built on the others and must be destroyed
    // before them.
    FileAccess access(fHandle);
    TransactionListUIData parameters(access);
    parameters.SetUserId(c.user);
    parameters.SetIncludedType(c.includedType);
    parameters.SetIsBalanceSheetIncluded(c.balanceSheet);
    parameters.SetFromSalePurchaseIdString(c.saleFrom);
    parameters.SetToSalePurchaseIdString(c.saleTo);
    parameters.SetSecondFromDate(c.secondFrom);
    parameters.SetSecondToDate(c.secondTo);
    for (auto const& [list, ids] : c.disjointLists) {
      parameters.GetDisjointLists().AddList(list, lists_testing::ListOf(ids));
    }
    ComparisonCriteria criteria(access);
    ListSorter sorter;
    ListBuilder builder(access, c.list, criteria, &parameters, sorter);
    builder.SetSearchWalkForTesting(c.forced);
    builder.SetFileOrderMostForTesting(most);
    builder.InitList();
    (builder.*c.walk)({.element = c.element,
                       .journal = c.journal,
                       .from = c.from,
                       .to = c.to,
                       .fromId = c.fromId,
                       .toId = c.toId,
                       .fromAmount = c.fromAmount,
                       .toAmount = c.toAmount,
                       .memo = c.memo,
                       .card = c.card,
                       .checkRestrictions = true,
                       .elements = c.elements});
    // With no sort key added, the order of the ids is the walk's own, and the expected lists check
    // it along with the membership.
    EXPECT_EQ(sorter.SortCount(), 0) << c.name << ": a walk adds no sort key";
    return elementsOf(builder);
  }
};

TEST_F(SearchByWalks, EdgeCasesOverOneFixture) {
  putSearchFixture();
  // Account 100 lists 1001, 1005, 1002 up to 31 March, so the order is not by id. A to-date of 1
  // April adds 1003, and 1004 comes in only when 30 June carries the period 13 flag. The rows that
  // force the key walk show what it cannot test: with sale ids 00057 to 00057 it lists 1201, 1202
  // and 1203 where the builder's own choice lists 1201 alone. The rule must therefore leave the
  // key walk when such a filter is set.
  WalkCase const cases[] = {
      {.name = "element 0 lists nothing", .walk = kAccount, .element = 0, .expected = {}},
      {.name = "an account without lines: the first key is the next account's", .walk = kAccount,
       .element = 99, .expected = {}},
      {.name = "the line on the to-date is listed", .walk = kAccount, .element = 100,
       .expected = {1001, 1005, 1002}},
      {.name = "to the day after", .walk = kAccount, .element = 100, .expected = {1001, 1005, 1002, 1003},
       .to = Day(1, 4, 2005)},
      {.name = "a to-date in period 12 ends before period 13", .walk = kAccount, .element = 100,
       .expected = {1001, 1005, 1002, 1003}, .to = Day(30, 6, 2005)},
      {.name = "a to-date in period 13 lists it", .walk = kAccount, .element = 100,
       .expected = {1001, 1005, 1002, 1003, 1004}, .to = Day(30, 6, 2005, true)},
      {.name = "journal 2 only", .walk = kAccount, .element = 100, .expected = {1001, 1003}, .journal = 2,
       .to = Day(30, 6, 2005, true)},
      {.name = "id texts B to C9", .walk = kAccount, .element = 100, .expected = {1002}, .fromId = "B",
       .toId = "C9"},
      {.name = "a restricted user: window 22 left out", .walk = kAccount, .element = 100,
       .expected = {1001, 1002}, .user = 7},
      {.name = "a restricted user: window 300 is no window", .walk = kAccount, .element = 101,
       .expected = {1011, 1012}, .user = 7},
      {.name = "sale ids now checked", .walk = kCard, .element = 500, .expected = {1201}, .saleFrom = "00057",
       .saleTo = "00057"},
      {.name = "sale ids: the key walk cannot check them", .walk = kCard, .element = 500,
       .expected = {1201, 1202, 1203}, .saleFrom = "00057", .saleTo = "00057", .forced = Walk::kKeyWalk},
      {.name = "sale, amount bound", .walk = kSale, .element = 59, .expected = {1121, 1122}, .fromAmount = 100},
      {.name = "sale, amount bound, restricted user", .walk = kSale, .element = 59, .expected = {1122},
       .fromAmount = 100, .user = 7},
      {.name = "payroll category", .walk = kPayroll, .element = 30, .expected = {1301, 1302, 1303}},
      {.name = "payroll category, card 12", .walk = kPayroll, .element = 30, .expected = {1301, 1303},
       .card = 12},
      {.name = "job, t 6 without the balance sheet", .walk = kCategory, .element = 80, .expected = {5001},
       .includedType = 6, .balanceSheet = false},
      {.name = "job, t 6 with the balance sheet", .walk = kCategory, .element = 80, .expected = {5001, 5002},
       .includedType = 6},
      {.name = "job 81", .walk = kCategory, .element = 81, .expected = {5003, 5004}},
      {.name = "job 81, a restricted user: the line's window", .walk = kCategory, .element = 81,
       .expected = {5003}, .user = 7},
      {.name = "job, t 0 without the balance sheet", .walk = kCategory, .element = 80,
       .expected = {5001, 5002}, .balanceSheet = false},
      {.name = "item in the inquiry keeps flagged lines", .walk = kItem, .element = 600,
       .expected = {1501, 1502, 1503}},
      {.name = "items register leaves flagged lines out", .walk = kItem, .element = 600,
       .expected = {1502, 1503}, .list = 259},
      {.name = "items register: the key walk cannot", .walk = kItem, .element = 600,
       .expected = {1501, 1502, 1503}, .list = 259, .forced = Walk::kKeyWalk},
  };
  // A record walk reads the lines in file order, in index order (bound 0),
  // or gives file order up past the bound: one list whichever it takes.
  for (WalkCase const& c : cases) {
    // Small bounds make the change of order happen in the middle of a short list: account 100 has
    // three lines to list by 31 March, so a bound of 2 is passed at the third. Rows with a forced
    // key walk must not depend on the bound either.
    for (std::size_t most : {ListBuilder::kFileOrderMostRecords, std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
      EXPECT_EQ(run(c, most), c.expected) << c.name << ", bound " << most;
    }
  }
  expectNothingHeld();
}

TEST_F(SearchByWalks, ItemsRegisterInMultiCurrencyLeavesFlaggedLinesOut) {
  putSearchFixture(kMultiCurrencyBit);
  FileAccess access(fHandle);
  // Without this the test could pass on a company that is not in multi-currency and prove no more
  // than the register row above.
  ASSERT_TRUE(access.IsMultiCurrencyOn());
  // The ids are compared here directly, so the row's own `expected` stays empty and plays no part.
  EXPECT_EQ(run({.name = "register", .walk = kItem, .element = 600, .expected = {}, .list = 259}),
            (Ids{1502, 1503}));
  expectNothingHeld();
}

// The register's own tests: the chosen cards (of the set's first line),
// jobs (or, for a line split over jobs, its allocations), kind 130
// allocations, currencies, list 8, and the second dates.
TEST_F(SearchByWalks, ItemsRegisterTests) {
  putCompany();
  // A line names its currency through this record: 1601 links to 70, and the chosen currency is
  // the 11 stored in it, not the 70.
  put(Record35{70, 11, 0, 0});
  // Giving each line a set of its own makes it the set's first line, so the card tested is the
  // line's own. `fill` runs after the common values and can override them.
  auto line = [&](std::int32_t id, int day, auto&& fill) {
    InquiryLine l;
    l.id = id;
    l.set = id;
    l.item = 610;
    dated(l, Day(day, 2, 2005));
    fill(l);
    put(l);
  };
  line(1601, 1, [](InquiryLine& l) {
    l.card = 500;
    l.job = 80;
    l.listEight = 7;
    l.currencyLink = 70;
    l.secondDate = Day(10, 2, 2005).GetDateInSeconds();
  });
  // Flag 0x0080 marks the line as split over jobs. It has no job of its own, so list 4 is tested
  // against its allocations.
  line(1602, 2, [](InquiryLine& l) {
    l.card = 501;
    l.flags2 = 0x0080;
    l.secondDate = Day(20, 2, 2005).GetDateInSeconds();
  });
  line(1603, 3, [](InquiryLine& l) {
    l.card = 500;
    l.job = 82;
  });
  // Job 83 comes before 81, so a test that stopped at the first allocation would miss this line
  // when 81 is chosen.
  put(InquiryAllocation{.id = 5101, .line = 1602, .element = 83});
  put(InquiryAllocation{.id = 5102, .line = 1602, .element = 81});
  // List 7 holds ids of allocations, so the case below chooses 5103 and not the element 84.
  put(InquiryAllocation{.id = 5103, .kind = 130, .line = 1603, .element = 84});
  auto reg = [](char const* name, Ids expected) {
    return WalkCase{.name = name, .walk = kItem, .element = 610, .expected = std::move(expected), .list = 259,
                    .to = Day(28, 2, 2005)};
  };
  std::vector<WalkCase> cases;
  cases.push_back(reg("no list", {1601, 1602, 1603}));
  cases.push_back(reg("cards 500", {1601, 1603}));
  cases.back().disjointLists = {{3, {500}}};
  cases.push_back(reg("job 81: one of the split line's allocations", {1602}));
  cases.back().disjointLists = {{4, {81}}};
  cases.push_back(reg("job 80", {1601}));
  cases.back().disjointLists = {{4, {80}}};
  cases.push_back(reg("kind 130 allocation 5103", {1603}));
  cases.back().disjointLists = {{7, {5103}}};
  cases.push_back(reg("currency 11", {1601}));
  cases.back().disjointLists = {{9, {11}}};
  cases.push_back(reg("list 8", {1601}));
  cases.back().disjointLists = {{8, {7}}};
  cases.push_back(reg("second dates from 15 Feb alone: the open end stays open", {1602}));
  cases.back().secondFrom = Day(15, 2, 2005);
  cases.push_back(reg("second dates to 15 Feb alone", {1601, 1603}));
  cases.back().secondTo = Day(15, 2, 2005);
  cases.push_back(reg("second dates 1 to 15 Feb", {1601}));
  cases.back().secondFrom = Day(1, 2, 2005);
  cases.back().secondTo = Day(15, 2, 2005);
  for (WalkCase const& c : cases) EXPECT_EQ(run(c), c.expected) << c.name;
  expectNothingHeld();
}

// Both walks over the same random lines give the same lists wherever they
// make the same tests: journal and id text everywhere, memo and amount
// where the key walk makes them too.
TEST_F(SearchByWalks, KeyAndRecordWalksAgree) {
  putGeneratedLines();
  struct Kind {
    WalkFunction walk;
    std::int32_t firstElement;
    bool keyWalkFiltersMemoAndAmount;
  };
  // The flag is true for sales and categories alone. Five filters for each of six kinds, less the
  // memo and amount filter for the other four, leave 26 pairs, each run over five elements.
  Kind const kinds[] = {{kAccount, 100, false}, {kCard, 500, false}, {kSale, 57, true},
                        {kItem, 600, false},    {kPayroll, 30, false}, {kCategory, 80, true}};
  struct Filters {
    int journal;
    CAccountingDate from, to;
    char const *fromId, *toId, *memo;
    double fromAmount, toAmount;
  };
  Filters const filters[] = {
      {6, Day(1, 1, 2004), Day(30, 6, 2007, true), "", "", "", 0, 0},
      {2, Day(1, 7, 2004), Day(30, 6, 2005, true), "", "", "", 0, 0},
      {6, Day(1, 3, 2004), Day(30, 6, 2006), "1", "3", "", 0, 0},
      {3, Day(15, 8, 2004), Day(1, 5, 2006), "25", "", "", 0, 0},
      {6, Day(1, 1, 2004), Day(31, 12, 2006), "", "", "paid", 100, 800},
  };
  std::size_t listed = 0;
  for (Kind const& kind : kinds) {
    for (Filters const& f : filters) {
      bool const memoOrAmount = f.memo[0] != 0 || f.fromAmount != 0 || f.toAmount != 0;
      // For these kinds the key walk would list lines that the record walk filters out, and the
      // comparison would fail without either being wrong.
      if (memoOrAmount && !kind.keyWalkFiltersMemoAndAmount) continue;
      for (std::int32_t element = kind.firstElement; element < kind.firstElement + kElements; ++element) {
        WalkCase c{.name = "", .walk = kind.walk, .element = element, .expected = {}, .journal = f.journal,
                   .from = f.from, .to = f.to, .fromId = f.fromId, .toId = f.toId, .fromAmount = f.fromAmount,
                   .toAmount = f.toAmount, .memo = f.memo, .forced = Walk::kKeyWalk};
        Ids const byKeys = run(c);
        // Only the forced walk changes between the two runs, so a difference in the lists can come
        // from nothing else.
        c.forced = Walk::kRecordWalk;
        Ids const byRecords = run(c);
        EXPECT_EQ(byKeys, byRecords) << "walk of element " << element << " journal " << f.journal << " ids "
                                     << f.fromId << ".." << f.toId << " memo " << f.memo;
        listed += byKeys.size();
      }
    }
  }
  // Two empty lists also agree, so the total shows that the comparisons had lines to compare.
  EXPECT_GT(listed, 300u) << "the fixture lists lines";
  expectNothingHeld();
}

// Elements walked by one call list what a call for each lists, in the
// elements' order (one given twice twice, one without lines nothing),
// whatever bound on the keys read at once splits them into several passes
// or leaves an element to be walked alone.
TEST_F(SearchByWalks, ElementsWalkedByOneCallListAsEachAlone) {
  putGeneratedLines();
  struct Kind {
    WalkFunction walk;
    std::int32_t firstElement;
    int list;
  };
  Kind const kinds[] = {{kAccount, 100, 41}, {kCard, 500, 41},    {kSale, 57, 41},    {kItem, 600, 41},
                        {kItem, 600, 259},   {kPayroll, 30, 41}, {kCategory, 80, 41}};
  char const* const memos[] = {"", "paid"};
  for (Kind const& kind : kinds) {
    for (char const* memo : memos) {
      std::int32_t const e = kind.firstElement;
      // For accounts this is 103, 100, 104, 101, 103, 102, 145: out of order, with 103 twice and
      // 145 without lines. Sorting the elements or dropping the repeat would change the joined
      // list.
      Ids const elements = {e + 3, e, e + 4, e + 1, e + 3, e + 2, e + kElements + 40};
      WalkCase c{.name = "", .walk = kind.walk, .element = 0, .expected = {}, .list = kind.list,
                 .from = Day(1, 3, 2004), .to = Day(30, 6, 2006, true), .memo = memo, .forced = Walk::kRecordWalk};
      Ids each;
      for (std::int32_t element : elements) {
        c.element = element;
        // The lists to compare with come from walks in index order, one element at a time, and are
        // joined in the order of `elements`.
        Ids const one = run(c, 0);
        each.insert(each.end(), one.begin(), one.end());
      }
      EXPECT_GT(each.size(), 20u) << "the fixture lists lines of element " << e;
      c.element = 0;
      // Once this is filled the walk goes by it, and the single element, set back to 0, no longer
      // counts.
      c.elements = elements;
      // The bounds run from index order throughout, through values that divide the elements
      // differently, up to the default; the joined list may not change with any of them.
      for (std::size_t most : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{9}, std::size_t{40}, std::size_t{100},
                               ListBuilder::kFileOrderMostRecords}) {
        EXPECT_EQ(run(c, most), each) << "elements from " << e << " of list " << kind.list << ", memo \"" << memo
                                      << "\", bound " << most;
      }
    }
  }
  expectNothingHeld();
}

}  // namespace
