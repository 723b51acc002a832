// Transaction inquiry (list 41), the items register (list 259) and the
// search by another list that both make: the lines of one element of the
// search-by list, or of each of its elements, and the sort keys of the
// request's "sortBy".
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "foundation/system_log.h"
#include "lists/access/file_access.h"
#include "lists/builders/list_builder.h"
#include "lists/records/member_file_numbers.h"
#include "lists/request/comparison_criteria.h"
#include "lists/request/list_sorter.h"
#include "lists/request/list_ui_data_factory.h"
#include "lists/request/list_ui_data_kinds.h"

namespace {

constexpr int kInquiryListId = 41;
constexpr int kItemsRegisterListId = 259;

constexpr std::int32_t kEveryElement = -1;
constexpr std::int32_t kNoRecordID = 0;
constexpr int kEveryJournal = 6;

// Search-by lists.
constexpr int kAccounts = 10;
constexpr int kCards = 21;
constexpr int kItems = 1;
constexpr int kSales = 26;
constexpr int kPurchases = 27;
constexpr int kCategories = 141;
constexpr int kJobs = 80;
constexpr int kPayrollCategories = 70;

// The search-by list of each "includedType" of the inquiry, from 0.
constexpr int kSearchByListOfType[] = {kAccounts, kCards,      kItems, kSales,
                                       kPurchases, kCategories, kJobs,  kPayrollCategories};
constexpr int kSaleType = 3;
constexpr int kPurchaseType = 4;
constexpr int kPayrollType = 7;
// "includedType" 5 and 6 list job allocations (member file 9), the others cash lines (7).
constexpr int kFirstAllocationType = 5;
constexpr int kLastAllocationType = 6;

constexpr std::int32_t kItemSortKey = 3713;

// The memos a build by every element reads are projected from the share of
// the elements walked first, when there are enough of them.
constexpr std::size_t kMemoProbeShare = 16;
constexpr std::size_t kFewestMemoProbed = 32;

// The sort keys of one "sortBy" for cash lines and for job allocations.
struct SortKeys {
  int sortBy;
  bool emptiesFirst;
  std::int32_t cash[6];
  std::int32_t allocation[6];
};
constexpr SortKeys kSortKeys[] = {
    {0, false, {26087, 3703, 3702, 3691, 3712}, {26087, 4734, 4735, 4736, 4737, 4728}},
    {1, false, {3703, 3702, 3691, 3712, 26087}, {4734, 4735, 4736, 4737, 26087, 4728}},
    {6, true, {27734, 3691, 26087}, {27735, 4736, 26087}},
    {7, true, {2233, 2169, 3691, 26087}, {2234, 2235, 4736, 26087}},
    {8, true, {27736, 3691, 26087}, {27737, 4736, 26087}},
    {9, true, {3785, 17889, 2175, 3677, 3691, 26087}, {4731, 4727, 4736, 26087}},
    {10, true, {3784, 17889, 2175, 3677, 3691, 26087}, {4740, 4727, 4736, 26087}},
    {11, true, {6934, 3691, 26087}, {6991, 4736, 26087}},
};

using Walk = void (ListBuilder::*)(ListBuilder::SearchBy const&);

// The walk of the inquiry for each search-by list it serves.
struct WalkRow {
  int searchByListId;
  Walk walk;
};
constexpr WalkRow kWalks[] = {
    {kAccounts, &ListBuilder::BuildSearchByAccountList},
    {kCards, &ListBuilder::BuildSearchByCardList},
    {kSales, &ListBuilder::BuildSearchByInvoiceOrOrderList},
    {kPurchases, &ListBuilder::BuildSearchByInvoiceOrOrderList},
    {kItems, &ListBuilder::BuildSearchByItemList},
    {kJobs, &ListBuilder::BuildSearchByCategoryOrJobList},
    {kCategories, &ListBuilder::BuildSearchByCategoryOrJobList},
    {kPayrollCategories, &ListBuilder::BuildSearchByPayrollCategoryList},
};

Walk WalkOf(int search_by_list_id) {
  for (WalkRow const& row : kWalks) {
    if (row.searchByListId == search_by_list_id) return row.walk;
  }
  return nullptr;
}

// The walk of list `list_id` for the search-by list; none where it has none.
Walk WalkOfList(int list_id, int search_by_list_id) {
  if (list_id == kItemsRegisterListId) return &ListBuilder::BuildSearchByItemList;
  if (list_id == kInquiryListId) return WalkOf(search_by_list_id);
  return nullptr;
}

// Walks the elements above 0 of `elements` by one call of `walk`. False,
// having walked nothing, when memory lacks.
bool WalkAsOne(ListBuilder& builder, Walk walk, ListBuilder::SearchBy search,
               std::span<std::int32_t const> elements) {
  std::vector<std::int32_t> ids;
  try {
    ids.reserve(elements.size());
    for (std::int32_t const element : elements) {
      if (element > 0) ids.push_back(element);
    }
  } catch (std::bad_alloc const&) {
    return false;
  }
  if (ids.empty()) return true;
  search.elements = ids;
  (builder.*walk)(search);
  return true;
}

SortKeys const* SortKeysOf(int sort_by) {
  for (SortKeys const& row : kSortKeys) {
    if (row.sortBy == sort_by) return &row;
  }
  return nullptr;
}

// The search-by list's elements: the list built by a builder of its own
// over the same file access, with that list's default parameters. It runs
// as the request's user, so the file access keeps that user afterwards.
std::vector<std::int32_t> ElementsOf(FileAccess& access, int search_by_list_id) {
  std::unique_ptr<ListUIData> parameters =
      ListUIDataFactory::GetListUIDataFactory().CreateListUIData(search_by_list_id, access);
  if (parameters == nullptr) parameters = std::make_unique<ListUIData>(access);
  parameters->SetUserId(access.GetUserId());
  ComparisonCriteria criteria(access);
  ListSorter sorter;
  ListBuilder elements(access, search_by_list_id, criteria, parameters.get(), sorter);
  std::vector<std::int32_t> ids;
  if (!elements.BuildList()) return ids;
  ids.reserve(static_cast<std::size_t>(elements.GetElementCount()));
  for (std::int32_t i = 0; i < elements.GetElementCount(); ++i) ids.push_back(elements.GetElement(i));
  return ids;
}

// The day numbers compared as dates: year, then month, then day.
bool IsEarlier(CAccountingDate const& a, CAccountingDate const& b) {
  DateTimeRec const x = a.GetDateTimeRec();
  DateTimeRec const y = b.GetDateTimeRec();
  if (x.year != y.year) return x.year < y.year;
  if (x.month != y.month) return x.month < y.month;
  return x.day < y.day;
}

}  // namespace

void ListBuilder::BuildTransactionInquiryList() {
  auto* parameters = dynamic_cast<TransactionListUIData*>(mParameters);
  if (parameters == nullptr) return;
  int const t = parameters->GetIncludedType();
  if (t != kSaleType && t != kPurchaseType) {
    if (parameters->IsDateRangeEmpty()) return;
    CKVString const from_id = parameters->GetFromIdString();
    CKVString const to_id = parameters->GetToIdString();
    if (!from_id.IsEmpty() && !to_id.IsEmpty() && !mAccess.IsIdInRange(from_id, from_id, to_id)) return;
  }
  if (parameters->GetSearchByType() == 0) parameters->SetFilterByRecordId(kEveryElement);
  if (t < 0 || t >= static_cast<int>(std::size(kSearchByListOfType))) return;
  if ((t == kSaleType || t == kPurchaseType) && parameters->GetFilterByRecordId() > 0) {
    // One sale or purchase: every line linked to it, whatever its date or journal.
    parameters->SetFromDate(GetEarliestDateForRange());
    parameters->SetToDate(GetLatestDateForRange());
    parameters->SetJournalId(kEveryJournal);
  }
  BuildSearchByList(kSearchByListOfType[t],
                    {.element = parameters->GetFilterByRecordId(),
                     .journal = parameters->GetJournalId(),
                     .from = parameters->GetFromDate(),
                     .to = parameters->GetToDate(),
                     .fromId = parameters->GetFromIdString(),
                     .toId = parameters->GetToIdString(),
                     .fromAmount = parameters->GetFromAmount(),
                     .toAmount = parameters->GetToAmount(),
                     .memo = parameters->GetMemo(),
                     .card = t == kPayrollType ? parameters->GetCardRecordId() : kNoRecordID,
                     .checkRestrictions = true});
}

void ListBuilder::BuildItemsRegisterList() {
  auto* parameters = dynamic_cast<TransactionListUIData*>(mParameters);
  if (parameters == nullptr) return;
  CAccountingDate const from = parameters->GetFromDate();
  CAccountingDate const to = parameters->GetToDate();
  // Made only where the search that follows lists nothing anyway.
  if (parameters->GetSearchByType() != 0 && parameters->GetFilterByRecordId() == 0 &&
      from.GetDateInSeconds() != 0 && to.GetDateInSeconds() != 0 && IsEarlier(to, from) &&
      (to.IsPeriod13() == from.IsPeriod13() || !to.IsPeriod13())) {
    return;
  }
  if (parameters->GetSearchByType() == 0) parameters->SetFilterByRecordId(kEveryElement);
  BuildSearchByList(kItems, {.element = parameters->GetFilterByRecordId(),
                             .journal = kEveryJournal,
                             .from = from,
                             .to = to,
                             .fromId = CKVString(),
                             .toId = CKVString(),
                             .fromAmount = 0.0,
                             .toAmount = 0.0,
                             .memo = CKVString(),
                             .card = kNoRecordID,
                             .checkRestrictions = true});
  mSorter.AddSort(kItemSortKey);
}

void ListBuilder::BuildSearchByList(int search_by_list_id, SearchBy const& search) {
  if (search.element == kEveryElement) {
    std::vector<std::int32_t> const elements = ElementsOf(mAccess, search_by_list_id);
    SearchBy one = search;
    mAddSort = true;
    // A memo filter reads the memo of every line walked: when the elements
    // walked first project that most memos will be read, the rest are read
    // in one pass rather than one find each.
    std::size_t const probe = search.memo.IsEmpty() ? 0 : elements.size() / kMemoProbeShare;
    Walk const walk = WalkOfList(mListId, search_by_list_id);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      if (probe >= kFewestMemoProbed && i == probe) {
        mAccess.KeepEveryRecord(kMemoFile, mAccess.KeptRecordCount(kMemoFile) * elements.size() / probe);
      }
      // Once the sort keys are added and the memos kept, the elements but
      // the last are walked as one, which reads the lines of all of them
      // in one pass; the last is walked alone, so that the index place and
      // the errors are left as its walk leaves them.
      bool const probed = probe < kFewestMemoProbed || i >= probe;
      if (!mAddSort && probed && walk != nullptr && i + 1 < elements.size() &&
          WalkAsOne(*this, walk, one, std::span(elements).subspan(i, elements.size() - 1 - i))) {
        i = elements.size() - 1;
      }
      std::int32_t const element = elements[i];
      // A damaged key may give a negative identifier: searching it as
      // "every element" again would never end.
      if (element < 0) continue;
      one.element = element;
      BuildSearchByList(search_by_list_id, one);
      mAddSort = false;
    }
    mAddSort = true;
    return;
  }
  if (search.element == kNoRecordID) return;

  Walk const walk = WalkOfList(mListId, search_by_list_id);
  if (walk == nullptr && mListId == kInquiryListId) {
    SystemLog("ListBuilder::BuildSearchByList (TRANSINQLISTID) did not handle calling the specific routine to "
              "build its list for list with sub list Id %d",
              search_by_list_id);
  } else if (walk == nullptr) {
    SystemLog("ListBuilder::BuildSearchByList did not handle calling the specific routine to build its list for "
              "list with Id %d",
              mListId);
  }
  if (walk != nullptr) {
    (this->*walk)(search);
  }

  if (!mAddSort) return;
  int const t = mParameters->GetIncludedType();
  bool const allocations = t >= kFirstAllocationType && t <= kLastAllocationType;
  mSorter.SetFileId(allocations ? kJobLineFile : kCashFile);
  int const sort_by = mParameters->GetSortBy();
  SortKeys const* keys = SortKeysOf(sort_by);
  if (keys == nullptr) {
    SystemLog("BuildSearchByList: Unhandled sort type encountered. Add type %d", sort_by);
    return;
  }
  if (keys->emptiesFirst) mSorter.Empty();
  for (std::int32_t field : allocations ? keys->allocation : keys->cash) {
    if (field != 0) mSorter.AddSort(field);
  }
}
