#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "lists/list_ui_data_kinds.h"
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

}  // namespace
