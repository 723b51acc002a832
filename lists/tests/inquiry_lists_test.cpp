/*
 * Runs the transaction inquiry (list 41) and the items register (list 259) over a fixed set of
 * records and checks which lines they list and in what order. One test calls the builder's methods
 * directly, so that the sort keys a search adds can still be read from the sorter; the others go
 * through build, where the sort has already run. The last two tests repeat a list with different
 * read-ahead bounds and demand the same result. A case's values reach the request through fill,
 * and the search may rewrite them there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data_kinds.h"
#include "lists/tests/support/inquiry_records.h"
#include "testing/captured_stderr.h"

namespace {

using Ids = std::vector<std::int32_t>;
using testing_support::captured_stderr;

// The client's own sort: file 3 and one key, which the searches keep in
// front or replace.
constexpr short kClientFile = 3;
constexpr std::int32_t kClientKey = 17000;

// One request with its expected outcome. The defaults describe list 41 for one element, journal 6
// and the first quarter of 2005, so a case names just what differs. Designated initializers must
// follow the order of declaration, which matters when a field is added or moved.
struct InquiryCase {
  char const* name;
  Ids expected;
  Ids keys;  // the sorter's keys afterwards
  short fileId;
  int list = 41;
  int includedType = 0;
  // With 0 the search runs over every element of the included type; with 1 it takes the one
  // element named by filterBy, and a filterBy of 0 then finds nothing.
  int searchByType = 1;
  std::int32_t filterBy = 0;
  int sortBy = 1;
  CAccountingDate from = Day(1, 1, 2005);
  CAccountingDate to = Day(31, 3, 2005);
  int journal = 6;
  char const* fromId = "";
  char const* toId = "";
  std::int32_t user = 0;
  std::int32_t card = 0;
  // Text that the log must contain; left empty, the log itself must be empty.
  char const* logged = "";
};

class InquiryLists : public InquiryListFile {
 protected:
  void SetUp() override {
    InquiryListFile::SetUp();
    // A skip or fatal failure in the base SetUp does not stop this function by itself, so it has
    // to return before it writes records to a file that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    putSearchFixture();
  }

  // Copies the request fields of a case. The list number is not among them; the callers pass it to
  // the builder themselves.
  void fill(TransactionListUIData& parameters, InquiryCase const& c) {
    parameters.SetUserId(c.user);
    parameters.SetIncludedType(c.includedType);
    parameters.SetSearchByType(c.searchByType);
    parameters.SetFilterByRecordId(c.filterBy);
    parameters.SetSortBy(c.sortBy);
    parameters.SetFromDate(c.from);
    parameters.SetToDate(c.to);
    parameters.SetJournalId(c.journal);
    parameters.SetFromIdString(c.fromId);
    parameters.SetToIdString(c.toId);
    parameters.SetCardRecordId(c.card);
  }

  // The builder of the case's list run on its own, so that the sort keys it
  // adds stay in the sorter (BuildList sorts by them and empties it).
  void check(InquiryCase const& c) {
    FileAccess access(fHandle);
    TransactionListUIData parameters(access);
    fill(parameters, c);
    ComparisonCriteria criteria(access);
    ListSorter sorter(kClientFile);
    // The client's key goes in first, so the keys read back show whether the search added its own
    // behind it or replaced it.
    sorter.AddSort(kClientKey);
    ListBuilder builder(access, c.list, criteria, &parameters, sorter);
    builder.InitList();
    std::string const log = captured_stderr([&] {
      // Calling the builder directly bypasses the table of lists, so the method for the list
      // number is chosen here.
      if (c.list == 259) {
        builder.BuildItemsRegisterList();
      } else {
        builder.BuildTransactionInquiryList();
      }
    });
    EXPECT_EQ(elementsOf(builder), c.expected) << c.name;
    Ids keys;
    for (int i = 0; i < sorter.SortCount(); ++i) {
      // GetSort fills three values, but the field number alone is compared.
      std::int32_t field = 0, area0 = 0, area1 = 0;
      sorter.GetSort(i, field, area0, area1);
      keys.push_back(field);
    }
    EXPECT_EQ(keys, c.keys) << c.name;
    EXPECT_EQ(sorter.GetFileId(), c.fileId) << c.name;
    EXPECT_EQ(access.GetUserId(), c.user) << c.name << ": the request's user stays";
    if (*c.logged == 0) {
      EXPECT_EQ(log, "") << c.name;
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << ": " << log;
    }
  }
};

TEST_F(InquiryLists, EdgeCases) {
  // The keys and file id show how far a search got. If just the client's key and file 3 are left,
  // it stopped before setting up its sort; "sortBy 4 logged" has file 7 but no new key, so it got
  // past the file id and then met an unknown sort. With sortBy 7 and t 6 the client's key is gone,
  // replaced by the search's own. For sale 57, reversed dates and a January range in journal 2
  // give the same four lines, so neither restricts that search.
  InquiryCase const cases[] = {
      // Jobs 80 and 81 (and a damaged -1, skipped) in the order of their
      // list; 5002 fails the balance-sheet rule of t 6.
      {.name = "every element with searchByType 0", .expected = {5001, 5003},
       .keys = {kClientKey, 26087, 4734, 4735, 4736, 4737, 4728}, .fileId = 9, .includedType = 6,
       .searchByType = 0, .filterBy = 81, .sortBy = 0, .user = 7},
      {.name = "keys once over two accounts", .expected = {1001, 1005, 1002, 1011, 1012},
       .keys = {kClientKey, 3703, 3702, 3691, 3712, 26087}, .fileId = 7, .searchByType = 0},
      {.name = "keys once over two sales", .expected = {1201, 1102, 1202, 1111},
       .keys = {kClientKey, 3703, 3702, 3691, 3712, 26087}, .fileId = 7, .includedType = 3, .searchByType = 0},
      {.name = "an empty search-by list keeps the file id", .expected = {}, .keys = {kClientKey},
       .fileId = kClientFile, .includedType = 4, .searchByType = 0},
      {.name = "element 0", .expected = {}, .keys = {kClientKey}, .fileId = kClientFile},
      {.name = "one account", .expected = {1001, 1005, 1002}, .keys = {kClientKey, 3703, 3702, 3691, 3712, 26087},
       .fileId = 7, .filterBy = 100},
      {.name = "reversed dates, t 0", .expected = {}, .keys = {kClientKey}, .fileId = kClientFile,
       .filterBy = 100, .from = Day(1, 4, 2005), .to = Day(1, 1, 2005)},
      {.name = "reversed dates, t 3 searched", .expected = {1101, 1201, 1102, 1103},
       .keys = {kClientKey, 3703, 3702, 3691, 3712, 26087}, .fileId = 7, .includedType = 3, .filterBy = 57,
       .from = Day(1, 4, 2005), .to = Day(1, 1, 2005)},
      {.name = "sale 57 widened to every date and journal", .expected = {1101, 1201, 1102, 1103},
       .keys = {kClientKey, 3703, 3702, 3691, 3712, 26087}, .fileId = 7, .includedType = 3, .filterBy = 57,
       .from = Day(1, 1, 2005), .to = Day(31, 1, 2005), .journal = 2},
      {.name = "ids 20 to 3 stop", .expected = {}, .keys = {kClientKey}, .fileId = kClientFile, .filterBy = 100,
       .fromId = "20", .toId = "3"},
      {.name = "ids from A", .expected = {1001, 1002}, .keys = {kClientKey, 3703, 3702, 3691, 3712, 26087},
       .fileId = 7, .filterBy = 100, .fromId = "A"},
      {.name = "sortBy 4 logged", .expected = {1001, 1005, 1002}, .keys = {kClientKey}, .fileId = 7,
       .filterBy = 100, .sortBy = 4, .logged = "BuildSearchByList: Unhandled sort type encountered. Add type 4"},
      {.name = "sortBy 7 with t 6", .expected = {5001}, .keys = {2234, 2235, 4736, 26087}, .fileId = 9,
       .includedType = 6, .filterBy = 80, .sortBy = 7},
      {.name = "payroll category by card 12", .expected = {1301, 1303},
       .keys = {kClientKey, 3703, 3702, 3691, 3712, 26087}, .fileId = 7, .includedType = 7, .filterBy = 30, .card = 12},
      {.name = "t 8 empty", .expected = {}, .keys = {kClientKey}, .fileId = kClientFile, .includedType = 8,
       .filterBy = 100},
      {.name = "259 with 3713 last", .expected = {1502, 1503},
       .keys = {kClientKey, 26087, 3703, 3702, 3691, 3712, 3713}, .fileId = 7, .list = 259, .filterBy = 600,
       .sortBy = 0},
      {.name = "259 with searchByType 0: every item", .expected = {1502, 1503},
       .keys = {kClientKey, 3703, 3702, 3691, 3712, 26087, 3713}, .fileId = 7, .list = 259, .searchByType = 0},
      {.name = "259 of no item still appends 3713", .expected = {}, .keys = {kClientKey, 3713},
       .fileId = kClientFile, .list = 259},
      {.name = "259 of no item with reversed dates stops first", .expected = {}, .keys = {kClientKey},
       .fileId = kClientFile, .list = 259, .from = Day(1, 4, 2005), .to = Day(1, 1, 2005)},
      {.name = "259 of one item with reversed dates searches", .expected = {},
       .keys = {kClientKey, 3703, 3702, 3691, 3712, 26087, 3713}, .fileId = 7, .list = 259, .filterBy = 600,
       .from = Day(1, 4, 2005), .to = Day(1, 1, 2005)},
  };
  // Each check makes its own access, parameters and sorter, so no rewritten parameter or added key
  // passes from one case to the next.
  for (InquiryCase const& c : cases) check(c);
  // Checked after the last case, so that a record still held by one of the searches shows up here.
  expectNothingHeld();
}

// Through the table of lists: the keys added sort the lines of both sales
// into one date order, and the sorter is emptied afterwards.
TEST_F(InquiryLists, BuildListSortsByTheKeysAdded) {
  FileAccess access(fHandle);
  TransactionListUIData inquiry(access);
  // Name, expected, keys and fileId are fillers here, since fill does not read them.
  fill(inquiry, {.name = "", .expected = {}, .keys = {}, .fileId = 0, .includedType = 3, .searchByType = 0});
  ListSorter sorter;
  // EdgeCases runs the same search without the sort and gets 1201, 1102, 1202, 1111, sale by sale.
  // Here 1102 moves to the end, which shows that the sort ran across both sales.
  EXPECT_EQ(build(access, 41, inquiry, sorter), (Ids{1201, 1202, 1111, 1102}));
  EXPECT_EQ(sorter.SortCount(), 0);
  // The filter went in as 0, so the -1 was written by the search over every element. Parameters
  // that have been through a build are therefore not fit to repeat the same request.
  EXPECT_EQ(inquiry.GetFilterByRecordId(), -1) << "the request's parameters keep what the search rewrote";

  // The second request gets new parameters but shares the access and the sorter, which the first
  // build left empty.
  TransactionListUIData items(access);
  fill(items, {.name = "", .expected = {}, .keys = {}, .fileId = 0, .list = 259, .filterBy = 600});
  EXPECT_EQ(build(access, 259, items, sorter), (Ids{1502, 1503}));
  EXPECT_EQ(access.GetError(), 0);
  expectNothingHeld();
}

// A sorted list of a key walk reads its lines ahead in file order for the
// sort (bound 0 leaves them to the sort, bound 1 reads one ahead): the same
// list in the same order, and the records it keeps are those the sort reads.
TEST_F(InquiryLists, SortedKeyWalksListTheSameWhateverTheyReadAhead) {
  // The expected lists stay empty because each case is compared with its own run at bound 0, not
  // with fixed numbers.
  InquiryCase const cases[] = {
      {.name = "one account", .expected = {}, .keys = {}, .fileId = 0, .filterBy = 100, .sortBy = 0},
      {.name = "every account", .expected = {}, .keys = {}, .fileId = 0, .searchByType = 0, .sortBy = 1},
      {.name = "one card", .expected = {}, .keys = {}, .fileId = 0, .includedType = 1, .filterBy = 500, .sortBy = 0},
      {.name = "ids B to C9", .expected = {}, .keys = {}, .fileId = 0, .filterBy = 100, .sortBy = 0, .fromId = "B",
       .toId = "C9"},
      {.name = "journal 2 into period 13", .expected = {}, .keys = {}, .fileId = 0, .filterBy = 100, .sortBy = 0,
       .to = Day(30, 6, 2005, true), .journal = 2},
  };
  for (InquiryCase const& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Ids> lists;
    // The braced list needs a single element type, hence the explicit std::size_t on the two small
    // bounds.
    for (std::size_t most : {std::size_t{0}, std::size_t{1}, ListBuilder::kFileOrderMostRecords}) {
      // Access, parameters and sorter are made anew for each bound, so that no run profits from
      // records or rewritten parameters of the run before.
      FileAccess access(fHandle);
      TransactionListUIData parameters(access);
      fill(parameters, c);
      ListSorter sorter;
      // The walk is forced to the key walk, so the comparison does not depend on which walk the
      // builder would choose for the case.
      lists.push_back(build(access, 41, parameters, sorter, ListBuilder::SearchWalkForTesting::kKeyWalk, most));
      EXPECT_EQ(access.GetError(), 0);
    }
    // Without this check three empty lists would agree and prove nothing.
    EXPECT_FALSE(lists[0].empty());
    EXPECT_EQ(lists[1], lists[0]);
    EXPECT_EQ(lists[2], lists[0]);
  }
  expectNothingHeld();
}

// Every element's record walks, made by one call for the elements after
// the first, list what one walk per element lists (bound 0, a bound that
// leaves every element of more than one line to be walked alone, and the
// default), the sorted list in the same order.
TEST_F(InquiryLists, EveryElementRecordWalksListTheSameWhateverTheBound) {
  struct EveryCase {
    InquiryCase inquiry;
    // Kept beside the request because fill sets no memo; the test sets it separately.
    char const* memo;
  };
  EveryCase const cases[] = {
      {{.name = "every account", .expected = {}, .keys = {}, .fileId = 0, .searchByType = 0}, ""},
      {{.name = "every account into period 13", .expected = {}, .keys = {}, .fileId = 0, .searchByType = 0,
        .sortBy = 0, .to = Day(30, 6, 2005, true)},
       ""},
      {{.name = "every card, memo", .expected = {}, .keys = {}, .fileId = 0, .includedType = 1, .searchByType = 0},
       "no memo has it"},
      {{.name = "every sale", .expected = {}, .keys = {}, .fileId = 0, .includedType = 3, .searchByType = 0}, ""},
      {{.name = "every job, t 6", .expected = {}, .keys = {}, .fileId = 0, .includedType = 6, .searchByType = 0,
        .user = 7},
       ""},
      {{.name = "259 every item", .expected = {}, .keys = {}, .fileId = 0, .list = 259, .searchByType = 0}, ""},
  };
  for (EveryCase const& c : cases) {
    SCOPED_TRACE(c.inquiry.name);
    std::vector<Ids> lists;
    std::vector<std::string> logs;
    for (std::size_t most : {std::size_t{0}, std::size_t{1}, ListBuilder::kFileOrderMostRecords}) {
      FileAccess access(fHandle);
      TransactionListUIData parameters(access);
      fill(parameters, c.inquiry);
      parameters.SetMemo(CKVString(c.memo));
      ListSorter sorter;
      // The log of each run is kept as well, since reading several elements by one call must not
      // add, drop or reorder a message.
      logs.push_back(captured_stderr([&] {
        lists.push_back(build(access, c.inquiry.list, parameters, sorter,
                              ListBuilder::SearchWalkForTesting::kRecordWalk, most));
      }));
      EXPECT_EQ(access.GetError(), 0);
    }
    // The list must be empty exactly when a memo is given, because no record has that text. That
    // case covers walks that read lines and keep none, and the others are sure to compare real
    // lists.
    EXPECT_EQ(lists[0].empty(), *c.memo != 0);
    // Index 0 is the run with bound 0, one walk per element, which serves as the reference for the
    // other two.
    for (std::size_t i = 1; i < lists.size(); ++i) {
      EXPECT_EQ(lists[i], lists[0]);
      EXPECT_EQ(logs[i], logs[0]);
    }
  }
  // The forced record walks must leave no record held at any of the bounds, including the case
  // where no line was kept.
  expectNothingHeld();
}

}  // namespace
