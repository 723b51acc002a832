/*
 * Checks which kind of list parameters each list id gets, what each kind holds before a request is
 * read, and the rules its getters apply. Ids go through the factory on their own or together with
 * a request, whose entries then overwrite the defaults set at construction. The remaining tests
 * drive setters and getters directly, and use GetData where the stored form matters. The in-memory
 * file access belongs to the fixture, which keeps it alive for the length of a test.
 */
#include "lists/request/list_ui_data_kinds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "lists/request/list_ui_data_factory.h"
#include "testing/lists/memory_file_reads.h"
#include "lists/tests/support/list_message.h"
#include "message/message.h"
#include "testing/captured_stderr.h"

using lists_testing::RequestWithBody;

namespace {

class ListUIDataKinds : public ::testing::Test {
 protected:
  MemoryFileReads access;
};

TEST_F(ListUIDataKinds, FactoryFamiliesOverEveryListId) {
  using F = ListUIDataFamily;
  std::set<int> const item{1, 2, 3, 4, 5, 6, 7, 8, 78, 79, 134, 136, 142, 143, 144, 145, 167, 168, 310};
  std::set<int> const account{9, 10, 72, 73, 81, 109, 114, 296, 360, 375, 381};
  std::set<int> const card{17,  18,  19,  20,  21,  22,  122, 123, 124, 125, 126, 153, 154, 155, 156, 157, 161,
                           162, 163, 164, 165, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 211};
  std::set<int> const transaction{26, 27, 29, 38, 39, 40, 41, 206, 207, 238, 259, 369};
  std::set<int> const plain{70, 80, 141, 266};
  // Pins the size of the expected tables: 19 + 11 + 33 + 12 + 4 = 79. An id repeated within one
  // set would vanish silently and show up here as a smaller sum.
  EXPECT_EQ(item.size() + account.size() + card.size() + transaction.size() + plain.size(), 79u);
  ListUIDataFactory& factory = ListUIDataFactory::GetListUIDataFactory();
  // Runs past both ends of the listed ids, 1 to 381, and through the gaps between them, where no
  // object may be created.
  for (int id = -1; id <= 400; ++id) {
    SCOPED_TRACE(id);
    F const expected = item.contains(id)          ? F::kItem
                       : account.contains(id)     ? F::kAccount
                       : card.contains(id)        ? F::kCard
                       : transaction.contains(id) ? F::kTransaction
                       : plain.contains(id)       ? F::kPlain
                                                  : F::kNone;
    EXPECT_EQ(ListUIDataFamilyOf(id), expected);
    std::unique_ptr<ListUIData> data = factory.CreateListUIData(id, access);
    EXPECT_EQ(factory.GetLastListId(), id);
    ListUIData* raw = data.get();
    // A cast to ListUIData would accept every kind, so the plain family compares the exact dynamic
    // type; the null check before it must be fatal because typeid of a dereferenced null pointer
    // throws.
    switch (expected) {
      case F::kItem: EXPECT_NE(dynamic_cast<ItemListUIData*>(raw), nullptr); break;
      case F::kAccount: EXPECT_NE(dynamic_cast<AccountListUIData*>(raw), nullptr); break;
      case F::kCard: EXPECT_NE(dynamic_cast<CardListUIData*>(raw), nullptr); break;
      case F::kTransaction: EXPECT_NE(dynamic_cast<TransactionListUIData*>(raw), nullptr); break;
      case F::kPlain:
        ASSERT_NE(raw, nullptr);
        EXPECT_EQ(typeid(*raw), typeid(ListUIData));
        break;
      case F::kNone: EXPECT_EQ(raw, nullptr); break;
    }
  }
}

TEST_F(ListUIDataKinds, ServerFactoryFillsTheKindFromTheRequest) {
  // "sortBy" 5 as an int, "windowOwnerId" 3: each kind reads what it knows.
  char const* const body = "08 00000002 0C 00000007 06 736F72744279 07 00000005"
                           "0C 0000000E 0D 77696E646F774F776E65724964 07 00000003  08 00000000";
  // Six elements: the entry count, two name and value pairs, and the count of disjoint lists. A
  // name's block length includes its own length byte, so the six letters of sortBy give 7.
  CMessage card_request = RequestWithBody(6, body);
  std::unique_ptr<ListUIData> card = ServerListUIDataFactory::GetListUIData(17, access, card_request);
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(card_request.CanGetNext());
  EXPECT_EQ(card->GetSortBy(), 5);

  CMessage none_request = RequestWithBody(6, body);
  // Id 382 belongs to no family, so the request is left unread with its index still at 0.
  EXPECT_EQ(ServerListUIDataFactory::GetListUIData(382, access, none_request), nullptr);
  EXPECT_EQ(none_request.GetCurrentIndex(), 0);

  TransactionListUIData transaction(access);
  EXPECT_EQ(transaction.GetWindowOwnerId(), -1);
  CMessage transaction_request = RequestWithBody(6, body);
  transaction.InitWithMessage(transaction_request);
  EXPECT_EQ(transaction.GetWindowOwnerId(), 3);
}

TEST_F(ListUIDataKinds, EachKindsDefaults) {
  CardListUIData card(access);
  EXPECT_EQ(card.GetSortBy(), 2);
  EXPECT_EQ(card.GetSearchNameString(), "");
  EXPECT_EQ(card.GetSearchIdentifierFlags(), 0u);
  EXPECT_EQ(card.GetSearchCustomList3RecordId(), 0);
  EXPECT_EQ(card.GetIncludedType(), 0);
  EXPECT_TRUE(card.GetIncludeZeroAmounts());
  // The longer constructor takes a user id and flags but leaves the card's default sort of 2,
  // where the base class has 0.
  CardListUIData card_given(access, 8, true, false, true);
  EXPECT_EQ(card_given.GetUserId(), 8);
  EXPECT_TRUE(card_given.GetActiveOnly());
  EXPECT_EQ(card_given.GetSortBy(), 2);

  ItemListUIData item(access);
  EXPECT_EQ(item.GetSearchByType(), -1);
  EXPECT_EQ(item.GetSearchItemNumberString(), "");
  EXPECT_EQ(ItemListUIData(access, 1, false, false, false).GetSearchByType(), -1);

  TransactionListUIData transaction(access);
  EXPECT_TRUE(transaction.AreChecksIncluded());
  EXPECT_TRUE(transaction.AreDepositsIncluded());
  EXPECT_TRUE(transaction.AreGeneralJournalEntriesIncluded());
  EXPECT_FALSE(transaction.GetCheckIfPasswordRestricted());
  EXPECT_FALSE(transaction.IsBalanceSheetIncluded());
  EXPECT_TRUE(transaction.GetIsExtra());
  EXPECT_EQ(transaction.GetFilterByRecordId(), 0);
  EXPECT_EQ(transaction.GetToAmount(), 0.0);
  EXPECT_EQ(transaction.GetFromDate().GetDateInSeconds(), 0u);
  EXPECT_FALSE(transaction.GetSecondToDate().IsPeriod13());
  EXPECT_EQ(transaction.GetMemo(), "");
  EXPECT_EQ(transaction.GetJournalId(), 0);
  EXPECT_EQ(transaction.GetWindowOwnerId(), -1);
  EXPECT_EQ(transaction.GetListsFileId(), 0);
  // Neither flag of this constructor reaches active-only: both are true here, yet that getter
  // stays false while the balance sheet is switched on.
  TransactionListUIData transaction_given(access, 8, true, true);
  EXPECT_FALSE(transaction_given.GetActiveOnly());
  EXPECT_TRUE(transaction_given.IsBalanceSheetIncluded());

  AccountListUIData account(access);
  EXPECT_EQ(account.GetIncludedType(), 0);
  EXPECT_EQ(AccountListUIData(access, 1, false, false, false).GetIncludedType(), -1);
}

TEST_F(ListUIDataKinds, EnhancedSearchRules) {
  CardListUIData card(access);
  EXPECT_FALSE(card.UseEnhancedSearch());
  card.SetSearchNameString("Sm");
  EXPECT_TRUE(card.UseEnhancedSearch());
  // For a card, text alone is not enough: a search-by of -1 turns the enhanced search off.
  card.SetSearchByType(-1);
  EXPECT_FALSE(card.UseEnhancedSearch());

  ItemListUIData item(access);
  EXPECT_FALSE(item.UseEnhancedSearch());
  item.SetSearchItemNumberString("A1");
  EXPECT_TRUE(item.UseEnhancedSearch());  // search-by -1 does not matter here
  // An item depends on its included type instead, and -1 there turns the search off even with text
  // set.
  item.SetIncludedType(-1);
  EXPECT_FALSE(item.UseEnhancedSearch());
}

TEST_F(ListUIDataKinds, TextsAndIdentifierFlags) {
  TransactionListUIData transaction(access);
  // Id texts come back without blanks and tabs at either end, leading zeros kept; the memo comes
  // back as given.
  transaction.SetFromIdString(" \t00012 ");
  transaction.SetToTheirSalePurchaseIdString("  X9");
  transaction.SetMemo("  paid in full ");
  EXPECT_EQ(transaction.GetFromIdString(), "00012");
  EXPECT_EQ(transaction.GetToTheirSalePurchaseIdString(), "X9");
  EXPECT_EQ(transaction.GetMemo(), "  paid in full ");

  CardListUIData card(access);
  card.SetSearchIdentifierFlags(0x00010204);
  EXPECT_EQ(card.GetSearchIdentifierFlags(), 0x00010204u);
  // The flags are stored as four bytes, highest first: 0x00010204 becomes 00 01 02 04.
  std::vector<std::uint8_t> stored;
  ASSERT_TRUE(card.GetData("identifierFlags", stored));
  EXPECT_EQ(stored, (std::vector<std::uint8_t>{0x00, 0x01, 0x02, 0x04}));
  // Two bytes cannot form the flags, so the getter logs the length and returns 0; the preset 1
  // proves that the 0 came from the call.
  card.AddData("identifierFlags", std::vector<std::uint8_t>{0xFF, 0xFF});
  std::uint32_t flags = 1;
  std::string log = testing_support::captured_stderr([&] { flags = card.GetSearchIdentifierFlags(); });
  EXPECT_EQ(flags, 0u);
  EXPECT_NE(log.find("CardListUIData::GetSearchIdentifierFlags problem retrieving data. data length = 2"),
            std::string::npos)
      << log;
  card.Empty();
  log = testing_support::captured_stderr([&] { flags = card.GetSearchIdentifierFlags(); });
  EXPECT_NE(log.find("data length = 0"), std::string::npos) << log;
}

TEST_F(ListUIDataKinds, DatesAndEmptyRanges) {
  TransactionListUIData transaction(access);
  CAccountingDate const flagged(CDate(31, 12, 2005), true);
  transaction.SetSecondFromDate(flagged);
  EXPECT_EQ(transaction.GetSecondFromDate().GetDateInSeconds(), CDate(31, 12, 2005).GetDateInSeconds());
  EXPECT_TRUE(transaction.GetSecondFromDate().IsPeriod13());
  // The flag lives in a bool entry of its own beside the date.
  bool is13 = false;
  EXPECT_TRUE(transaction.GetData("secondFromDateIs13", is13));
  EXPECT_TRUE(is13);

  struct Case {
    CDate from;
    bool from13;
    CDate to;
    bool to13;
    bool empty;
  };
  // A range is normally empty when its start lies after its end. From 10 to 1 March 2006 that
  // holds while both flags agree, but not when only the start is flagged; a flagged start in
  // January 2007 is still after an end in March 2006.
  Case const cases[] = {
      {CDate(10, 3, 2006), false, CDate(1, 3, 2006), false, true},
      {CDate(10, 3, 2006), true, CDate(1, 3, 2006), false, false},
      {CDate(10, 3, 2006), true, CDate(1, 3, 2006), true, true},
      {CDate(1, 1, 2007), true, CDate(1, 3, 2006), false, true},   // a later year
      {CDate(1, 3, 2006), false, CDate(10, 3, 2006), false, false},
      {CDate(1, 3, 2006), true, CDate(1, 3, 2006), false, false},  // the same day
      {CDate(1, 4, 2006), false, CDate(30, 3, 2006), false, true},  // a later month
  };
  // One object serves all rows, so each pass overwrites both dates and their flags. The trace
  // prints only the start, which is the same day for the first three rows.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.from.GetDateInSeconds());
    transaction.SetFromDate(CAccountingDate(c.from, c.from13));
    transaction.SetToDate(CAccountingDate(c.to, c.to13));
    EXPECT_EQ(transaction.IsDateRangeEmpty(), c.empty);
  }
}

}  // namespace
