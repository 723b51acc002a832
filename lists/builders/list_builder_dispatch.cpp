// The table of buildable lists: each row a range of list identifiers and
// the builder that makes them with its preparation. CanBuildList answers
// from the same table, so an identifier is buildable exactly when it has a
// row here (211 only outside "en_AU").
#include <cstdint>
#include <iterator>

#include "foundation/kv_string.h"
#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/records/member_file_numbers.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data.h"

namespace {

using Build = void (*)(ListBuilder& builder, int list_id);
// Whether the builder adds sort keys of its own for this request; null:
// it may (nothing is assumed).
using AddsSortKeys = bool (*)(ListBuilder const& builder);

// Both ends of the range are inclusive. A row that names no addsSortKeys leaves it null, which
// MayReadWalkedRecordsAgain takes as a yes.
struct DispatchRow {
  int first;
  int last;
  Build build;
  AddsSortKeys addsSortKeys = nullptr;
};

// For rows whose builder leaves the sorter as it is, as BuildCardList does. If such a builder
// starts to call AddSort, its row must drop this, or MayReadWalkedRecordsAgain would give a wrong
// no.
bool Never(ListBuilder const&) { return false; }

constexpr int kAccountLevelAt = 500;
constexpr int kAccountOrderIndex = 2;
constexpr int kItemKind = 8;
constexpr int kPriceLevelKind = 57;

int Preference(ListBuilder const& b, int number) { return b.GetFileAccess().GetPreferenceSetting(number); }
int IncludedType(ListBuilder const& b) { return b.GetListUIData()->GetIncludedType(); }

// The rows fix active_only, and the request's own active-only setting is not read here. An index
// outside 2 to 9 lists nothing, because BuildItemList has no key layout for it.
void Items(ListBuilder& b, int kind, int index, bool active_only) { b.BuildItemList(kind, index, active_only); }

// first_id is the root: BuildTreeList takes it and the records after it in this index for as long
// as their level is deeper than the root's.
void AccountTree(ListBuilder& b, std::int32_t first_id) {
  b.BuildTreeList(kAccountLevelAt, kAccountFile, kAccountOrderIndex, first_id);
}

// Lists 9, 72, 73, 109, 296 and 381: one tree per account type of
// "includedType" (a negative value: every type, but 6, which has no tree).
void AccountTypeTrees(ListBuilder& b, int list_id) {
  int t = IncludedType(b);
  int from = t;
  int to = t;
  if (t < 0) {
    // List 296 narrows the range: -3 walks types 0 to 2, and -2 walks 3, 4, 5, 7 and 8. Other
    // negative values walk 0 to 8 without 6.
    from = 0;
    to = 8;
    if (list_id == 296 && t == -3) to = 2;
    if (list_id == 296 && t == -2) from = 3;
  }
  for (int k = from; k <= to; ++k) {
    if (k != 6) AccountTree(b, b.GetFileAccess().GetRecordIdOfFirstAccountOfType(k));
  }
}

// Lists 10, 81, 360 and 375: the balance sheet's and the profit and loss
// trees, restricted by the account field that marks the list's accounts;
// the client's criteria are replaced.
void MarkedAccountTrees(ListBuilder& b, int list_id) {
  ComparisonCriteria& criteria = b.GetCriteria();
  // Field 3 is used because BuildTreeList sets data field 0 to the level for each tree and would
  // overwrite a test placed there. List 360 reads the word at 504 and wants 0; the others read 506
  // and want 1.
  criteria.SetDataField(3, kAccountFile, ComparisonCriteria::kUnlinkedDataField, list_id == 360 ? 504 : 506, 0,
                        kDataTypeShort);
  criteria.SetCriteria(0, 3, kCmprEQ, list_id != 360);
  criteria.SetCriteriaCount(1);
  // List 81 holds the profit and loss tree alone. The criteria must be in place by now, since
  // BuildTreeList tests records against them as it walks.
  if (list_id != 81) AccountTree(b, b.GetFileAccess().GetBalanceSheetRecordId());
  AccountTree(b, b.GetFileAccess().GetProfitAndLossRecordId());
}

// Cards listed by name unless the company sorts them by identifier.
void SortCardsByPreference(ListBuilder& b) { b.GetListUIData()->SetSortBy(Preference(b, 861) == 0 ? 2 : 0); }

// No two ranges overlap, so the order of rows has no effect; a new row must keep that, as RowOf
// takes the first match. Lists 1 to 4 give item indexes 2, 4, 6 and 8, and 143 starts from 2 * 143
// - 282 = 4. Preference 741 is added to an even index, so a 1 moves from number order to name
// order, for example from 4 to 5.
constexpr DispatchRow kRows[] = {
    {1, 4, [](ListBuilder& b, int id) { Items(b, kItemKind, 2 * id, false); }},
    {5, 5, [](ListBuilder& b, int) { Items(b, kItemKind, 2 + Preference(b, 741), false); }},
    {142, 142, [](ListBuilder& b, int) { Items(b, kItemKind, 2 + Preference(b, 741), true); }},
    {6, 8, [](ListBuilder& b, int id) { Items(b, kItemKind, 2 * id - 8 + Preference(b, 741), false); }},
    {143, 145, [](ListBuilder& b, int id) { Items(b, kItemKind, 2 * id - 282 + Preference(b, 741), true); }},
    {78, 78,
     [](ListBuilder& b, int) {
       // -1 is handled apart because 2 * -1 + 2 is 0, an index without an item key layout, which
       // would list nothing. Types 0 to 3 give indexes 2, 4, 6 and 8.
       int t = IncludedType(b);
       Items(b, kItemKind, t == -1 ? 2 : 2 * t + 2, false);
     }},
    {79, 79,
     [](ListBuilder& b, int) {
       int t = IncludedType(b);
       // Type 2 with preference 741 at 1 gives 2 * 2 + 2 + 1 = 7.
       Items(b, kItemKind, (t == 0 ? 2 : 2 * t + 2) + Preference(b, 741), false);
     }},
    {134, 134, [](ListBuilder& b, int) { Items(b, kPriceLevelKind, 4, false); }},
    {167, 167, [](ListBuilder& b, int) { Items(b, kPriceLevelKind, 4, true); }},
    {136, 136, [](ListBuilder& b, int) { Items(b, kPriceLevelKind, 2, false); }},
    {168, 168, [](ListBuilder& b, int) { Items(b, kPriceLevelKind, 2, true); }},
    {310, 310, [](ListBuilder& b, int) { Items(b, kItemKind, 9, false); }},
    {9, 9, AccountTypeTrees},
    {72, 73, AccountTypeTrees},
    {109, 109, AccountTypeTrees},
    {296, 296, AccountTypeTrees},
    {381, 381, AccountTypeTrees},
    {10, 10, MarkedAccountTrees},
    {81, 81, MarkedAccountTrees},
    {360, 360, MarkedAccountTrees},
    {375, 375, MarkedAccountTrees},
    {114, 114,
     [](ListBuilder& b, int id) {
       // Both roads keep accounts whose word at 506 is 1. The currency road is a single key walk
       // that also filters by currency; the other appends two trees.
       if (b.GetFileAccess().IsMultiCurrencyOn()) {
         b.BuildCurrencyAccountList(false);
       } else {
         MarkedAccountTrees(b, id);
       }
     }},
    {17, 21, [](ListBuilder& b, int) { b.BuildCardList(); }, Never},
    {153, 157,
     [](ListBuilder& b, int) {
       // Must come before the build: BuildCardList picks its index from sortBy, which this call
       // overwrites in the request's parameters.
       SortCardsByPreference(b);
       b.BuildCardList();
     }},
    {173, 177,
     [](ListBuilder& b, int) {
       SortCardsByPreference(b);
       b.BuildCardList();
     }},
    {211, 211,
     [](ListBuilder& b, int) {
       // Dispatch looks at the row alone, so the region is tested here too; for "en_AU" it still
       // returns true, with nothing added.
       if (!(b.GetFileAccess().GetRegionIdentifier() == "en_AU")) b.BuildCardList();
     }},
    {22, 22, [](ListBuilder& b, int) { b.BuildCardLinkList(); },
     [](ListBuilder const& b) { return b.CardLinkListAddsSortKeys(); }},
    {178, 178,
     [](ListBuilder& b, int) {
       // The value set is 0 or 2, for which CardSortKeys is empty, so this list gets no added sort
       // keys whatever sortBy the client sent.
       SortCardsByPreference(b);
       b.BuildCardLinkList();
     }},
    {122, 126, [](ListBuilder& b, int) { b.BuildCurrencyCardList(); }},
    {161, 165,
     [](ListBuilder& b, int) {
       SortCardsByPreference(b);
       b.BuildCurrencyCardList();
     }},
    {179, 183,
     [](ListBuilder& b, int) {
       SortCardsByPreference(b);
       b.BuildCurrencyCardList();
     }},
    {26, 27,
     [](ListBuilder& b, int id) {
       // The search key is id - 4 as a 16-bit value, high byte first: 26 gives 22, bytes 0x00
       // 0x16, and 27 gives 23.
       std::int16_t kind = static_cast<std::int16_t>(id - 4);
       std::uint8_t key[2] = {static_cast<std::uint8_t>(kind >> 8), static_cast<std::uint8_t>(kind)};
       b.BuildLinkList(kSaleFile, 2, key, sizeof key, true, false);
     },
     Never},
    {80, 80,
     [](ListBuilder& b, int) {
       // Lists 80 and 266 walk the same index and differ only in this 16-bit word: 0 here, 1
       // there.
       std::uint8_t key[2] = {0, 0};
       b.BuildLinkList(kJobFile, 3, key, sizeof key, true, false);
     },
     Never},
    {266, 266,
     [](ListBuilder& b, int) {
       std::uint8_t key[2] = {0, 1};
       b.BuildLinkList(kJobFile, 3, key, sizeof key, true, false);
     },
     Never},
    {141, 141, [](ListBuilder& b, int) { b.BuildCategoryList(); }},
    {29, 29, [](ListBuilder& b, int) { b.BuildRecurringTransactionsList(); }},
    {38, 39, [](ListBuilder& b, int) { b.BuildAnalyzePayablesAndReceivablesList(); }},
    {40, 40, [](ListBuilder& b, int) { b.BuildTransactionList(); }, Never},
    {369, 369, [](ListBuilder& b, int) { b.BuildTransactionList(); }, Never},
    {41, 41, [](ListBuilder& b, int) { b.BuildTransactionInquiryList(); }},
    {70, 70, [](ListBuilder& b, int) { b.BuildPayrollCategoryList(); }},
    {206, 207, [](ListBuilder& b, int) { b.BuildSalesAndPurchasesRegisterList(); }},
    {238, 238, [](ListBuilder& b, int) { b.BuildBankRegisterList(); }},
    {259, 259, [](ListBuilder& b, int) { b.BuildItemsRegisterList(); }},
};

DispatchRow const* RowOf(int list_id) {
  for (DispatchRow const& row : kRows) {
    if (list_id >= row.first && list_id <= row.last) return &row;
  }
  return nullptr;
}

}  // namespace

bool ListBuilder::CanBuildList(int list_id, CKVString const& region) {
  if (RowOf(list_id) == nullptr) return false;
  return list_id != 211 || !(region == "en_AU");
}

// Says no only when the sorter is empty and the row's predicate rules out added keys. With an
// empty sorter, list 40 gives false, while list 41, which has no predicate, and an identifier
// without a row give true.
bool ListBuilder::MayReadWalkedRecordsAgain() const {
  if (mSorter.SortCount() > 0) return true;
  DispatchRow const* row = RowOf(mListId);
  return row == nullptr || row->addsSortKeys == nullptr || row->addsSortKeys(*this);
}

// True means that a builder ran, not that it listed anything: builders return void, so an empty or
// failed list looks the same here.
bool ListBuilder::Dispatch() {
  DispatchRow const* row = RowOf(mListId);
  if (row == nullptr) return false;
  row->build(*this, mListId);
  return true;
}
