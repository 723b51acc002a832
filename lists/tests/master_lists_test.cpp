#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "lists/request/list_ui_data_kinds.h"
#include "lists/tests/support/master_lists_fixture.h"

namespace {

using Ids = std::vector<std::int32_t>;

// ---- Account trees ----------------------------------------------------------------
// Index 2 of the accounts in this order (type, number): the balance sheet
// header (level 0), the trees of types 0, 1 and 2, the profit and loss
// header (level 0), the trees of types 3 and 6, and one account of type 8,
// the last of the index.
struct AccountRow {
  std::int32_t id;
  std::int16_t type;
  std::int32_t number;
  std::int16_t level;
  std::uint16_t marked504;
  std::uint16_t marked506;
};
constexpr AccountRow kChart[] = {
    // id, type, number, level, 504, 506
    {10, 0, 0, 0, 0, 1},                                                   // balance sheet
    {11, 0, 0, 1, 1, 0}, {12, 0, 10, 2, 0, 1}, {13, 0, 20, 3, 1, 0}, {14, 0, 30, 2, 0, 0},
    {15, 0, 40, 1, 0, 0},                                                  // levels 1, 2, 3, 2, 1
    {21, 1, 0, 1, 0, 1}, {22, 1, 10, 2, 0, 0},
    {31, 2, 0, 1, 0, 0}, {32, 2, 10, 2, 0, 0},
    {40, 3, 0, 0, 0, 0},                                                   // profit and loss
    {41, 3, 0, 1, 0, 1}, {42, 3, 10, 2, 0, 1},
    {61, 6, 0, 1, 0, 0}, {62, 6, 10, 2, 0, 0},
    {81, 8, 0, 1, 0, 0},
};

class AccountLists : public MasterListFile {
 protected:
  void SetUp() override {
    MasterListFile::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (AccountRow const& row : kChart) {
      TreeAccount a;
      a.id = row.id;
      a.type = row.type;
      a.number = row.number;
      a.level = row.level;
      a.marked504 = row.marked504;
      a.marked506 = row.marked506;
      put(a);
    }
  }
  Ids buildTrees(int list_id, int included_type) {
    AccountListUIData parameters(*fAccess);
    parameters.SetIncludedType(included_type);
    return build(list_id, &parameters);
  }
};

TEST_F(AccountLists, TreesOfTheIncludedTypes) {
  struct Case {
    int list;
    int type;
    Ids expected;
  };
  const Case kCases[] = {
      {9, 0, {11, 12, 13, 14}},                                 // 1, 2, 3, 2 and not the next 1
      {296, -3, {11, 12, 13, 14, 21, 22, 31, 32}},              // types 0, 1, 2
      {296, -2, {41, 42, 81}},                                  // types 3 to 8 but 6
      {9, -1, {11, 12, 13, 14, 21, 22, 31, 32, 41, 42, 81}},    // every type but 6
      {9, 6, {}},                                               // type 6 has no tree
      {72, 8, {81}},                                            // the last account alone
      {381, 5, {}},                                             // no account of the type
  };
  for (Case const& c : kCases) {
    SCOPED_TRACE("list " + std::to_string(c.list) + " type " + std::to_string(c.type));
    EXPECT_EQ(buildTrees(c.list, c.type), c.expected);
  }
}

TEST_F(AccountLists, TreeCriteriaOnDataField0CompareTheLevel) {
  // The client asks for type 2 through data field 0; the tree puts the
  // level there, so the criterion picks the accounts of level 2.
  fCriteria->SetDataField(0, 4, ComparisonCriteria::kUnlinkedDataField, 502, 0, kDataTypeShort);
  fCriteria->SetCriteria(0, 0, kCmprEQ, static_cast<std::int16_t>(2));
  fCriteria->SetCriteriaCount(1);
  EXPECT_EQ(buildTrees(9, 0), (Ids{12, 14}));
  EXPECT_EQ(fCriteria->GetDataField(0).theDisp, 500);
}

TEST_F(AccountLists, MarkedTreesReplaceTheClientsCriteria) {
  struct Case {
    int list;
    Ids expected;
  };
  const Case kCases[] = {
      {10, {10, 12, 21, 41, 42}},   // 506 set, both trees
      {375, {10, 12, 21, 41, 42}},
      {81, {41, 42}},               // the profit and loss tree only
      {360, {10, 12, 14, 15, 21, 22, 31, 32, 40, 41, 42, 61, 62, 81}},  // 504 clear
  };
  for (Case const& c : kCases) {
    SCOPED_TRACE("list " + std::to_string(c.list));
    // A client criterion that would keep only account number 10.
    fCriteria->EmptyAllCriteria();
    fCriteria->SetDataField(0, 4, ComparisonCriteria::kUnlinkedDataField, 484, 0, kDataTypeRecordId);
    fCriteria->SetCriteria(0, 0, kCmprEQ, static_cast<std::int32_t>(10));
    fCriteria->SetCriteriaCount(1);
    EXPECT_EQ(buildTrees(c.list, 0), c.expected);
    EXPECT_EQ(fCriteria->GetCriteriaCount(), 1);
    EXPECT_EQ(fCriteria->GetComparison(0).theField, 3);
  }
}

TEST_F(AccountLists, CurrencyAccountsAreInTheLocalCurrencyOrTheOneAsked) {
  settings(kMultiCurrencyBit, 9);
  // Three accounts of type 7 marked for currency lists, after the chart's
  // 10, 12, 21, 41 and 42 in index 5.
  const TreeAccount extra[] = {
      {.id = 91, .type = 7, .number = 0, .marked506 = 1, .currency = 8, .name = "Foreign"},
      {.id = 92, .type = 7, .number = 10, .marked506 = 1, .currency = 7, .name = "Other"},
      {.id = 93, .type = 7, .number = 20, .marked506 = 1, .currency = 0, .inactive = 1, .name = "Closed"},
  };
  for (TreeAccount const& a : extra) put(a);
  struct Case {
    std::int32_t currency;
    bool active_only;
    Ids expected;
    std::int32_t currency_after;
  };
  const Case kCases[] = {
      {9, false, {10, 12, 21, 41, 42, 93}, 0},  // the local currency comes back as 0
      {9, true, {10, 12, 21, 41, 42}, 0},
      {0, false, {10, 12, 21, 41, 42, 93}, 0},
      {7, false, {10, 12, 21, 41, 42, 92, 93}, 7},
  };
  for (Case const& c : kCases) {
    SCOPED_TRACE("currency " + std::to_string(c.currency) + " active only " + std::to_string(c.active_only));
    AccountListUIData parameters(*fAccess);
    parameters.SetCurrencyRecordId(c.currency);
    parameters.SetActiveOnly(c.active_only);
    EXPECT_EQ(build(114, &parameters), c.expected);
    EXPECT_EQ(parameters.GetCurrencyRecordId(), c.currency_after);
  }
}

TEST_F(AccountLists, CurrencyListWithoutMultiCurrencyIsTheMarkedTrees) {
  EXPECT_EQ(buildTrees(114, 0), (Ids{10, 12, 21, 41, 42}));
}

// ---- Items -------------------------------------------------------------------------
// The kit's collating sequence weighs bytes in reverse, so the texts of an
// index run from Z to A: by number N3, N2, N1; by name Cherry, Banana, Apple.
const Item kItems[] = {
    {.id = 1, .kind = 8, .flags = {1, 0, 0}, .number = "N1", .name = "Cherry", .inactive = 0},
    {.id = 2, .kind = 8, .flags = {1, 1, 0}, .number = "N2", .name = "Apple", .inactive = 1},
    {.id = 3, .kind = 8, .flags = {0, 1, 1}, .number = "N3", .name = "Banana", .inactive = 0},
    {.id = 4, .kind = 57, .flags = {1, 0, 0}, .number = "N4", .name = "Date", .inactive = 0},
    {.id = 5, .kind = 57, .flags = {1, 0, 0}, .number = "N5", .name = "Elder", .inactive = 1},
};

class ItemLists : public MasterListFile {
 protected:
  void SetUp() override {
    MasterListFile::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    settings();
    for (Item const& item : kItems) put(item);
  }
};

TEST_F(ItemLists, EachListWalksItsIndexKindAndFlag) {
  struct Case {
    int list;
    bool by_name;  // preference 741
    int included;
    Ids expected;
  };
  const Case kCases[] = {
      {1, false, 0, {3, 2, 1}},     // index 2: by number, inactive ones too
      {5, false, 0, {3, 2, 1}},
      {5, true, 0, {1, 3, 2}},      // index 3: by name
      {142, false, 0, {3, 1}},      // active only
      {142, true, 0, {1, 3}},
      {2, false, 0, {2, 1}},        // index 4: flag 116 set
      {3, false, 0, {3, 2}},        // index 6: flag 118
      {4, false, 0, {3}},           // index 8: flag 120
      {6, false, 0, {2, 1}},        // index 4
      {6, true, 0, {1, 2}},         // index 5: flag 116 by name
      {143, false, 0, {1}},         // index 4, active only
      {310, false, 0, {3}},         // index 9
      {134, false, 0, {5, 4}},      // price levels, index 4
      {167, false, 0, {4}},
      {136, false, 0, {5, 4}},      // price levels, index 2
      {168, false, 0, {4}},
      {78, false, -1, {3, 2, 1}},   // index 2
      {78, false, 1, {2, 1}},       // index 2t + 2
      {78, false, 9, {}},           // index 20: no item list walks it
      {79, true, 0, {1, 3, 2}},     // index 2 + 741
      {79, true, 2, {3, 2}},        // index 2t + 2 + 741
  };
  for (Case const& c : kCases) {
    SCOPED_TRACE("list " + std::to_string(c.list) + " by name " + std::to_string(c.by_name) + " type " +
                 std::to_string(c.included));
    ItemListUIData parameters(*fAccess);
    parameters.SetUserId(c.by_name ? kPreferringUser : 0);
    parameters.SetIncludedType(c.included);
    EXPECT_EQ(build(c.list, &parameters), c.expected);
  }
}

TEST_F(ItemLists, ItemListSeventyEightKeepsTheItemsItsSearchFinds) {
  ItemListUIData parameters(*fAccess);
  parameters.SetIncludedType(0);
  parameters.SetSearchByType(1);
  parameters.SetSearchHow(1);
  parameters.SetSearchItemNumberString(CKVString("an"));
  EXPECT_EQ(build(78, &parameters), (Ids{3}));
  // The same search on another list of the same index is not applied.
  EXPECT_EQ(build(1, &parameters), (Ids{3, 2, 1}));
}

// ---- Cards -------------------------------------------------------------------------
// By identifier K5, K4, K3, K2, K1; by name Eden, Dunn, Cole, Bond, Abel.
const CardRecord kCards[] = {
    {.id = 1, .kind = 1, .name = "Cole", .identifier = "K3", .currency = 0},
    {.id = 2, .kind = 2, .name = "Abel", .identifier = "K2", .inactive = 1, .currency = 0},
    {.id = 3, .kind = 2, .name = "Bond", .identifier = "K1", .currency = 0},
    {.id = 4, .kind = 1, .name = "Dunn", .identifier = "K4", .currency = 7},
    {.id = 5, .kind = 3, .name = "Eden", .identifier = "K5", .currency = 8},
};

class CardLists : public MasterListFile {
 protected:
  void SetUp() override {
    MasterListFile::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (CardRecord const& card : kCards) put(card);
  }
};

TEST_F(CardLists, IncludedTypeAndSortByChooseTheIndex) {
  struct Case {
    int list;
    int included;
    int sort_by;
    bool active_only;
    bool by_identifier;  // preference 861
    Ids expected;
  };
  const Case kCases[] = {
      {17, 0, 0, false, false, {5, 4, 1, 2, 3}},  // index 3: by identifier
      {17, 0, 1, false, false, {5, 4, 1, 3, 2}},  // index 2: by name
      {17, 2, 0, false, false, {2, 3}},           // index 5: kind 2 by identifier
      {17, 2, 2, false, false, {3, 2}},           // index 4: kind 2 by name
      {17, 0, 0, true, false, {5, 4, 1, 3}},      // active only
      {21, -1, 0, false, false, {}},              // kind -1: no card
      {153, 0, 0, false, false, {5, 4, 1, 3, 2}},  // 861 clear: "sortBy" 2
      {153, 0, 1, false, true, {5, 4, 1, 2, 3}},  // 861 set: "sortBy" 0
      {211, 0, 0, false, false, {5, 4, 1, 2, 3}},
  };
  settings();
  for (Case const& c : kCases) {
    SCOPED_TRACE("list " + std::to_string(c.list) + " type " + std::to_string(c.included) + " sortBy " +
                 std::to_string(c.sort_by));
    CardListUIData parameters(*fAccess);
    parameters.SetUserId(c.by_identifier ? kPreferringUser : 0);
    parameters.SetIncludedType(c.included);
    parameters.SetSortBy(c.sort_by);
    parameters.SetActiveOnly(c.active_only);
    EXPECT_EQ(build(c.list, &parameters), c.expected);
  }
}

TEST_F(CardLists, CurrencyCardsAreInTheLocalCurrencyOrTheOneAsked) {
  struct Case {
    int included;
    std::int32_t currency;
    Ids expected;
  };
  const Case kCases[] = {
      {0, 7, {4, 1, 2, 3}},   // local (0) and 7
      {0, 9, {1, 2, 3}},      // 9 is the local currency: 0 only
      {-1, 8, {5, 1, 2, 3}},  // below 0: every card
      {1, 7, {4, 1}},         // kind 1
  };
  settings(kMultiCurrencyBit, 9);
  for (Case const& c : kCases) {
    SCOPED_TRACE("type " + std::to_string(c.included) + " currency " + std::to_string(c.currency));
    CardListUIData parameters(*fAccess);
    parameters.SetIncludedType(c.included);
    parameters.SetSortBy(0);
    parameters.SetCurrencyRecordId(c.currency);
    EXPECT_EQ(build(122, &parameters), c.expected);
    EXPECT_EQ(parameters.GetCurrencyRecordId(), c.currency) << "the parameters keep the client's currency";
  }
}

// ---- Card link lists -------------------------------------------------------------------
// Cards of kind 1 with identifiers L1 to L8 (index 3: L8 first) and one of
// kind 15, L9; the search fields each case looks at.
class CardLinkLists : public MasterListFile {
 protected:
  void SetUp() override {
    MasterListFile::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (std::int32_t id = 101; id <= 109; ++id) {
      CardRecord card;
      card.id = id;
      card.kind = id == 109 ? 15 : 1;
      card.identifier = "L" + std::to_string(id - 100);
      card.name = id == 101 ? "Baker" : "Other";
      if (id == 101) {
        card.customLists = {0, 77, 0};
        card.identifierFlags = 0x3;
        card.addresses[0] = 201;
      }
      if (id == 102) {
        card.customLists = {0, 78, 0};
        card.identifierFlags = 0x1;
        card.addresses[0] = 202;
      }
      if (id == 103) card.customLists = {77, 0, 0};
      put(card);
    }
    put(TextRecord{18, 201, {"1", "2", "3", "2500"}});
    put(TextRecord{18, 202, {"1", "2", "3", "3500"}});
    // Contact logs: card, contact date, recontact date.
    const ContactLog logs[] = {
        {301, 104, 1000, 0}, {302, 104, 500, 0},   // last contact on the day asked
        {303, 105, 999, 0},                        // the day before
        {304, 107, 900, 0}, {305, 107, 800, 950},  // only the older one has a recontact date
        {306, 108, 900, 1001},                     // a recontact after the day asked
    };
    for (ContactLog const& log : logs) put(log);
  }
};

TEST_F(CardLinkLists, SearchValuesLeaveOutTheCardsThatFailThem) {
  struct Case {
    char const* what;
    void (*search)(CardListUIData&);
    Ids expected;
  };
  const Case kCases[] = {
      {"no search: a link list by index 3", [](CardListUIData&) {},
       {109, 108, 107, 106, 105, 104, 103, 102, 101}},
      {"no search, type 1: the cards of kind 15", [](CardListUIData& p) { p.SetIncludedType(1); }, {109}},
      {"custom list 2 alone", [](CardListUIData& p) { p.SetSearchCustomList2RecordId(77); }, {101}},
      {"custom list 1", [](CardListUIData& p) { p.SetSearchCustomList1RecordId(77); }, {103}},
      {"last contact before the day: not 104 (on it) nor 106 (no log)",
       [](CardListUIData& p) { p.SetSearchLastContactDateId(1000); }, {108, 107, 105}},
      {"a recontact on an older log", [](CardListUIData& p) { p.SetSearchRecontactDate(1000); }, {107}},
      {"identifier flags", [](CardListUIData& p) { p.SetSearchIdentifierFlags(0x2); }, {101}},
      {"identifier flags of two cards", [](CardListUIData& p) { p.SetSearchIdentifierFlags(0x1); }, {102, 101}},
      {"zip code of the first address",
       [](CardListUIData& p) {
         p.SetSearchFromZipCodeString(CKVString("2500"));
         p.SetSearchToZipCodeString(CKVString("2500"));
       },
       {101}},
      {"enhanced search by name",
       [](CardListUIData& p) {
         p.SetSearchByType(1);
         p.SetSearchNameString(CKVString("bak"));
       },
       {101}},
      {"custom list and type 1: kind 15 has none",
       [](CardListUIData& p) {
         p.SetIncludedType(1);
         p.SetSearchCustomList2RecordId(77);
       },
       {}},
  };
  for (Case const& c : kCases) {
    SCOPED_TRACE(c.what);
    CardListUIData parameters(*fAccess);
    parameters.SetSortBy(0);
    c.search(parameters);
    EXPECT_EQ(build(22, &parameters), c.expected);
  }
}

TEST_F(CardLinkLists, SortByAddsItsKeysAfterTheClients) {
  struct Case {
    int sort_by;
    std::vector<std::int32_t> keys;
  };
  const Case kCases[] = {
      {5, {999, 25967, 5799, 25258}},
      {4, {999, 27059}},
      {3, {999, 5777}},
      {2, {999}},
  };
  for (Case const& c : kCases) {
    SCOPED_TRACE("sortBy " + std::to_string(c.sort_by));
    for (bool searched : {false, true}) {
      fSorter.Empty();
      fSorter.SetFileId(0);
      fSorter.AddSort(999);
      CardListUIData parameters(*fAccess);
      parameters.SetSortBy(c.sort_by);
      if (searched) parameters.SetSearchCustomList2RecordId(77);
      ListBuilder builder(*fAccess, 22, *fCriteria, &parameters, fSorter);
      builder.InitList();
      builder.BuildCardLinkList();
      EXPECT_EQ(sortKeys(), c.keys);
      EXPECT_EQ(fSorter.GetFileId(), 11);
      EXPECT_EQ(heldRecords(), 0);
    }
  }
}

TEST_F(CardLinkLists, OtherParametersBuildNothing) {
  ListUIData parameters(*fAccess);
  ListBuilder builder(*fAccess, 22, *fCriteria, &parameters, fSorter);
  builder.InitList();
  builder.BuildCardLinkList();
  EXPECT_EQ(builder.GetElementCount(), 0);
  EXPECT_EQ(fSorter.SortCount(), 0);
}

// ---- Card link lists by a custom list's index -------------------------------------------
// Cards whose keys on indexes 2 to 5 tie or nearly tie under the reversed
// collating table: names and identifiers equal but for case, empty ones,
// the currency or the inactive flag telling them apart, kinds 1 and 15
// (the kind "includedType" 1 searches), custom lists on each slot. A search
// that asks for a custom list reads only the cards of that list's index;
// its list must be the walk of the whole index less the cards not on every
// list asked for.
// Identifier flags 0x1 on every card but 213, which the search leaves out.
CardRecord Listed(std::int32_t id, std::uint16_t kind, char const* name, char const* identifier,
                  std::int32_t currency, std::uint16_t inactive, std::array<std::int32_t, 3> lists) {
  return {.id = id, .kind = kind, .name = name, .identifier = identifier, .inactive = inactive,
          .identifierFlags = id == 213 ? 0u : 0x1u, .customLists = lists, .currency = currency};
}
const CardRecord kListedCards[] = {
    // id, kind, name, identifier, currency, inactive, custom lists
    Listed(201, 1, "Ames", "ab", 0, 0, {77, 0, 5}),
    Listed(202, 1, "ames", "AB", 0, 0, {77, 78, 0}),
    Listed(203, 15, "AMES", "Ab", 3, 0, {0, 77, 5}),
    Listed(204, 1, "Ames", "ab", 0, 1, {77, 77, 5}),
    Listed(205, 15, "", "", 0, 0, {77, 0, 0}),
    Listed(206, 1, "", "", 2, 0, {78, 0, 5}),
    Listed(207, 15, "Zed", "zz", 0, 0, {77, 0, 5}),
    Listed(208, 1, "Zed", "ZZ", 0, 1, {0, 0, 0}),
    Listed(209, 15, "Bea", "b", 0, 0, {77, 77, 77}),
    Listed(210, 15, "Bea", "b", 4, 0, {77, 0, 5}),
    Listed(211, 1, "abc", "a", 1, 0, {77, 0, 5}),
    Listed(212, 15, "ab", "A", 0, 0, {77, 0, 0}),
    Listed(213, 1, "Ames", "ab", 0, 0, {77, 0, 5}),
};

class CustomListCards : public MasterListFile {
 protected:
  void SetUp() override {
    MasterListFile::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (CardRecord const& card : kListedCards) put(card);
  }

  static bool OnLists(std::int32_t id, std::array<std::int32_t, 3> const& wanted) {
    for (CardRecord const& card : kListedCards) {
      if (card.id != id) continue;
      for (std::size_t n = 0; n < wanted.size(); ++n) {
        if (wanted[n] != 0 && card.customLists[n] != wanted[n]) return false;
      }
      return true;
    }
    return false;
  }
};

TEST_F(CustomListCards, ACustomListGivesTheWholeWalksCardsOnThatList) {
  struct Case {
    char const* what;
    int included;
    int sort_by;
    std::array<std::int32_t, 3> lists;
  };
  const Case kCases[] = {
      {"list 1, every card by identifier (index 3)", 0, 0, {77, 0, 0}},
      {"list 1, every card by name (index 2)", 0, 1, {77, 0, 0}},
      {"list 2", 0, 0, {0, 77, 0}},
      {"list 3 by name", 0, 1, {0, 0, 5}},
      {"lists 1 and 3", 0, 0, {77, 0, 5}},
      {"lists 2 and 3: one card", 0, 1, {0, 77, 77}},
      {"list 1, kind 15 by identifier (index 5)", 1, 0, {77, 0, 0}},
      {"lists 1 and 3, kind 15 by name (index 4)", 1, 1, {77, 0, 5}},
      {"a list no card is on", 0, 0, {99, 0, 0}},
  };
  for (Case const& c : kCases) {
    SCOPED_TRACE(c.what);
    auto parameters = [&](bool with_lists) {
      auto p = std::make_unique<CardListUIData>(*fAccess);
      p->SetIncludedType(c.included);
      p->SetSortBy(c.sort_by);
      p->SetSearchIdentifierFlags(0x1);
      if (with_lists) {
        p->SetSearchCustomList1RecordId(c.lists[0]);
        p->SetSearchCustomList2RecordId(c.lists[1]);
        p->SetSearchCustomList3RecordId(c.lists[2]);
      }
      return p;
    };
    Ids const walked = build(22, parameters(false).get());
    ASSERT_GT(walked.size(), 3u);
    Ids expected;
    for (std::int32_t id : walked) {
      if (OnLists(id, c.lists)) expected.push_back(id);
    }
    EXPECT_EQ(build(22, parameters(true).get()), expected);
  }
}

// ---- Categories and payroll categories ----------------------------------------------------

TEST_F(MasterListFile, CategoriesFollowIndexSix) {
  put(Job{1, "Beta"});
  put(Job{2, "Alpha"});
  put(Job{3, "Gamma"});
  EXPECT_EQ(build(141), (Ids{3, 1, 2}));  // Z to A
}

TEST_F(MasterListFile, PayrollCategoriesLeaveOutHiddenOnesAndWages) {
  CompanyRecord company;
  company.payrollWages = 1;
  put(company);
  // Index 2: kind, then the name (Z to A within a kind).
  const PayrollCategory categories[] = {
      {.id = 1, .type = 1, .name = "Wages"},
      {.id = 2, .type = 1, .name = "Allowance"},
      {.id = 3, .type = 2, .flags = 0x8000, .name = "Hidden"},
      {.id = 4, .type = 2, .flags = 0x0001, .name = "Bonus"},
      {.id = 5, .type = 2, .name = "Commission"},
  };
  for (PayrollCategory const& c : categories) put(c);

  ListBuilder builder(*fAccess, 70, *fCriteria, nullptr, fSorter);
  builder.InitList();
  builder.BuildPayrollCategoryList();
  EXPECT_EQ(idsOf(builder), (Ids{2, 5, 4}));
  EXPECT_EQ(fSorter.GetFileId(), 24);
  EXPECT_EQ(sortKeys(), (std::vector<std::int32_t>{12618, 12601}));

  // Built as list 70 the keys sort the list by name (Z to A) and are used up.
  fSorter.Empty();
  EXPECT_EQ(build(70), (Ids{5, 4, 2}));
  EXPECT_EQ(fSorter.SortCount(), 0);
}

}  // namespace
